#pragma once

#include "vesk/readerviews/page_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {

class StepRow;
class Disclosure;

// The live steps of a running sync; a percent tick sets the rows in place.
class SyncingPhase final : public QWidget {
  Q_OBJECT
 public:
  SyncingPhase(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const PageState& state);

  QLabel* title() const { return title_; }
  QLabel* note() const { return note_; }
  StepRow* row(int index) const { return rows_[std::size_t(index)]; }
  QPushButton* stopButton() const { return stop_; }
  QLabel* switching() const { return switching_; }

 private:
  QPointer<shell::AppModel> model_;
  QString readerID_;
  QLabel* title_;
  QLabel* note_;
  std::array<StepRow*, 5> rows_{};
  QPushButton* stop_;
  QLabel* switching_;
};

// An outcome that needs the person: a heading, a tinted box and actions under it.
class OutcomePhase final : public QWidget {
  Q_OBJECT
 public:
  OutcomePhase(const Outcome& outcome, QWidget* actions, QWidget* parent = nullptr);
  void set(const Outcome& outcome);
  QLabel* title() const { return title_; }
  QLabel* headline() const { return headline_; }
  QLabel* detail() const { return detail_; }

 private:
  Outcome outcome_;
  QLabel* title_;
  QWidget* box_;
  QLabel* headline_;
  QLabel* detail_;
};

// What the next sync will do, what stands in its way and what the last one did.
class SyncSummary final : public QWidget {
  Q_OBJECT
 public:
  SyncSummary(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const PageState& state);

  const Summary& summary() const { return summary_; }
  QPushButton* syncNow() const { return syncNow_; }
  QPushButton* firmwareButton() const { return firmware_; }
  Disclosure* logGroup() const { return log_; }

 private:
  void rebuild();

  QPointer<shell::AppModel> model_;
  QString readerID_;
  Summary summary_;
  bool built_ = false;
  bool logOpen_ = false, timingOpen_ = false;
  QWidget* body_ = nullptr;
  QPushButton* syncNow_ = nullptr;
  QPushButton* firmware_ = nullptr;
  Disclosure* log_ = nullptr;
};

// Chooses the panel by the sync's phase: the steps, the outcome in doubt, or the summary.
class SyncCard final : public QWidget {
  Q_OBJECT
 public:
  enum class Panel { summary, syncing, unknown };
  SyncCard(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const PageState& state);

  Panel panel() const { return panel_; }
  QWidget* current() const { return current_; }

 private:
  QPointer<shell::AppModel> model_;
  Panel panel_ = Panel::summary;
  QWidget* current_ = nullptr;
  QVBoxLayout* layout_;
};

}  // namespace vesk::readerviews
