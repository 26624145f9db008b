#pragma once

#include "vesk/readerviews/inspector_texts.h"
#include "vesk/window/window_panes.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vesk::readerviews {

class WirelessSyncSection;

// The firmware row under the "vesk" version: the hub's update in progress or its outcome, the
// update button, or nothing.
class FirmwareUpdateRow final : public QWidget {
  Q_OBJECT
 public:
  FirmwareUpdateRow(shell::AppModel& model, QString readerID, QWidget* parent = nullptr);
  void refresh();
  const FirmwareRow& row() const { return row_; }
  QPushButton* button() const { return button_; }
  QLabel* text() const { return text_; }

 private:
  QPointer<shell::AppModel> model_;
  QString readerID_;
  FirmwareRow row_;
  QProgressBar* progress_;
  QLabel* text_;
  QPushButton* button_;
};

// The inspector beside a reader's page: its reading appearance, Wireless sync, firmware and
// the way back to its original firmware, another install, its ID and forgetting it.
class ReaderInspector final : public QWidget {
  Q_OBJECT
 public:
  ReaderInspector(const window::PaneContext& context, QWidget* parent = nullptr);
  void refresh();

  // Points the install session at the reader's kept backup when it may, then opens the window.
  void recoverySteps();

  QLabel* value(const QString& label) const;
  FirmwareUpdateRow* firmwareRow() const { return firmware_; }
  WirelessSyncSection* wireless() const { return wireless_; }
  QPushButton* showBackupButton() const { return showBackup_; }
  QPushButton* recoveryButton() const { return recovery_; }
  QPushButton* forgetButton() const { return forget_; }
  QLabel* readerIDText() const { return readerIDValue_; }

 private:
  QPointer<shell::AppModel> model_;
  window::WindowActions actions_;
  QString readerID_;
  std::vector<std::pair<QString, QLabel*>> values_;
  WirelessSyncSection* wireless_;
  FirmwareUpdateRow* firmware_;
  QPushButton* showBackup_;
  QPushButton* recovery_;
  QWidget* readerIDRow_;
  QLabel* readerIDValue_;
  QPushButton* forget_;
};

}  // namespace vesk::readerviews
