#pragma once

#include <QFont>

// fontconfig's configuration, as <fontconfig/fontconfig.h> names it.
typedef struct _FcConfig FcConfig;

namespace vesk::window {

// The text styles the views use, in pixels: caption 10, callout 12, body and headline 13,
// title-3 15 (headline is body in semibold).
enum class TextStyle { caption, callout, body, headline, title3 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// Display headings: Noto Serif at a fixed size, regular weight.
QFont serifFont(qreal pixels);
// File names, paths and digests: the system's fixed font.
QFont monoFont(qreal pixels);
// `font` made ready to set `text`: its family first, then the installed family that holds most
// of the letters it lacks, where one does. Named, the letters are found at once; left to Qt's
// fallback search, a thousand kanji took a tenth of a second for each width a layout tried.
// Where most of the letters it lacks are in no installed font, it doesn't fall back at all
// (`QFont::NoFontMerging`): they show as boxes either way, and the search would look through
// every installed font for each of them at each layout. The fonts are `config`'s, fontconfig's
// current one when none is given.
QFont fontFor(const QFont& font, const QString& text, FcConfig* config = nullptr);
// `font` made ready to show `text` at once, as a title or a name is shown: where most of the
// letters its family lacks are in no installed font, it doesn't fall back (as `fontFor`). Qt's
// search for a letter no font holds reads every installed font's entry again for each new size
// and weight, on the thread that paints: a Japanese title took a fifth of a second the first
// time. The letters each font holds are read once (see `readInstalledLetters`); any thread.
QFont shownFont(const QFont& font, const QString& text);
// Starts reading, off the calling thread, which letters the installed fonts hold: the first
// title that asks then finds them read.
void readInstalledLetters();

}  // namespace vesk::window
