#pragma once

#include "vesk/installwindow/install_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QBoxLayout;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesk::installwindow {

class DeviceIllustration;

// The confirmation before writing. Cancel is the default and the Escape button and has the
// focus, so Return alone never writes: only a click (or Tab then Space) on the first button
// calls `confirmed`. Shown with open(), deleted when closed.
QMessageBox* openWriteConfirmation(QWidget* parent, const Confirmation& texts, std::function<void()> confirmed);

// The install window's content: the steps on the left, the page of the current step beside
// the drawing of the reader, and the footer. Keeps no session state: every change of the
// session redraws what read it, and all work goes through the session's operations.
class InstallWindow final : public QWidget {
  Q_OBJECT
 public:
  using Backups = std::function<std::vector<FirmwareBackupRecord>()>;
  // `dismiss` closes the window; `backups` reads the library's stored flash backups.
  InstallWindow(InstallSession& session, std::function<void()> dismiss, Backups backups, QWidget* parent = nullptr);

  QMessageBox* confirmationBox() const { return confirmation_; }
  QPushButton* primaryButton() const { return primary_; }

 signals:
  void titleChanged(const QString& title);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshSteps();
  void refreshPage();
  void refreshFooter();
  void refreshProgress();
  void press();
  void confirm();
  void finishAndClose(bool finish);
  QWidget* makePage();
  QWidget* modelPage();
  QWidget* restoreChoice();
  QWidget* setupPage();
  QWidget* identifyPage();
  QWidget* backupPage();
  QWidget* writePage();
  // The progress bar and its line, which the backup and write pages share.
  void addProgress(QVBoxLayout* column);
  QWidget* firstStartPage();

  InstallSession& session_;
  std::function<void()> dismiss_;
  Backups backups_;
  QLabel* columnTitle_ = nullptr;
  QVBoxLayout* stepRows_ = nullptr;
  QScrollArea* pageArea_ = nullptr;
  DeviceIllustration* illustration_ = nullptr;
  QBoxLayout* footer_ = nullptr;
  QWidget* leading_ = nullptr;
  QPushButton* goBack_ = nullptr;
  QPushButton* primary_ = nullptr;
  QAction* escape_ = nullptr;
  QPointer<QProgressBar> progressBar_;
  QPointer<QLabel> progressLabel_;
  QPointer<QMessageBox> confirmation_;
  QPointer<QLineEdit> nameField_;
  bool repainting_ = false;
};

}  // namespace vesk::installwindow
