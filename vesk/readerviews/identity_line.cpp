#include "vesk/readerviews/identity_line.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"

#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace vesk::readerviews {

IdentityLine::IdentityLine(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  document()->setUndoRedoEnabled(false);
  setFont(window::textFont(window::TextStyle::callout));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Written again in the new appearance's secondary colour; a selection is let go.
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &IdentityLine::fill);
}

void IdentityLine::set(const QString& identity, const QString& shortID) {
  if (identity == identity_ && shortID == shortID_ && !document()->isEmpty()) return;
  identity_ = identity;
  shortID_ = shortID;
  fill();
}

void IdentityLine::fill() {
  clear();
  QTextCursor cursor(document());
  QTextCharFormat format;
  format.setForeground(window::secondaryColor());
  format.setFont(window::textFont(window::TextStyle::callout));
  cursor.insertText(identity_, format);
  format.setFont(window::monoFont(11.5));
  cursor.insertText(shortID_, format);
  setAccessibleName(identity_ + shortID_);
  updateGeometry();
  const int height = heightForWidth(width());
  if (height != this->height()) setFixedHeight(height);
}

int IdentityLine::heightForWidth(int width) const {
  const std::unique_ptr<QTextDocument> measure(document()->clone());
  measure->setTextWidth(std::max(1, width));
  return static_cast<int>(std::ceil(measure->size().height()));
}

QSize IdentityLine::sizeHint() const {
  // On one line where there is room.
  const std::unique_ptr<QTextDocument> measure(document()->clone());
  const int width = static_cast<int>(std::ceil(measure->idealWidth()));
  return {width, heightForWidth(width)};
}

QSize IdentityLine::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void IdentityLine::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  const int height = heightForWidth(width());
  if (height != this->height()) setFixedHeight(height);
}

}  // namespace vesk::readerviews
