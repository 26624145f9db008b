/*
 * Draws the cells of the book table and works out the geometry they need. paint() has the style
 * draw the row's background, picks the colours for the selection state, then hands over to one
 * painter per kind of column. Row heights, the checkbox's place and the status rows all come from
 * statusRowsHeight with the same fonts, so a change to one of these measurements has to be made in
 * the others too. The density and the ring's angle are plain stored values: setting them repaints
 * nothing, so whoever sets them must also refresh the view.
 */
#include "vesk/libraryviews/book_cells.h"

#include "vesk/libraryviews/book_cover.h"
#include "vesk/libraryviews/cover_pixmaps.h"
#include "vesk/libraryviews/elided_text.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"
#include "vesk/window/status_glyph.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtMath>

#include <algorithm>

namespace vesk::libraryviews {

using library::Book;
using window::PaletteColor;
using window::StatusListStyle;

namespace {

constexpr qreal kGlyph = 9;
constexpr qreal kGlyphGap = 6;
constexpr int kRowMargin = 8;  // above and below a status list that outgrows the row

// The gap is vertical between stacked rows (3 or 2) but horizontal between the entries of an
// inline list (12).
qreal rowSpacing(StatusListStyle style) {
  return style == StatusListStyle::full ? 3 : style == StatusListStyle::short_ ? 2 : 12;
}

QFont serif(qreal pixels) { return window::serifFont(pixels); }

// Scales the alpha the colour already has, so dimming twice compounds: 1 becomes 0.62, then about
// 0.38.
QColor dimmed(QColor color) {
  color.setAlphaF(color.alphaF() * 0.62f);
  return color;
}

}  // namespace

void paintReadingBar(QPainter& painter, const QRectF& rect, double fraction) {
  // NaN would pass through std::clamp unchanged, so anything not finite is turned into 0 first; an
  // infinite fraction therefore draws an empty bar, not a full one.
  const double share = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal radius = rect.height() / 2;
  painter.setBrush(window::paletteColor(PaletteColor::line));
  painter.drawRoundedRect(rect, radius, radius);
  if (share > 0) {
    painter.setBrush(window::paletteColor(PaletteColor::ink));
    painter.drawRoundedRect(QRectF(rect.topLeft(), QSizeF(rect.width() * share, rect.height())), radius, radius);
  }
  painter.restore();
}

// A line is as high as the font or the glyph, whichever is taller. With lines of 16, three full
// rows take 3 × 16 + 2 × 3 = 54, while an inline list takes 16 however many entries it has. The
// empty case returns early because size() - 1 is unsigned and would wrap round.
qreal statusRowsHeight(const std::vector<window::StatusListRow>& rows, StatusListStyle style, const QFont& font) {
  if (rows.empty()) return 0;
  const qreal line = std::max<qreal>(QFontMetricsF(font).height(), kGlyph);
  if (style == StatusListStyle::inline_) return line;
  return line * static_cast<qreal>(rows.size()) + rowSpacing(style) * static_cast<qreal>(rows.size() - 1);
}

// Walks the rows with one moving origin: stacked styles advance y, the inline style advances x.
// The result is the height of the whole list, even when rows were left out for lack of room.
qreal paintStatusRows(QPainter& painter, const QRectF& rect, const std::vector<window::StatusListRow>& rows,
                      StatusListStyle style, const QFont& font, const QColor& color, double ringAngle,
                      bool onSelection) {
  const QFontMetricsF metrics(font);
  const qreal line = std::max<qreal>(metrics.height(), kGlyph);
  const auto kind = window::Appearance::current().kind();
  painter.save();
  painter.setFont(font);
  qreal x = rect.left(), y = rect.top();
  for (const auto& row : rows) {
    // What is left for the text after the glyph and its gap. In an inline list it shrinks with
    // each entry, and drawing stops once nothing remains.
    const qreal room = rect.right() - x - kGlyph - kGlyphGap;
    if (room <= 0) break;
    // On the selection's green, the green and grey glyphs would vanish: they take the text's colour.
    window::paintStatusGlyph(painter, QRectF(x, y + (line - kGlyph) / 2, kGlyph, kGlyph), row.status, row.progress,
                             kind, ringAngle, onSelection ? std::optional<QColor>(color) : std::nullopt);
    painter.setPen(row.status == library::CopyStatus::attention && !onSelection ? window::paletteColor(PaletteColor::rust)
                                                                                : color);
    const QString text = elidedText(row.text, font, Qt::ElideRight, int(room));
    const QRectF textRect(x + kGlyph + kGlyphGap, y, room, line);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (style == StatusListStyle::inline_) {
      // Advances by the width of the text as drawn, after eliding, so the next entry follows what
      // is visible.
      x = textRect.left() + metrics.horizontalAdvance(text) + rowSpacing(style);
    } else {
      y += line + rowSpacing(style);
      // A stacked row is drawn only if it fits whole; the half pixel absorbs rounding in the
      // caller's rectangle, which would otherwise cost the last row. The first row is drawn
      // without this test.
      if (y + line > rect.bottom() + 0.5) break;
    }
  }
  painter.restore();
  return statusRowsHeight(rows, style, font);
}

QString onReadersHelp(bool onReaders) {
  return onReaders ? QStringLiteral("On every reader. Uncheck to take it off at their next sync.")
                   : QStringLiteral("In the library only. Check to put it on every reader.");
}

// With callout lines of 16, three status rows need 54 + 2 × 8 = 70, while one row needs only 32
// and so gets the minimum of 54. The block is measured in the same style and font that
// paintOnReaders draws with; otherwise rows would be cut off or the cell left too tall.
int bookRowHeight(const Book& book, bool compact) {
  if (compact) return 24;
  const qreal block = statusRowsHeight(window::statusListRows(book, StatusListStyle::full),
                                       StatusListStyle::full, window::textFont(window::TextStyle::callout));
  return std::max(54, qCeil(block) + 2 * kRowMargin);
}

QRect onReadersCheckRect(const QRect& cell, const Book& book, bool compact) {
  // The empty rectangle is the signal to paintOnReaders to draw no box and start the status text
  // at the cell's padding.
  if (book.trashed) return {};
  const QStyle* style = QApplication::style();
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight);
  const int x = cell.left() + BookCellDelegate::kPadding;
  if (compact) return QRect(x, cell.center().y() - h / 2, w, h);
  // Level with the first line of the status list, which sits at the top of the block.
  const QFont font = window::textFont(window::TextStyle::callout);
  const auto rows = window::statusListRows(book, StatusListStyle::full);
  const qreal block = statusRowsHeight(rows, StatusListStyle::full, font);
  // Repeats the centring that paintOnReaders does for the status block, so the box stays beside
  // the first row. In a cell 70 high with a block of 54 the block starts 8 down; with a line of 16
  // and a box of 14, the box sits 1 lower still.
  const int top = cell.top() + qRound((cell.height() - block) / 2);
  const qreal line = std::max<qreal>(QFontMetricsF(font).height(), kGlyph);
  return QRect(x, top + qRound((line - h) / 2), w, h);
}

