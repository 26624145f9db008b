#pragma once

#include "vesk/readerviews/page_state.h"

#include <QWidget>

class QLabel;

namespace vesk::readerviews {

class ContentsCard;

// The page of a reader that isn't connected: when it was seen, what its next sync will do, and
// its contents as last read.
class AwayReaderView final : public QWidget {
  Q_OBJECT
 public:
  AwayReaderView(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const PageState& state);

  QLabel* stateText() const { return state_; }
  QLabel* identity() const { return identity_; }
  QLabel* sentence() const { return sentence_; }
  QWidget* problems() const { return problems_; }
  ContentsCard* contents() const { return contents_; }

 private:
  QLabel* state_;
  QLabel* identity_;
  QLabel* sentence_;
  QWidget* problems_;
  std::vector<QString> shownProblems_;
  ContentsCard* contents_;
};

}  // namespace vesk::readerviews
