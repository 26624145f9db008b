#pragma once

#include "vesk/readerviews/inspector_texts.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {

// The Wi-Fi set-up sheet: the networks the reader sees, the password of a protected one, then
// joining and pairing through the hub, and a confirmation. A request that outlives the sheet
// ends in the hub and touches no widget of it.
class WirelessSetupSheet final : public QDialog {
  Q_OBJECT
 public:
  WirelessSetupSheet(shell::AppModel& model, QString readerID, QWidget* parent = nullptr);
  ~WirelessSetupSheet() override;

  // Reads the reader's Wi-Fi state, then scans; the sheet starts it when it opens.
  void start();
  void scan();
  void join();

  // State, for the views and tests.
  const std::optional<links::WirelessInfo>& info() const { return info_; }
  const std::vector<links::WifiNetwork>& networks() const { return networks_; }
  const std::optional<NetworkChoice>& choice() const { return choice_; }
  void choose(const std::optional<NetworkChoice>& choice);
  bool scanning() const { return scanning_; }
  bool working() const { return working_; }
  bool isDone() const { return done_; }
  const std::optional<QString>& failure() const { return failure_; }

  QListWidget* list() const { return list_; }
  QLineEdit* password() const { return password_; }
  QPushButton* lookAgain() const { return lookAgain_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* defaultButton() const { return default_; }
  QPushButton* doneButton() const { return doneButton_; }
  QLabel* stepText() const { return step_; }
  QLabel* failureText() const { return failureLabel_; }
  QLabel* anotherNote() const { return another_; }
  QLabel* lookingText() const { return looking_; }

 protected:
  // Escape is the Cancel button's, which waits while the reader joins.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static QCoro::Task<> loadAndScan(QPointer<WirelessSetupSheet> sheet);
  static QCoro::Task<> loadInfo(QPointer<WirelessSetupSheet> sheet);
  static QCoro::Task<> runScan(QPointer<WirelessSetupSheet> sheet);
  static QCoro::Task<> runJoin(QPointer<WirelessSetupSheet> sheet);
  void refresh();
  void fillList();

  QPointer<shell::AppModel> model_;
  QString readerID_;
  std::optional<links::WirelessInfo> info_;
  std::vector<links::WifiNetwork> networks_;
  std::optional<NetworkChoice> choice_;
  bool scanning_ = false, working_ = false, done_ = false;
  std::optional<QString> stepText_, failure_;
  bool filling_ = false;

  QWidget* choosing_;
  QWidget* donePage_;
  QListWidget* list_;
  QLabel* looking_;
  QLineEdit* password_;
  QLabel* passwordLabel_;
  QLabel* another_;
  QWidget* progressRow_;
  QLabel* step_;
  QLabel* failureLabel_;
  QPushButton* lookAgain_;
  QPushButton* cancel_;
  QPushButton* default_;
  QPushButton* doneButton_;
};

// Draws a network row: its name, "Not supported" or a lock, and the signal bars.
class NetworkDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vesk::readerviews