BookCellDelegate::BookCellDelegate(CoverCache* covers, QObject* parent)
    : QStyledItemDelegate(parent), covers_(covers), composed_(new CoverPixmaps(covers, this)) {}

// The width comes from the column's spec, the height from the row's book. With another kind of
// model, or a row past the end, there is no book to measure, so the density's minimum height
// stands in.
QSize BookCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto& spec = bookColumn(static_cast<BookColumn>(index.column()));
  const auto* rows = qobject_cast<const BookListModel*>(index.model());
  const int height = rows && index.row() < rows->rowCount() ? bookRowHeight(rows->book(index.row()), compact_)
                                                            : (compact_ ? 24 : 54);
  return QSize(compact_ ? spec.compactWidth : spec.listWidth, height);
}

void BookCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* rows = qobject_cast<const BookListModel*>(index.model());
  // Without a BookListModel directly behind the view, or with a row that no longer exists, the
  // cell is left unpainted, background included.
  if (!rows || index.row() >= rows->rowCount()) return;
  const Book& book = rows->book(index.row());
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The style is asked for the item's panel only, which carries the selection and hover look; the
  // cell's contents are drawn by the code below.
  opt.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  // The highlighted text colour needs both states: a selected row in an inactive window keeps the
  // ordinary ink and secondary colours.
  const bool selected = option.state & QStyle::State_Selected;
  const bool active = option.state & QStyle::State_Active;
  const QColor ink = selected && active ? option.palette.color(QPalette::HighlightedText)
                                        : window::paletteColor(PaletteColor::ink);
  const QColor secondary = selected && active ? dimmed(ink) : window::secondaryColor();
  const QRect r = option.rect.adjusted(kPadding, 0, -kPadding, 0);

  painter->save();
  // Keeps glyphs, covers and long text from spilling into the neighbouring cells.
  painter->setClipRect(option.rect);
  switch (static_cast<BookColumn>(index.column())) {
    case BookColumn::title: paintTitle(*painter, r, book, ink); break;
    case BookColumn::author:
    case BookColumn::added:
    case BookColumn::format: {
      painter->setFont(window::textFont(window::TextStyle::body));
      painter->setPen(secondary);
      QString text = index.column() == int(BookColumn::author)   ? book.author
                     : index.column() == int(BookColumn::added) ? book.addedText()
                                                                 : book.format;
      // The font is settled from the full text before eliding, because elidedText measures the
      // width in that font.
      painter->setFont(window::shownFont(painter->font(), text));
      text = elidedText(text, painter->font(), Qt::ElideRight, r.width());
      painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
      break;
    }
    case BookColumn::reading: paintReading(*painter, r, book, secondary, ink); break;
    case BookColumn::copy: paintOnReaders(*painter, option, book, ink); break;
  }
  painter->restore();
}

