/*
 * Shows running and past work in two places: a list of rows and a toolbar button with a progress
 * ring that opens that list. The list takes its rows from ActivityRowsModel, and a delegate
 * measures, paints and hit-tests them with the same fixed offsets, so a change to one of these
 * must be made in the others. The button keeps its own copy of the jobs and the sync stage,
 * refreshed by the app model's signals, and boils them down to busy, progress and tooltip. Its
 * popover is built on the first click and reused after that.
 */
#include "vesk/window/activity_list.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/activity_rows_model.h"
#include "vesk/window/activity_texts.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/plain_tooltip.h"

#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::window {

using shell::AppModel;

namespace {

using Kind = ActivityRow::Kind;

// kIndent is the 9-pixel status glyph plus a gap of 6, so wrapped lines of an earlier row line up
// beside the glyph.
constexpr int kPadH = 16, kCancel = 16, kIndent = 15;

// pixelSize() is -1 for a font set in points, so this relies on textFont() giving sizes in pixels.
QFont italicSerif() {
  QFont f = serifFont(textFont(TextStyle::body).pixelSize());
  f.setItalic(true);
  return f;
}

QFont digitsFont() {
  QFont f = textFont(TextStyle::caption);
  f.setStyleHint(QFont::Monospace);
  return f;
}

// The height of 1 << 20 stands for no limit, and a width of at least 1 keeps the rectangle valid
// in a very narrow view. The result fits only if the text is later drawn with the same font, width
// and word wrap.
int wrappedHeight(const QFont& font, int width, const QString& text) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// A title of runs on one line, the book's own title in italic serif, cut with an ellipsis.
void paintRuns(QPainter& p, const QRect& box, const std::vector<library::ActivityJob::Run>& runs) {
  int x = box.left();
  for (const auto& run : runs) {
    const QFont font = run.bookTitle ? italicSerif() : textFont(TextStyle::body);
    const QFontMetrics fm(font);
    QString text = run.text;
    // QRect::right() is the last pixel inside, so one is added: a box at 16 that is 100 wide ends
    // at 115 and has 116 - 16 = 100 to give.
    const int room = box.right() + 1 - x;
    const bool cut = fm.horizontalAdvance(text) > room;
    if (cut) text = fm.elidedText(text, Qt::ElideRight, room);
    p.setFont(font);
    p.drawText(QRect(x, box.top(), std::max(0, room), box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    // Once a run is cut there is no room left, so the runs after it are dropped.
    if (cut) return;
    // Each run is measured in its own font, as the italic serif and the body font differ in width.
    x += fm.horizontalAdvance(text);
  }
}

}  // namespace

// Draws the Activity list's rows; a running row's Cancel is drawn and pressed here.
class ActivityRowDelegate final : public QStyledItemDelegate {
 public:
  // The view is the delegate's parent and so deletes it; rows_ is a plain reference, and the model
  // has to outlive its use here.
  ActivityRowDelegate(ActivityRowsModel& rows, QListView* view) : QStyledItemDelegate(view), rows_(rows), view_(view) {}

  // Rows span the view; their texts wrap within its padding.
  int rowWidth() const { return view_->viewport()->width(); }
  // Must equal the content width that paint() gets from the row's rectangle, or measured and drawn
  // text would wrap differently. A viewport of 380 gives 380 - 32 = 348.
  int width() const { return std::max(0, rowWidth() - 2 * kPadH); }

  // At least 9, the height of the status glyph on the same line.
  static int runningTitleHeight() { return std::max(QFontMetrics(textFont(TextStyle::body)).height(), 9); }

  // The one source for the button's place, used for painting, clicks, tooltips and by
  // ActivityList. The + 1 makes up for right() being the last pixel inside: in a row from 0 to 379
  // the button covers 348 to 363 and leaves 16 free.
  static QRect cancelRect(const QRect& r) {
    const int top = r.top() + 6 + runningTitleHeight() + 6;
    return {r.right() - kPadH - kCancel + 1, top, kCancel, kCancel};
  }

  // Each sum repeats the gaps paint() uses, from top to bottom. If the two drift apart, text is
  // clipped or rows overlap.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const ActivityRow& row = rows_.row(index.row());
    const int caption = QFontMetrics(textFont(TextStyle::caption)).height();
    switch (row.kind) {
      case Kind::note: return {rowWidth(), 12 + wrappedHeight(textFont(TextStyle::callout), width(), row.text) + 4};
      case Kind::header:
        return {rowWidth(), 10 + QFontMetrics(textFont(TextStyle::callout, QFont::DemiBold)).height() + 4};
      case Kind::placeholder: return {rowWidth(), 2 + QFontMetrics(textFont(TextStyle::body)).height() + 2};
      // Title line, Cancel with the bar beside it, then the detail line, with 6 above, between and
      // below. A title of 17 and a caption of 14 give 6 + 17 + 6 + 16 + 6 + 14 + 6 = 71.
      case Kind::running: return {rowWidth(), 6 + runningTitleHeight() + 6 + kCancel + 6 + caption + 6};
      case Kind::earlier: {
        const int title = wrappedHeight(textFont(TextStyle::body), width() - kIndent, row.text);
        // The gap of 3 belongs to the detail, so a row without one gets neither.
        const int detail = row.detail.isEmpty() ? 0 : 3 + wrappedHeight(textFont(TextStyle::caption), width() - kIndent, row.detail);
        return {rowWidth(), 4 + title + detail + 4};
      }
    }
    return {rowWidth(), 0};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ActivityRow& row = rows_.row(index.row());
    const QRect r = option.rect;
    const QRect content = r.adjusted(kPadH, 0, -kPadH, 0);
    const QColor ink = paletteColor(PaletteColor::ink);
    const QColor secondary = secondaryColor();
    const AppearanceKind kind = Appearance::current().kind();
    const bool focused = option.state & QStyle::State_HasFocus;
    // The painter is shared by all rows. Every case leaves the switch by break so that restore()
    // runs; a return inside it would leak pen, brush and font into the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (row.kind) {
      case Kind::note:
        p->setFont(textFont(TextStyle::callout));
        p->setPen(secondary);
        p->drawText(content.adjusted(0, 12, 0, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.text);
        break;
      case Kind::header:
        p->setFont(textFont(TextStyle::callout, QFont::DemiBold));
        p->setPen(ink);
        p->drawText(content.adjusted(0, 10, 0, -4), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        break;
      case Kind::placeholder:
        p->setFont(textFont(TextStyle::body));
        p->setPen(secondary);
        p->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, row.text);
        break;
      case Kind::running: {
        const int titleH = runningTitleHeight();
        const QRect line(content.left(), r.top() + 6, content.width(), titleH);
        paintStatusGlyph(*p, QRectF(line.left(), line.center().y() - 4.5, 9, 9), CopyStatus::preparing, row.progress,
                         kind);
        p->setPen(ink);
        // Starts after the glyph's 9 pixels and a gap of 6.
        const QRect title = line.adjusted(9 + 6, 0, 0, 0);
        if (row.runs.empty()) {
          p->setFont(textFont(TextStyle::body));
          p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(textFont(TextStyle::body)).elidedText(row.text, Qt::ElideRight, title.width()));
        } else {
          paintRuns(*p, title, row.runs);
        }
        const QRect cancel = cancelRect(r);
        // Runs from the left padding to 8 short of Cancel and is centred on it. In a 380-wide row
        // that is 348 - 8 - 16 = 324 wide.
        const QRectF bar(content.left(), cancel.center().y() - 2.5, cancel.left() - 8 - content.left(), 5);
        QColor track = paletteColor(PaletteColor::pencil);
        track.setAlphaF(0.25F);
        p->setPen(Qt::NoPen);
        p->setBrush(track);
        p->drawRoundedRect(bar, 2.5, 2.5);
        p->setBrush(paletteColor(PaletteColor::green));
        const double filled = bar.width() * std::clamp(row.progress, 0.0, 1.0);
        // A started bar is drawn at least as wide as it is high, so its rounded ends keep their
        // shape: 1% of 324 is 3.24 but is drawn as 5. At exactly 0 nothing is drawn.
        if (filled > 0) p->drawRoundedRect(QRectF(bar.left(), bar.top(), std::max(filled, bar.height()), bar.height()), 2.5, 2.5);
        icons::paint(*p, QRectF(cancel), QStringLiteral("xmark.circle.fill"), secondary);
        // The ring goes round Cancel rather than the row, because Space and Delete press that
        // button while the row is current.
        if (focused) {
          p->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
          p->setBrush(Qt::NoBrush);
          p->drawEllipse(QRectF(cancel).adjusted(-2, -2, 2, 2));
        }
        p->setFont(digitsFont());
        p->setPen(secondary);
        // bottom() is the last pixel inside Cancel, so + 1 gets past it and + 6 is the gap that
        // sizeHint() counts.
        p->drawText(QRect(content.left(), cancel.bottom() + 1 + 6, content.width(),
                          QFontMetrics(digitsFont()).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, row.detail);
        break;
      }
      case Kind::earlier: {
        const QFont body = textFont(TextStyle::body);
        const int textW = content.width() - kIndent;
        const int titleH = wrappedHeight(body, textW, row.text);
        const int firstLine = QFontMetrics(body).height();
        // Centred on the first line of the title, not on the whole wrapped title, so it stays at
        // the top of a tall row.
        paintStatusGlyph(*p, QRectF(content.left(), r.top() + 4 + firstLine / 2.0 - 4.5, 9, 9), row.status,
                         std::nullopt, kind);
        p->setFont(body);
        p->setPen(row.status == CopyStatus::attention ? paletteColor(PaletteColor::rust) : ink);
        p->drawText(QRect(content.left() + kIndent, r.top() + 4, textW, titleH), Qt::AlignLeft | Qt::TextWordWrap,
                    row.text);
        if (!row.detail.isEmpty()) {
          p->setFont(textFont(TextStyle::caption));
          p->setPen(secondary);
          // The height is only a generous bound. The text is aligned to the top, and sizeHint()
          // has already made room for it.
          p->drawText(QRect(content.left() + kIndent, r.top() + 4 + titleH + 3, textW, r.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.detail);
        }
        if (focused) {
          p->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
          p->setBrush(Qt::NoBrush);
          p->drawRoundedRect(QRectF(r).adjusted(kPadH / 2.0, 1, -kPadH / 2.0, -1), 4, 4);
        }
        break;
      }
    }
    p->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // The type is checked first because the cast below is valid only for mouse events.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || rows_.row(index.row()).kind != Kind::running ||
        !cancelRect(option.rect).contains(mouse->position().toPoint()))
      return false;
    // A press inside Cancel is only claimed; the work is canceled on release. Letting go outside
    // the button therefore cancels nothing.
    if (event->type() == QEvent::MouseButtonRelease) rows_.cancel(index.row());
    return true;
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid()) return false;
    const ActivityRow& row = rows_.row(index.row());
    if (row.kind == Kind::running) {
      const bool onCancel = cancelRect(option.rect).contains(event->pos());
      QToolTip::showText(event->globalPos(), onCancel ? QStringLiteral("Cancel") : plainTooltip(row.text), view);
      return true;
    }
    // A tooltip left from a running row is taken down when the pointer rests on another kind of
    // row.
    QToolTip::hideText();
    return true;
  }

