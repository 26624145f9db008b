#include "vesk/libraryviews/elided_text.h"

#include <QCache>
#include <QFontMetrics>

namespace vesk::libraryviews {

QString elidedText(const QString& text, const QFont& font, Qt::TextElideMode mode, int width) {
  // A few screens of rows, every column.
  static QCache<QString, QString> kept(8192);
  if (text.isEmpty()) return text;
  const QString key = QString::number(width) + QLatin1Char(':') + QString::number(int(mode)) + QLatin1Char(':') +
                      font.key() + QChar(0x1f) + text;
  if (const QString* found = kept.object(key)) return *found;
  const QString cut = QFontMetrics(font).elidedText(text, mode, width);
  kept.insert(key, new QString(cut));
  return cut;
}

}  // namespace vesk::libraryviews
