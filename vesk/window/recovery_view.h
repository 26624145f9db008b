#pragma once

#include "vesk/backup/recovery_content.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/app_launch.h"
#include "vesk/window/sidebar.h"

#include <QAbstractButton>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace vesk::window {

// The full-window screen shown instead of the library while its catalog can't be opened: what
// happened, that nothing was lost, and the ways out, each button one model operation. With no
// launch problem (the prototype) it walks through a made-up recovery.
class RecoveryView final : public QScrollArea {
  Q_OBJECT
 public:
  RecoveryView(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  // The column's texts, in order, for tests.
  QStringList texts() const;
  QAbstractButton* button(const QString& text) const;
  QProgressBar* progress() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void buildProblem(QVBoxLayout* column, const shell::LaunchProblem& problem);
  void buildChoices(QVBoxLayout* column);
  void buildWorking(QVBoxLayout* column);
  void buildDone(QVBoxLayout* column);
  // The model operation an option's button names.
  void perform(const backup::OptionCard& option);
  QPushButton* actionButton(const backup::OptionCard& option, QWidget* parent);
  QWidget* disclosure(const QString& title, QWidget* content, bool& open, QWidget* parent);
  void updateTitle();

  shell::AppModel& model_;
  WindowActions actions_;
  QPointer<QProgressBar> progress_;
  bool technicalOpen_ = false;
  bool earlierOpen_ = false;
  bool copiesOpen_ = false;
};

}  // namespace vesk::window