 private:
  ActivityRowsModel& rows_;
  QListView* view_;
};

ActivityList::ActivityList(AppModel& model, QWidget* parent)
    : QWidget(parent), rows_(new ActivityRowsModel(model, this)), view_(new QListView(this)) {
  setWindowTitle(QStringLiteral("Activity"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  view_->setModel(rows_);
  // setItemDelegate() does not take ownership; the delegate lives as long as the view because the
  // view is its parent.
  view_->setItemDelegate(new ActivityRowDelegate(*rows_, view_));
  view_->setFrameShape(QFrame::NoFrame);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // Cancel still works with this set, since the view offers mouse events to the delegate's
  // editorEvent() before it looks at the edit triggers.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Row heights depend on where the text wraps, so the rows have to be laid out again when the
  // width changes.
  view_->setResizeMode(QListView::Adjust);
  view_->setAutoFillBackground(false);
  view_->viewport()->setAutoFillBackground(false);
  view_->setAccessibleName(QStringLiteral("Activity"));
  view_->installEventFilter(this);
  // Colours are looked up while painting, so a repaint is enough to follow a new appearance.
  connect(&Appearance::current(), &Appearance::changed, view_->viewport(), qOverload<>(&QWidget::update));
  outer->addWidget(view_);
}

// Gives an empty rectangle for a row out of range or one that isn't running; otherwise the place
// is in the viewport's coordinates, as visualRect() returns them.
QRect ActivityList::cancelRect(int row) const {
  if (row < 0 || row >= rows_->rowCount() || rows_->row(row).kind != Kind::running) return {};
  return ActivityRowDelegate::cancelRect(view_->visualRect(rows_->index(row)));
}

bool ActivityList::eventFilter(QObject* watched, QEvent* event) {
  // Space or Delete on a piece of running work presses its Cancel.
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = view_->currentIndex();
    if ((key == Qt::Key_Space || key == Qt::Key_Delete) && current.isValid() &&
        rows_->row(current.row()).kind == Kind::running) {
      rows_->cancel(current.row());
      // Taken here, so the view doesn't handle the key as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// In row order, with each detail right after its own row's text. Empty details are left out, so
// positions in the list don't match row numbers.
QStringList ActivityList::texts() const {
  QStringList out;
  for (const ActivityRow& row : rows_->rows()) {
    out << row.text;
    if (!row.detail.isEmpty()) out << row.detail;
  }
  return out;
}

ActivityToolbarButton::ActivityToolbarButton(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setAutoRaise(true);
  setText(QStringLiteral("Activity"));
  setAccessibleName(QStringLiteral("Activity"));
  setIcon(icons::icon(QStringLiteral("clock.arrow.circlepath"), std::nullopt));
  connect(this, &QToolButton::clicked, this, &ActivityToolbarButton::toggle);
  // The loop works only because these signals share one type; a signal with other parameters needs
  // its own connect().
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::readersChanged, &AppModel::simPhaseChanged,
                      &AppModel::stageChanged, &AppModel::hubChanged, &AppModel::booksChanged})
    connect(&model_, signal, this, &ActivityToolbarButton::refresh);
  // Progress and exports have slots of their own, which skip fetching the jobs and the stage
  // again.
  connect(&model_, &AppModel::preparationProgressChanged, this, &ActivityToolbarButton::refreshProgress);
  connect(&model_, &AppModel::exportsRunningChanged, this, &ActivityToolbarButton::showSummary);
  refresh();
}

void ActivityToolbarButton::refresh() {
  // Cleared first, so the stage of a finished sync doesn't linger once no reader is syncing.
  stage_.reset();
  if (const auto reader = model_.syncingReader()) stage_ = model_.sync(*reader).stage;
  jobs_ = model_.activityJobs();
  showSummary();
}

void ActivityToolbarButton::refreshProgress() {
  // Updates the jobs kept from the last refresh() instead of asking the model for them again.
  takeProgress(jobs_, model_.preparationProgress());
  showSummary();
}

void ActivityToolbarButton::showSummary() {
  // An export is work in progress as a job is.
  std::vector<library::ActivityJob> work = jobs_;
  work.insert(work.end(), model_.exportsRunning().begin(), model_.exportsRunning().end());
  const ActivitySummary summary = activitySummary(work, stage_);
  busy_ = summary.busy;
  progress_ = summary.progress;
  setToolTip(summary.tooltip);
  // busy_ and progress_ are plain members, so the repaint has to be asked for.
  update();
}

void ActivityToolbarButton::paintEvent(QPaintEvent* event) {
  if (!busy_) {
    QToolButton::paintEvent(event);
    return;
  }
  // Busy: the icon gives way to a ring of the overall progress.
  {
    // This painter lives in its own block because it must end before the next one opens on the
    // same widget. With icon and text removed, the style draws only the button's frame and its
    // hover or pressed look.
    QStylePainter sp(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    sp.drawComplexControl(QStyle::CC_ToolButton, option);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
  QColor track = paletteColor(PaletteColor::pencil);
  track.setAlphaF(0.3F);
  p.setPen(QPen(track, 2));
  p.drawEllipse(ring);
  p.setPen(QPen(paletteColor(PaletteColor::green), 2, Qt::SolidLine, Qt::FlatCap));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
  // starts at the top and the minus sign turns clockwise: progress of 0.25 spans -1440, a quarter
  // of the ring.
  p.drawArc(ring, 90 * 16, -qRound(std::clamp(progress_, 0.0, 1.0) * 360 * 16));
}

void ActivityToolbarButton::toggle() {
  if (popover_ && popover_->isVisible()) {
    popover_->close();
    return;
  }
  // Closing only hides the popover, so the next click shows the same list again. The button is its
  // parent and deletes it.
  if (!popover_) {
    popover_ = new QFrame(this, Qt::Popup);
    auto* layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActivityList(model_, popover_));
    popover_->resize(380, 440);
  }
  // 190 is half the popover's width of 380 and centres it under the button; the two numbers must
  // change together.
  const QPoint below = mapToGlobal(QPoint(width() / 2 - 190, height()));
  popover_->move(below);
  popover_->show();
}

}  // namespace vesk::window
