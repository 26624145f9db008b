/*
 * Draws the import's rows and turns the rings of those still working. The delegate paints each row
 * from the model, while the list sets its own height and runs the timer. Painting starts the timer
 * when a working row is in view; each tick advances one shared angle, hands it to the delegate and
 * repaints the glyph strips, until nothing in view needs turning.
 */
#include "vesk/window/import_list.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/import_items_model.h"
#include "vesk/window/palette.h"
#include "vesk/window/status_glyph.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cmath>

namespace vesk::window {

namespace {

// kGlyphFrame is both the column the mark is drawn in and the strip repainted on each tick, so a
// mark wider than 18 would leave stale pixels at its sides.
constexpr int kPadV = 9, kGlyphFrame = 18, kGap = 12, kFileMost = 200;

}  // namespace

class ImportRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Must add up the same parts that paint lays out: with a title 20 high and a caption 14 high, 9
  // + 20 + 1 + 14 + 9 + 1 = 54, the last 1 being the divider.
  static int rowHeight() {
    return kPadV + QFontMetrics(serifFont(16)).height() + 1 + QFontMetrics(textFont(TextStyle::caption)).height() +
           kPadV + 1;
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), rowHeight()};
  }

  // The cast is unchecked: the view must be set directly on an ImportItemsModel, without a proxy
  // in between.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& rows = static_cast<const ImportItemsModel&>(*index.model());
    const ImportRow& row = rows.row(index.row());
    const AppearanceKind kind = Appearance::current().kind();
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    const QRectF glyphBox(r.left(), r.top(), kGlyphFrame, r.height() - 1);
    switch (row.mark) {
      case ImportRow::Mark::working:
        paintStatusGlyph(*p, centred(glyphBox, 12), CopyStatus::preparing, std::nullopt, kind, ringAngle_);
        break;
      case ImportRow::Mark::attention:
        paintStatusGlyph(*p, centred(glyphBox, 12), CopyStatus::attention, std::nullopt, kind);
        break;
      case ImportRow::Mark::done:
        icons::paint(*p, centred(glyphBox, 14), QStringLiteral("checkmark.circle.fill"), paletteColor(PaletteColor::green));
        break;
    }

    const QColor secondary = secondaryColor();
    const QFont mono = monoFont(11);
    const QFontMetrics mm(mono);
    const QString file = mm.elidedText(row.file, Qt::ElideMiddle, kFileMost);
    const int fileWidth = mm.horizontalAdvance(file);
    const QRect fileBox(r.right() - fileWidth, r.top(), fileWidth, r.height() - 1);
    p->setFont(mono);
    p->setPen(secondary);
    p->drawText(fileBox, Qt::AlignRight | Qt::AlignVCenter, file);

    const int left = r.left() + kGlyphFrame + kGap;
    // The file name is measured first and the title and status get what is left. In a row 480 wide
    // starting at 0, a name 100 wide begins at 379, so the text runs from 30 for 379 - 12 - 30 =
    // 337 pixels. A very narrow row gives 0, not a negative width.
    const int width = std::max(0, fileBox.left() - kGap - left);
    const QFont title = serifFont(16);
    const QFontMetrics tm(title);
    p->setFont(title);
    p->setPen(paletteColor(PaletteColor::ink));
    p->drawText(QRect(left, r.top() + kPadV, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(row.title, Qt::ElideRight, width));
    const QFont caption = textFont(TextStyle::caption);
    const QFontMetrics cm(caption);
    p->setFont(caption);
    p->setPen(row.mark == ImportRow::Mark::attention ? paletteColor(PaletteColor::rust) : secondary);
    p->drawText(QRect(left, r.top() + kPadV + tm.height() + 1, width, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                cm.elidedText(row.status, Qt::ElideRight, width));

    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
      p->setBrush(Qt::NoBrush);
      p->drawRoundedRect(QRectF(r).adjusted(1, 2, -1, -2), 4, 4);
    }
    // Every row ends in a divider, the last one too.
    p->setPen(QPen(paletteColor(PaletteColor::line), 1));
    // The half pixel centres the line on the row's last pixel line: a row 54 high at 0 has
    // bottom() 53, and a 1-pixel pen at 53.5 fills 53 to 54 without blurring.
    p->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    p->restore();
  }

  void setRingAngle(double degrees) { ringAngle_ = degrees; }

 private:
  static QRectF centred(const QRectF& box, double side) {
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
  }

  double ringAngle_ = 0;
};

ImportList::ImportList(ImportItemsModel& rows, QWidget* parent)
    : QListView(parent), rows_(rows), delegate_(new ImportRowDelegate(this)), ring_(new QTimer(this)) {
  setModel(&rows_);
  setItemDelegate(delegate_);
  // Lets the view measure one row for all, which holds because sizeHint gives the same height for
  // each index.
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAccessibleName(QStringLiteral("Files"));
  ring_->setInterval(100);  // 6° a tick: one turn in 6 s
  connect(ring_, &QTimer::timeout, this, &ImportList::turnRings);
  // Colours are looked up during painting, so a repaint is enough to follow a change of
  // appearance.
  connect(&Appearance::current(), &Appearance::changed, viewport(), qOverload<>(&QWidget::update));
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&rows_, signal, this, [this] { fitHeight(most_); });
}

int ImportList::rowHeight() const { return ImportRowDelegate::rowHeight(); }

// A negative limit means no cap. With rows 54 high, ten rows and a limit of 300 give 300; a limit
// of 100 gives 162, the height of three rows; two rows give 108 under any limit. The limit is kept
// so that rows coming or going can fit the height again.
void ImportList::fitHeight(int most) {
  most_ = most;
  const int h = rowHeight();
  const int n = rows_.rowCount();
  const int floor = std::min(n, 3) * h;
  int height = n * h;
  if (most >= 0) height = std::min(height, std::max(floor, most));
  setFixedHeight(height);
}

// Looks just at rows in the viewport, so the cost doesn't grow with the import. No row at the
// bottom edge means the rows end above it, and the scan then runs to the last one.
std::vector<int> ImportList::turningRows() const {
  std::vector<int> out;
  const QModelIndex first = indexAt(QPoint(0, 0));
  if (!first.isValid()) return out;
  QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
  const int end = last.isValid() ? last.row() : rows_.rowCount() - 1;
  for (int row = first.row(); row <= end; ++row)
    if (rows_.row(row).mark == ImportRow::Mark::working) out.push_back(row);
  return out;
}

void ImportList::turnRings() {
  const auto rows = turningRows();
  // Stopping here is not final: paintEvent starts the timer again once a working row is painted.
  if (rows.empty() || Appearance::current().reduceMotion() || !isVisible()) {
    ring_->stop();
    return;
  }
  angle_ = std::fmod(angle_ + 6, 360);
  delegate_->setRingAngle(angle_);
  for (int row : rows) {
    const QRect r = visualRect(rows_.index(row));
    viewport()->update(QRect(r.left(), r.top(), kGlyphFrame, r.height()));
  }
}

void ImportList::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // The row scan comes last because it costs the most; while the timer runs, the repaints it
  // causes skip it.
  if (!ring_->isActive() && !Appearance::current().reduceMotion() && !turningRows().empty()) ring_->start();
}

}  // namespace vesk::window
