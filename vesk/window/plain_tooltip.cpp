/*
 * Escapes a tooltip text only when Qt would otherwise take it for markup.
 */
#include "vesk/window/plain_tooltip.h"

#include <QTextDocument>

namespace vesk::window {

QString plainTooltip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace vesk::window
