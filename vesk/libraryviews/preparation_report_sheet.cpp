/*
 * Shows one book's preparation report in a body widget that refresh() throws away and builds anew
 * at the start, on each snapshot change and on each appearance change. The content comes from
 * reportSheetContent, and refresh() stops early at a problem or a missing report; otherwise it
 * adds the rows, the missing letters, and the warnings or an all-clear. The Done button sits
 * outside the body and so outlives the rebuilds. Clicking it runs dismiss(), which closes the
 * dialog and clears the sheet in the model.
 */
#include "vesk/libraryviews/preparation_report_sheet.h"

#include "vesk/library/book_attention.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/libraryviews/preparation_report_content.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using window::PaletteColor;

namespace {

// The warnings scroll in an area of their own, which the arrow keys scroll once Tab reaches it:
// it wears the focus ring then, in the room kept round the list.
// A part of the sheet that scrolls within 180 once longer, so the sheet keeps its height.
class ScrollingPart final : public QScrollArea {
 public:
  // The height is measured once, here, so the content must have its layout and all its children
  // before it is passed in. setWidget makes the area the content's owner.
  ScrollingPart(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setViewportMargins(3, 3, 3, 3);
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long texts wrap; there is no horizontal bar to
    // reach them otherwise.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(content);
    // Wrapped text has a height only for a given width. 420 is the sheet's fixed 460 less its two
    // margins of 20, and 6 more go to the ring's room of 3 on either side.
    const QLayout* layout = content->layout();
    const int needed = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(420 - 6)
                                                             : content->sizeHint().height();
    // Content that needs 100 gives a height of 106, while content that needs 300 is held at 180
    // and scrolls.
    setFixedHeight(std::min(180, needed + 6));  // with the room kept for the ring
  }

 protected:
  // A scroll area's own paint event arrives here, while the viewport's goes elsewhere. The ring is
  // painted after the base class has drawn the frame, in the margin that the viewport leaves free.
  bool event(QEvent* event) override {
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
      QPainter p(this);
      window::paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 4, palette());
    }
    // The ring depends on the focus, so both gaining and losing it need a repaint.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return handled;
  }
};

// An icon and a wrapping text beside it, both in `color`.
QWidget* iconLabel(const QPixmap& icon, const QString& text, const QColor& color, QWidget* parent,
                   const QFont& font = window::textFont(window::TextStyle::body)) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* picture = new QLabel(w);
  picture->setPixmap(icon);
  // Kept at the top, so the icon stays beside the first line when the text wraps.
  row->addWidget(picture, 0, Qt::AlignTop);
  QLabel* label = textLabel(text, font, w);
  setTextColor(label, color);
  row->addWidget(label, 1);
  w->setAccessibleName(text);
  return w;
}

// Drawn for the widget's pixel ratio, so the icon stays sharp on dense screens.
QPixmap registryIcon(const QString& name, const QColor& color, const QWidget* w) {
  return window::icons::pixmap(name, 14, color, w->devicePixelRatioF());
}

}  // namespace

// The button row goes into the layout first and stays there; refresh() then inserts the body above
// it at index 0.
PreparationReportSheet::PreparationReportSheet(shell::AppModel& model, QString bookID, QWidget* parent)
    : QWidget(parent), model_(model), bookID_(std::move(bookID)), layout_(new QVBoxLayout(this)),
      done_(new QPushButton(QStringLiteral("Done"), this)) {
  setFixedWidth(460);
  layout_->setContentsMargins(20, 20, 20, 20);
  layout_->setSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(done_);
  layout_->addLayout(buttons);
  done_->setDefault(true);
  done_->setAutoDefault(true);
  connect(done_, &QPushButton::clicked, this, &PreparationReportSheet::dismiss);
  connect(&model_, &shell::AppModel::snapshotChanged, this, &PreparationReportSheet::refresh);
  // Colours are fixed in the icons and labels when they are made, so a change of appearance needs
  // a new body.
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &PreparationReportSheet::refresh);
  refresh();
}

