#include "vesk/readerviews/away_reader_view.h"

#include "vesk/readerviews/contents_card.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/status_glyph.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::TextStyle;

AwayReaderView::AwayReaderView(shell::AppModel& model, QWidget* parent)
    : QWidget(parent),
      state_(textLabel({}, window::textFont(TextStyle::body, QFont::Medium))),
      identity_(textLabel({}, window::textFont(TextStyle::callout), true)),
      sentence_(textLabel({}, window::textFont(TextStyle::body), true)),
      problems_(new QWidget),
      contents_(new ContentsCard(model)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  outer->addWidget(scroll);
  QVBoxLayout* column = pageColumn(scroll, 20);
  auto* stateRow = new QHBoxLayout;
  stateRow->setSpacing(8);
  stateRow->addWidget(new window::StatusGlyph(library::CopyStatus::library, 9), 0, Qt::AlignVCenter);
  stateRow->addWidget(state_, 1);
  column->addLayout(stateRow);
  column->addWidget(identity_);

  auto* next = new QWidget;
  auto* nextColumn = new QVBoxLayout(next);
  nextColumn->setContentsMargins(0, 0, 0, 0);
  nextColumn->setSpacing(10);
  nextColumn->addWidget(textLabel(tr("Syncs When It Connects"), window::serifFont(22)));
  nextColumn->addWidget(sentence_);
  auto* problemList = new QVBoxLayout(problems_);
  problemList->setContentsMargins(0, 0, 0, 0);
  problemList->setSpacing(10);
  nextColumn->addWidget(problems_);
  column->addWidget(new window::Card(22, next));
  column->addWidget(new window::Card(22, contents_));
  column->addStretch(1);
}

void AwayReaderView::set(const PageState& state) {
  state_->setText(awayStateText(state.detail.reader));
  identity_->setText(awayIdentity(state.detail));
  sentence_->setText(awaySentence(state.detail));
  tint(identity_, std::nullopt);
  tint(sentence_, std::nullopt);
  if (state.detail.problems != shownProblems_) {
    shownProblems_ = state.detail.problems;
    while (QLayoutItem* item = problems_->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& problem : shownProblems_)
      problems_->layout()->addWidget(new window::Callout(window::Callout::Kind::attention, problem, problems_));
  }
  problems_->setVisible(!shownProblems_.empty());
  contents_->set(state.detail, state.sync.phase, state.now);
}

}  // namespace vesk::readerviews
