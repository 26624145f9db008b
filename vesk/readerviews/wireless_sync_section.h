#pragma once

#include "vesk/readerviews/inspector_texts.h"
#include "vesk/readerviews/wireless_setup_sheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;
class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {



// The inspector's "Wireless Sync" section: whether the reader syncs over Wi-Fi, setting it up
// or changing it, forgetting the pairing on this computer, and why readers can't be looked for.
// Nothing at all without a hub.
class WirelessSyncSection final : public QWidget {
  Q_OBJECT
 public:
  WirelessSyncSection(shell::AppModel& model, QString readerID, QWidget* parent = nullptr);
  void refresh();

  const WirelessState& state() const { return state_; }
  QPushButton* actionButton() const { return actionButton_; }
  QPushButton* forgetButton() const { return forget_; }
  QLabel* statusValue() const { return status_; }
  WirelessSetupSheet* setupSheet() const { return sheet_; }
  QMessageBox* forgetDialog() const { return forgetDialog_; }
  void openSetup();
  void askForget();

 private:
  QPointer<shell::AppModel> model_;
  QString readerID_;
  WirelessState state_;
  QLabel* status_;
  QLabel* hint_;
  QLabel* actionText_;
  QPushButton* actionButton_;
  QPushButton* forget_;
  QLabel* problem_;
  QPointer<WirelessSetupSheet> sheet_;
  QPointer<QMessageBox> forgetDialog_;
};

}  // namespace vesk::readerviews
