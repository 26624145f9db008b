#pragma once

#include <QString>

namespace vesk {

// Text from a book keeps its own direction within a line of ours: a right-to-left name doesn't
// draw the dots and counts beside it into its run, nor turn the whole line right to left
// (first strong isolate … pop directional isolate).
inline QString isolated(const QString& text) {
  if (text.isEmpty()) return text;
  return QChar(0x2068) + text + QChar(0x2069);
}

}  // namespace vesk
