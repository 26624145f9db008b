#pragma once

#include <QFont>
#include <QString>

namespace vesk::libraryviews {

// `text` cut to `width` as QFontMetrics::elidedText cuts it, kept for the next paint: the book
// lists paint the same texts at the same widths over and over. Main thread only.
QString elidedText(const QString& text, const QFont& font, Qt::TextElideMode mode, int width);

}  // namespace vesk::libraryviews
