#include "vesk/window/breaking_label.h"

#include "vesk/window/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vesk::window {

namespace {

// The widest line `document` has laid out (its ideal width is that of its longest paragraph).
qreal usedWidth(const QTextDocument& document) {
  qreal widest = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (const QTextLayout* lines = block.layout())
      for (int i = 0; i < lines->lineCount(); ++i) widest = std::max(widest, lines->lineAt(i).naturalTextWidth());
  return widest;
}

}  // namespace

BreakingLabel::BreakingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
}

QRect BreakingLabel::textRect() const {
  const int m = margin();
  return contentsRect().adjusted(m, m, -m, -m);
}

QSize BreakingLabel::outside(QSizeF text) const {
  const QMargins frame = contentsMargins();
  const int m = 2 * margin();
  return {int(std::ceil(text.width())) + frame.left() + frame.right() + m,
          int(std::ceil(text.height())) + frame.top() + frame.bottom() + m};
}

void BreakingLabel::follow() const {
  const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
  const Qt::Alignment alignment = this->alignment() & Qt::AlignHorizontal_Mask;
  if (text() == shownText_ && rich == shownRich_ && font() == shownFont_ && alignment == shownAlignment_ &&
      !document_.isEmpty())
    return;
  shownText_ = text();
  shownRich_ = rich;
  shownFont_ = font();
  shownAlignment_ = alignment;
  measured_.clear();
  // A title in letters no installed font holds would send every layout through Qt's search.
  document_.setDefaultFont(shownFont(font(), shownText_));
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document_.setDefaultTextOption(option);
  if (rich) document_.setHtml(shownText_);
  else document_.setPlainText(shownText_);
  document_.setTextWidth(-2);  // laid out again at the first width asked
}

QTextDocument& BreakingLabel::laidOut(qreal width) const {
  follow();
  if (document_.textWidth() != width) document_.setTextWidth(width);
  return document_;
}

QSizeF BreakingLabel::measured(qreal width) const {
  follow();
  // Layouts ask again and again at the same few widths; a long text is laid out once for each.
  const int key = int(std::floor(width));
  if (const auto found = measured_.constFind(key); found != measured_.constEnd()) return *found;
  QTextDocument& document = laidOut(width);
  // The document lays itself out when asked its size: before its lines are read.
  const qreal height = document.size().height();
  const QSizeF size(usedWidth(document), height);
  measured_.insert(key, size);
  return size;
}

QSize BreakingLabel::sizeHint() const {
  if (!breaks()) return QLabel::sizeHint();
  // As a wrapping QLabel asks: the whole text up to 80 characters wide, narrower for a short
  // text that then stays within a few lines.
  const int widest = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth());
  const double line = fontMetrics().lineSpacing();
  QSizeF text = measured(widest);
  if (text.height() < 4 * line && text.width() > widest / 2.0) text = measured(widest / 2);
  if (text.height() < 2 * line && text.width() > widest / 4.0) text = measured(widest / 4);
  return outside(text);
}

QSize BreakingLabel::minimumSizeHint() const {
  if (!breaks()) return QLabel::minimumSizeHint();
  // A line may end after any letter: the least width holds the widest one. As a QLabel's, the
  // height is the text's unwrapped; layouts ask the height for the width they give.
  const int unwrapped = outside({0, measured(-1).height()}).height();
  return {outside({qreal(leastTextWidth()), 0}).width(), std::min(unwrapped, sizeHint().height())};
}

int BreakingLabel::heightForWidth(int width) const {
  if (!breaks()) return QLabel::heightForWidth(width);
  const int room = width - (outside({0, 0}).width());
  return outside({0, measured(std::max(leastTextWidth(), room)).height()}).height();
}

int BreakingLabel::leastTextWidth() const {
  // Narrower than a letter, a line would take none and the rest of the text would stand in one.
  return fontMetrics().maxWidth();
}

QPointF BreakingLabel::textOrigin() const {
  const QRect room = textRect();
  const double height = measured(std::max(leastTextWidth(), room.width())).height();
  double y = room.top();
  if (alignment() & Qt::AlignVCenter) y += (room.height() - height) / 2;
  else if (alignment() & Qt::AlignBottom) y += room.height() - height;
  return {double(room.left()), y};
}

void BreakingLabel::paintEvent(QPaintEvent* event) {
  if (!breaks()) return QLabel::paintEvent(event);
  QPainter painter(this);
  drawFrame(&painter);
  const QPointF origin = textOrigin();
  QTextDocument& document = laidOut(std::max(leastTextWidth(), textRect().width()));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
  if (hasSelectedText()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(&document);
    selection.cursor.setPosition(selectionStart());
    selection.cursor.setPosition(selectionStart() + int(selectedText().size()), QTextCursor::KeepAnchor);
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    context.selections.append(selection);
  }
  painter.translate(origin);
  context.clip = QRectF(event->rect()).translated(-origin);
  painter.setClipRect(context.clip);
  document.documentLayout()->draw(&painter, context);
}

// The label's own selection follows its own lines, which break only between words: where a
// word breaks inside, the mouse is read against the lines shown here.
int BreakingLabel::positionAt(const QPoint& point) const {
  QTextDocument& document = laidOut(std::max(leastTextWidth(), textRect().width()));
  const int at = document.documentLayout()->hitTest(QPointF(point) - textOrigin(), Qt::FuzzyHit);
  return std::clamp(at, 0, std::max(0, document.characterCount() - 1));
}

void BreakingLabel::mousePressEvent(QMouseEvent* event) {
  if (!selectsByMouse() || event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
  anchor_ = positionAt(event->position().toPoint());
  setSelection(*anchor_, 0);
  update();
  event->accept();
}

void BreakingLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!selectsByMouse() || !anchor_ || !(event->buttons() & Qt::LeftButton)) return QLabel::mouseMoveEvent(event);
  const int at = positionAt(event->position().toPoint());
  setSelection(std::min(*anchor_, at), std::abs(at - *anchor_));
  update();
  event->accept();
}

void BreakingLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (!selectsByMouse() || !anchor_) return QLabel::mouseReleaseEvent(event);
  anchor_.reset();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hasSelectedText() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
  event->accept();
}

void BreakingLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectsByMouse() || event->button() != Qt::LeftButton) return QLabel::mouseDoubleClickEvent(event);
  QTextCursor word(&laidOut(std::max(leastTextWidth(), textRect().width())));
  word.setPosition(positionAt(event->position().toPoint()));
  word.select(QTextCursor::WordUnderCursor);
  setSelection(word.selectionStart(), word.selectionEnd() - word.selectionStart());
  update();
  event->accept();
}

}  // namespace vesk::window
