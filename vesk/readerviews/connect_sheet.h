#pragma once

#include "vesk/readerviews/inspector_texts.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {

class Disclosure;

// The sheet that helps connect a reader: its steps, help for a reader that doesn't show up,
// then the wait for it. All it shows comes from the model; the model closes it.
class ConnectSheet final : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectSheet(shell::AppModel& model, QWidget* parent = nullptr);

  bool waiting() const;
  QLabel* title() const { return title_; }
  const std::vector<QLabel*>& steps() const { return steps_; }
  QLabel* waitingLine() const { return waitingLine_; }
  Disclosure* help() const { return help_; }
  QPushButton* continueButton() const { return continue_; }
  QPushButton* cancelButton() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  // The window around the sheet follows its content's height.
  void fitWindow();
  void cancel();

  QPointer<shell::AppModel> model_;
  QLabel* title_;
  std::vector<QLabel*> steps_;
  Disclosure* help_;
  QPushButton* continue_;
  QPushButton* cancelInstructions_;
  QPushButton* cancelWaiting_;
  QLabel* waitingLine_;
  // Shown one at a time; a stacked layout would cut wrapped texts to one line.
  QWidget* instructions_;
  QWidget* waiting_;
  QWidget* filtered_ = nullptr;
};

}  // namespace vesk::readerviews