void PreparationReportSheet::refresh() {
  // The old body leaves the layout at once but is deleted only when control is back in the event
  // loop.
  if (body_) {
    layout_->removeWidget(body_);
    body_->deleteLater();
  }
  // Both areas are children of the old body. They are cleared first because the early returns
  // below may leave them unset, and warnings() and letters() must not hand out widgets about to be
  // deleted.
  warnings_ = nullptr;
  letters_ = nullptr;
  body_ = new QWidget(this);
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(14);
  layout_->insertWidget(0, body_);

  body->addWidget(textLabel(QStringLiteral("Preparation Report"), window::textFont(window::TextStyle::headline), body_));
  const ReportSheetContent content = reportSheetContent(model_.snapshot(), bookID_);
  if (content.title) body->addWidget(textLabel(*content.title, window::serifFont(17), body_));

  // A problem takes precedence: the rows of an earlier report stay out even when one exists.
  if (content.title && content.problem) {
    const QColor rust = window::paletteColor(PaletteColor::rust);
    QWidget* problem =
        iconLabel(registryIcon(QStringLiteral("exclamationmark.triangle"), rust, this), *content.problem, rust, body_);
    problem->setObjectName(QStringLiteral("problem"));
    body->addWidget(problem);
    return;
  }
  // Also the case for an edition whose report doesn't decode, since the content then carries
  // neither.
  if (!content.report) {
    QLabel* none = secondaryLabel(QStringLiteral("Not prepared yet: vesk sets it for a reader as soon as one needs it."),
                                  window::textFont(window::TextStyle::body), body_);
    none->setObjectName(QStringLiteral("notPrepared"));
    body->addWidget(none);
    return;
  }

  // Needs no check of its own: reportSheetContent sets the edition whenever it sets the report.
  const EditionRecord& edition = *content.edition;
  const library::PreparationReport& report = *content.report;
  QLabel* setFor = secondaryLabel(reportSetForLine(edition, library::Calendar::current()),
                                  window::textFont(window::TextStyle::callout), body_);
  setFor->setObjectName(QStringLiteral("setFor"));
  body->addWidget(setFor);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(6);
  int line = 0;
  for (const ReportRow& row : reportRows(edition, report)) {
    QLabel* label = secondaryLabel(row.label, window::textFont(window::TextStyle::body), body_);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QLabel* value = textLabel(row.value, window::textFont(window::TextStyle::body), body_);
    // The name carries the row's label, as in "value:Pages", so a single value can be found among
    // the body's children.
    value->setObjectName(QStringLiteral("value:") + row.label);
    makeSelectable(value);
    grid->addWidget(label, line, 0);
    grid->addWidget(value, line, 1);
    ++line;
  }
  grid->setColumnStretch(1, 1);
  body->addLayout(grid);

  const QColor ink = window::paletteColor(PaletteColor::ink);
  if (!report.missingGlyphs.isEmpty()) {
    const QString text = QStringLiteral("Letters the type lacks, drawn as their nearest Latin letter or a hollow box: ") +
                         library::missingLettersShown(report.missingGlyphs);
    // The font is chosen for this very text, since it lists letters that the usual one may lack.
    const QFont font = window::fontFor(window::textFont(window::TextStyle::body), text);
    // Made without a parent, because the scrolling part takes it over.
    QWidget* letters =
        iconLabel(symbol(QStringLiteral("character.textbox"), 14, ink, devicePixelRatioF()), text, ink, nullptr, font);
    letters->setObjectName(QStringLiteral("missingLetters"));
    // A Japanese novel lacks a thousand letters: they scroll, and Done stays on the screen.
    letters_ = new ScrollingPart(letters, body_);
    body->addWidget(letters_);
  }
  if (nothingToWarnOf(report)) {
    const QColor green = window::paletteColor(PaletteColor::green);
    QWidget* calm = iconLabel(registryIcon(QStringLiteral("checkmark.circle"), green, this),
                              QStringLiteral("Nothing to warn of."), green, body_);
    calm->setObjectName(QStringLiteral("noWarnings"));
    body->addWidget(calm);
    return;
  }
  // Reached when letters are missing but there are no warnings: the sheet then shows neither the
  // all-clear nor an empty list.
  if (report.warnings.empty()) return;
  // However many warnings there are, the sheet keeps its height.
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  const QPixmap mark = symbol(QStringLiteral("exclamationmark.circle"), 14, ink, devicePixelRatioF());
  for (const auto& warning : report.warnings) {
    QWidget* row = iconLabel(mark, warning.message, ink, list);
    row->setObjectName(QStringLiteral("warning"));
    rows->addWidget(row);
  }
  // Takes up any spare height, so the rows stay together at the top.
  rows->addStretch(1);
  // Made only after the rows are in, as its constructor measures the list.
  warnings_ = new ScrollingPart(list, body_);
  body->addWidget(warnings_);
}

void PreparationReportSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitSheet(this, QStringLiteral("Preparation Report"));
}

// The sheet may also stand in a window that isn't a dialog; the model's report sheet is cleared in
// either case.
void PreparationReportSheet::dismiss() {
  if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
  model_.setReportSheet(std::nullopt);
}

}  // namespace vesk::libraryviews
