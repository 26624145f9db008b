/*
 * Shows a reader's sync as one of three panels: the running steps, a summary with its actions, or
 * an outcome that is not known. SyncCard::set() picks the panel from the sync phase, replaces the
 * widget when the kind changes, and then passes the page state down to whichever panel is current.
 * The steps and the outcome are updated in place, while the summary rebuilds its whole body when
 * its computed content differs. Button clicks go to the app model or its hub, and the panels
 * change when a later set() brings new state.
 */
#include "vesk/readerviews/sync_card.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/step_row.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/kept_focus.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::PaletteColor;
using window::TextStyle;

namespace {

QLabel* panelTitle(const QString& text, QWidget* parent) { return textLabel(text, window::serifFont(24), false, parent); }

// The three counts on a "shelf" band, split by thin lines.
class CountsRow final : public QWidget {
 public:
  // The counts are fixed at construction, so new numbers need a new row; SyncSummary::rebuild()
  // makes one each time it has counts to show.
  CountsRow(const std::array<int, 3>& counts, QWidget* parent) : QWidget(parent) {
    setFixedHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The order must match that of the counts array, as both are read with the same index.
    const std::array<QString, 3> labels = {tr("to put on"), tr("to update"), tr("to take off")};
    for (std::size_t i = 0; i < 3; ++i) {
      auto* cell = new QWidget(this);
      auto* column = new QVBoxLayout(cell);
      column->setSpacing(0);
      column->setAlignment(Qt::AlignCenter);
      auto* number = textLabel(QString::number(counts[i]), window::serifFont(26), false, cell);
      number->setAlignment(Qt::AlignCenter);
      auto* label = textLabel(labels[i], window::textFont(TextStyle::caption), true, cell);
      label->setAlignment(Qt::AlignCenter);
      column->addWidget(number);
      column->addWidget(label);
      // Joins number and caption into one name, such as "3 to update", so that assistive tools can
      // read the cell as a whole.
      cell->setAccessibleName(QString::number(counts[i]) + QLatin1Char(' ') + labels[i]);
      row->addWidget(cell, 1);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(window::paletteColor(PaletteColor::shelf));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setPen(QPen(window::paletteColor(PaletteColor::line), 1));
    for (int i = 1; i < 3; ++i) {
      // Rounding and then adding a half centres the 1 pixel pen on a pixel column, which keeps the
      // line sharp. At a width of 400 the lines fall at 133.5 and 267.5, between the equally
      // stretched cells.
      const double x = std::round(width() * i / 3.0) + 0.5;
      p.drawLine(QPointF(x, 12), QPointF(x, height() - 12));
    }
  }
};

// The outcome's wash behind its symbol and two texts.
class OutcomeBox final : public QWidget {
 public:
  // Paints just the background and the symbol. The texts are child labels that OutcomePhase lays
  // out on top.
  explicit OutcomeBox(QWidget* parent) : QWidget(parent) {}
  void setOutcome(const Outcome& outcome) {
    outcome_ = outcome;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(window::paletteColor(outcome_.attention ? PaletteColor::rustWash : PaletteColor::greenWash));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The symbol covers x from 14 to 34. OutcomePhase's left margin for the texts is built from
    // the same numbers, so the two must change together.
    window::icons::paint(p, QRectF(14, 14, 20, 20), outcome_.symbol, window::paletteColor(PaletteColor::rustGlyph));
  }

