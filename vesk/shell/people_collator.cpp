/*
 * Replaces a default locale of C before the collator is built, so numeric mode holds: “Part 2”
 * sorts before “Part 10”.
 */
#include "vesk/shell/people_collator.h"

#include <QLocale>

namespace vesk::shell {

QCollator peopleCollator(Qt::CaseSensitivity sensitivity) {
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(sensitivity);
  return collator;
}

}  // namespace vesk::shell