void BookCellDelegate::paintTitle(QPainter& p, const QRect& r, const Book& book, const QColor& ink) const {
  if (compact_) {
    p.setFont(window::shownFont(serif(14), book.title));
    p.setPen(ink);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elidedText(book.title, p.font(), Qt::ElideMiddle, r.width()));
    return;
  }
  const auto& m = coverMetrics(CoverSize::row);
  paintBookCover(p, QPointF(r.left(), r.top() + (r.height() - m.height()) / 2), book, CoverSize::row, covers_, composed_);
  // The text starts 10 past the cover: 40 from the left edge for a cover 30 wide.
  const int x = r.left() + int(m.width) + 10;
  const QString byline = book.byline();
  const QFont titleFont = window::shownFont(serif(15), book.title);
  const QFont byFont = window::shownFont(window::textFont(window::TextStyle::callout), byline);
  const QFontMetrics tm(titleFont), bm(byFont);
  // Title and byline are centred as one block with a pixel between them. Lines of 20 and 16 make
  // 37, which starts 8 down in a row of 54. Without a byline, the title is centred alone.
  const int block = tm.height() + (byline.isEmpty() ? 0 : 1 + bm.height());
  const int top = r.top() + (r.height() - block) / 2;
  const int width = r.right() - x;
  p.setFont(titleFont);
  p.setPen(ink);
  p.drawText(QRect(x, top, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             elidedText(book.title, titleFont, Qt::ElideMiddle, width));
  p.setFont(byFont);
  // The ink passed in is the only sign of the selection here: if it is the palette's ink the
  // byline takes the secondary colour, otherwise a dimmed form of the highlighted text's colour.
  p.setPen(ink == window::paletteColor(PaletteColor::ink) ? window::secondaryColor() : dimmed(ink));
  p.drawText(QRect(x, top + tm.height() + 1, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             elidedText(byline, byFont, Qt::ElideRight, width));
}

void BookCellDelegate::paintReading(QPainter& p, const QRect& r, const Book& book, const QColor& secondary,
                                    const QColor& ink) const {
  if (compact_) {
    p.setFont(window::textFont(window::TextStyle::body));
    p.setPen(secondary);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elidedText(book.statusText(), p.font(), Qt::ElideRight, r.width()));
    return;
  }
  const QFont font = window::textFont(window::TextStyle::callout);
  const QFontMetrics fm(font);
  // Just these two states get a bar, and its 4 of gap and 3 of height count in the centring. With
  // a line of 16 the block is 23 high, or 16 without a bar.
  const bool bar = book.status == library::ReadingStatus::reading || book.status == library::ReadingStatus::paused;
  const int block = fm.height() + (bar ? 4 + 3 : 0);
  const int top = r.top() + (r.height() - block) / 2;
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRect(r.left(), top, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             elidedText(book.statusLine(), font, Qt::ElideRight, r.width()));
  if (bar)
    paintReadingBar(p, QRectF(r.left(), top + fm.height() + 4, std::min(140, r.width()), 3),
                    static_cast<double>(book.progress) / 100.0);
}

void BookCellDelegate::paintOnReaders(QPainter& p, const QStyleOptionViewItem& option, const Book& book,
                                      const QColor& ink) const {
  const QRect cell = option.rect;
  int x = cell.left() + kPadding;
  // The box is only painted, not a widget, so its state is read from the book each time. The
  // rectangle comes from the shared function, so other callers can find the same spot.
  if (const QRect check = onReadersCheckRect(cell, book, compact_); !check.isEmpty()) {
    QStyleOptionButton box;
    box.rect = check;
    box.state = QStyle::State_Enabled | (book.onReaders ? QStyle::State_On : QStyle::State_Off);
    box.palette = option.palette;
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, widget);
    // QRect::right() is the last pixel inside the box, so 1 is added to reach its edge before the
    // gap of 8.
    x = check.right() + 1 + 8;
  }
  const auto style = compact_ ? StatusListStyle::inline_ : StatusListStyle::full;
  const QFont font = window::textFont(compact_ ? window::TextStyle::body : window::TextStyle::callout);
  const auto rows = window::statusListRows(book, style);
  const qreal height = statusRowsHeight(rows, style, font);
  const QRectF area(x, cell.top() + (cell.height() - height) / 2, cell.right() - kPadding - x, height);
  // Same condition as in paint(): only on an active selection do the glyphs and the attention line
  // give up their own colours for the ink.
  const bool onSelection = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
  paintStatusRows(p, area, rows, style, font, ink, ringAngle_, onSelection);
}

// One preparing copy for which preparingFraction gives nothing is enough; a book with no presences
// never counts.
bool showsTurningRing(const Book& book) {
  return std::any_of(book.presences.begin(), book.presences.end(), [](const library::ReaderPresence& p) {
    return p.status == library::CopyStatus::preparing && !p.preparingFraction();
  });
}

}  // namespace vesk::libraryviews