 private:
  Outcome outcome_;
};

}  // namespace

// --- SyncingPhase ---

SyncingPhase::SyncingPhase(shell::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      title_(panelTitle({}, this)),
      note_(textLabel({}, window::textFont(TextStyle::body), true, this)),
      stop_(new QPushButton(tr("Stop and Keep the Reader as It Was"), this)),
      switching_(textLabel({}, window::textFont(TextStyle::callout), true, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(4);
  heading->addWidget(title_);
  heading->addWidget(note_);
  column->addLayout(heading);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(0);
  // The rows are made once and kept for the panel's lifetime; set() refills them, so a step moving
  // on does not replace widgets.
  for (auto& row : rows_) {
    row = new StepRow(this);
    steps->addWidget(row);
  }
  column->addLayout(steps);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  // Escape acts as a click on the button, and does nothing while set() has the button disabled.
  stop_->setShortcut(QKeySequence(Qt::Key_Escape));
  buttons->addWidget(stop_);
  switching_->setWordWrap(false);
  buttons->addWidget(switching_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  // The reader's id is read at the time of the click, so the button acts on the reader of the
  // latest set(). Before the first set() the id is empty and the click is ignored.
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (model_ && !readerID_.isEmpty()) model_->stopSync(readerID_);
  });
}

void SyncingPhase::set(const PageState& state) {
  readerID_ = state.detail.reader.id;
  title_->setText(syncingTitle(state.detail.reader.name));
  note_->setText(syncingNote(state.hub));
  const auto rows = stepRows(state.sync);
  // Rows whose data has not changed are left alone. A new row holds default data that could equal
  // the wanted data, so an empty label also counts as not yet filled. rows_ must have at least as
  // many entries as stepRows() returns.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows_[i]->data() != rows[i] || rows_[i]->label()->text().isEmpty()) rows_[i]->set(rows[i]);
  stop_->setEnabled(canStop(state.sync));
  const auto switching = switchingText(state.sync);
  switching_->setVisible(switching.has_value());
  switching_->setText(switching.value_or(QString()));
}

// --- OutcomePhase ---

OutcomePhase::OutcomePhase(const Outcome& outcome, QWidget* actions, QWidget* parent)
    : QWidget(parent),
      title_(panelTitle({}, this)),
      box_(new OutcomeBox(this)),
      headline_(textLabel({}, window::textFont(TextStyle::body, QFont::DemiBold), false, box_)),
      detail_(textLabel({}, window::textFont(TextStyle::body), true, box_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(title_);

  auto* boxRow = new QHBoxLayout(box_);
  // The left margin is the symbol's inset of 14, its width of 20 and a gap of 12, so the texts
  // start at 46, clear of the painted symbol.
  boxRow->setContentsMargins(14 + 20 + 12, 14, 14, 14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(headline_);
  texts->addWidget(detail_);
  boxRow->addLayout(texts, 1);
  column->addWidget(box_);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  // The caller may pass actions without a parent: being placed in this panel's layout makes it a
  // child of the panel, which then deletes it.
  row->addWidget(actions, 1);
  column->addLayout(row);
  set(outcome);
}

void OutcomePhase::set(const Outcome& outcome) {
  outcome_ = outcome;
  title_->setText(outcome.title);
  headline_->setText(outcome.headline);
  detail_->setText(outcome.detail);
  // The cast holds because the constructor always puts an OutcomeBox in box_.
  static_cast<OutcomeBox*>(box_)->setOutcome(outcome);
}

// --- SyncSummary ---

SyncSummary::SyncSummary(shell::AppModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
  // This outer layout holds a single widget, body_, which rebuild() swaps for a new one.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
}

// Works out the summary afresh and rebuilds only when it differs from the one shown, so equal
// updates leave the widgets, their focus and any text selection alone. built_ forces the first
// build, when a default summary_ might compare equal. The reader's id is stored before the early
// return, because the click handlers read it even when nothing is rebuilt.
void SyncSummary::set(const PageState& state) {
  readerID_ = state.detail.reader.id;
  Summary next = readerviews::summary(state.detail, state.sync, state.firmwareUpdate, state.hub, state.now);
  if (built_ && next == summary_) return;
  summary_ = std::move(next);
  rebuild();
}

// Replaces the whole body with one built from summary_. What must outlast the old widgets, such as
// whether the log and timing sections are open, is kept in members of this class.
void SyncSummary::rebuild() {
  built_ = true;
  if (body_) {
    // The open state is read from the old log section before it goes. If a summary has no log,
    // logOpen_ keeps its last value for the next one that does.
    if (log_) logOpen_ = log_->expanded();
    // Later: the change may come from one of its own buttons, still inside its click.
    body_->hide();
    layout()->removeWidget(body_);
    body_->deleteLater();
  }
  // The old section goes with the old body, and the new summary may have no log. Clearing the
  // pointer keeps the next rebuild from reading a deleted widget.
  log_ = nullptr;
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* heading = new QVBoxLayout;
  heading->setSpacing(4);
  heading->addWidget(panelTitle(summary_.title, body_));
  heading->addWidget(textLabel(summary_.sentence, window::textFont(TextStyle::body), true, body_));
  column->addLayout(heading);

  if (summary_.message)
    column->addWidget(new window::Callout(summary_.messageCalm ? window::Callout::Kind::calm : window::Callout::Kind::attention,
                                          *summary_.message, body_));
  if (summary_.counts) column->addWidget(new CountsRow(*summary_.counts, body_));

  auto* notes = new QVBoxLayout;
  notes->setSpacing(8);
  for (const Note& n : summary_.notesBefore) notes->addWidget(new NoteRow(n.icon, n.text, body_));
  // Cleared for the same reason as log_: the previous button belonged to the old body.
  firmware_ = nullptr;
  if (summary_.firmware) {
    firmware_ = new QPushButton(summary_.firmware->label, body_);
    firmware_->setEnabled(summary_.firmware->enabled);
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(26, 0, 0, 0);
    indent->addWidget(firmware_);
    indent->addStretch(1);
    notes->addLayout(indent);
    // The hub is fetched at the click and may be null, in which case nothing happens.
    connect(firmware_, &QPushButton::clicked, this, [this] {
      if (model_ && model_->hub()) model_->hub()->updateFirmware(readerID_);
    });
  }
  for (const Note& n : summary_.notesAfter) notes->addWidget(new NoteRow(n.icon, n.text, body_));
  // The layout has no owner until addLayout() takes it, so an unused one is deleted here.
  if (notes->count() > 0) column->addLayout(notes);
  else delete notes;

  // Builds one caption label per text inside a box for a Disclosure. It parents the box to body_,
  // so it must run after the new body is made.
  const auto lines = [this](const std::vector<QString>& texts, bool selectable) {
    auto* box = new QWidget(body_);
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(0, 4, 0, 0);
    list->setSpacing(2);
    QFont font = window::textFont(TextStyle::caption);
    font.setStyleHint(QFont::TypeWriter);
    for (const QString& line : texts) {
      auto* label = textLabel(line, font, true, box);
      if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      list->addWidget(label);
    }
    return box;
  };
  if (!summary_.log.empty()) {
    log_ = new Disclosure(tr("What syncing did"), lines(summary_.log, true), body_);
    log_->setExpanded(logOpen_);
    column->addWidget(log_);
  }
  if (!summary_.timing.empty()) {
    auto* timing = new Disclosure(tr("Where the time went"), lines(summary_.timing, false), body_);
    timing->setExpanded(timingOpen_);
    // Nothing keeps a pointer to this section, so its state is recorded at each toggle instead of
    // being read at the next rebuild as for the log. Connecting after setExpanded() means
    // restoring the state does not report back here.
    connect(timing, &Disclosure::toggled, this, [this](bool on) { timingOpen_ = on; });
    column->addWidget(timing);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->setSpacing(14);
  syncNow_ = new QPushButton(tr("Sync Now"), body_);
  syncNow_->setMinimumHeight(30);
  syncNow_->setDefault(true);
  auto* back = new QPushButton(tr("Back to Library"), body_);
  back->setFlat(true);
  buttons->addWidget(syncNow_);
  buttons->addWidget(back);
  buttons->addStretch(1);
  column->addLayout(buttons);
  connect(syncNow_, &QPushButton::clicked, this, [this] {
    if (model_) model_->syncNow(readerID_);
  });
  connect(back, &QPushButton::clicked, this, [this] {
    if (model_) model_->setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  });
}

// --- SyncCard ---

SyncCard::SyncCard(shell::AppModel& model, QWidget* parent) : QWidget(parent), model_(&model), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

// A phase other than syncing or unknown gets the summary. The current panel is kept while the kind
// stays the same, so repeated calls during a sync just refresh it.
void SyncCard::set(const PageState& state) {
  const Panel wanted = state.sync.phase == SyncPhase::syncing   ? Panel::syncing
                       : state.sync.phase == SyncPhase::unknown ? Panel::unknown
                                                                : Panel::summary;
  // On the first call there is no panel yet, and panel_ alone could already equal the wanted kind.
  if (!current_ || wanted != panel_) {
    QWidget* old = current_;
    panel_ = wanted;
    switch (wanted) {
      case Panel::syncing: current_ = new SyncingPhase(*model_, this); break;
      case Panel::summary: current_ = new SyncSummary(*model_, this); break;
      case Panel::unknown: {
        // Made without a parent, as OutcomePhase takes it over through its layout.
        auto* actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* reconnect = new QPushButton(tr("Reconnect and Check…"), actions);
        reconnect->setDefault(true);
        reconnect->setShortcut(QKeySequence(Qt::Key_Return));
        row->addWidget(reconnect);
        row->addWidget(textLabel(tr("vesk remembers this, even if you quit, until it reads the reader back."),
                                 window::textFont(TextStyle::callout), true, actions),
                       1);
        // The handler holds its own guarded pointer, which turns null if the model is destroyed
        // first.
        QPointer<shell::AppModel> model = model_;
        connect(reconnect, &QPushButton::clicked, this, [model] {
          if (model) model->showConnectSheet(true);
        });
        current_ = new OutcomePhase(unknownOutcome(state.detail.reader.name), actions, this);
        break;
      }
    }
    // The new panel joins the layout before the old one leaves, so it is in place when the focus
    // is handed over.
    layout_->addWidget(current_);
    if (old) {
      // "Sync Now" or "Stop" pressed from the keyboard hands the focus to the new panel rather
      // than to a neighbour; the old panel goes later, as its own button may have brought this.
      if (isVisible()) current_->show();
      shell::KeptFocus::in(old).restoreIn(current_);
      old->hide();
      layout_->removeWidget(old);
      old->deleteLater();
    }
  }
  // Runs for new and kept panels alike. SyncingPhase and SyncSummary are constructed without any
  // state, so this call is what first fills them.
  if (auto* syncing = qobject_cast<SyncingPhase*>(current_)) syncing->set(state);
  else if (auto* summary = qobject_cast<SyncSummary*>(current_)) summary->set(state);
  else if (auto* outcome = qobject_cast<OutcomePhase*>(current_)) outcome->set(unknownOutcome(state.detail.reader.name));
}

}  // namespace vesk::readerviews
