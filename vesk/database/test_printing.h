#pragma once

// Readable test failures for Qt values (tests only).
#include <QDateTime>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QDateTime& date, std::ostream* out) {
  *out << date.toString(Qt::ISODateWithMs).toStdString();
}
