#pragma once

#include <QString>

namespace vesk::window {

// A tooltip that shows `text` as written. Tooltips guess whether a text is markup: one that
// looks like it (a title with "<b>", a path with "&lt;") is given escaped, any other as it is,
// since an escaped "&amp;" in a tooltip read as plain text would show literally.
QString plainTooltip(const QString& text);

}  // namespace vesk::window
