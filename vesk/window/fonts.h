#pragma once

#include <QFont>

namespace vesk::window {

// The text styles the views use, in pixels: caption 10, callout 12, body and headline 13,
// title-3 15 (headline is body in semibold).
enum class TextStyle { caption, callout, body, headline, title3 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// Display headings: Noto Serif at a fixed size, regular weight.
QFont serifFont(qreal pixels);
// File names, paths and digests: the system's fixed font.
QFont monoFont(qreal pixels);
// The families to set `text` in: `font`'s own, then the installed family that holds most of
// the letters it lacks. Named, the letters are found at once; left to the fallback search,
// a thousand kanji took a tenth of a second for each width a layout tried.
QStringList familiesFor(const QFont& font, const QString& text);

}  // namespace vesk::window
