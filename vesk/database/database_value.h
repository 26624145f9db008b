#pragma once

#include "vesk/database/date_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vesk {

// A text column kept as the UTF-8 bytes SQLite stores, for long texts read with every snapshot
// and decoded seldom (reports): no conversion to UTF-16, half the room, compared byte for byte.
// Its bytes are always those QString::fromUtf8(...).toUtf8() makes of the stored text.
struct Utf8Text : QByteArray {
  using QByteArray::QByteArray;
  Utf8Text(const QByteArray& bytes) : QByteArray(bytes) {}
  Utf8Text(QByteArray&& bytes) noexcept : QByteArray(std::move(bytes)) {}
  Utf8Text(const QString& text) : QByteArray(text.toUtf8()) {}
};

// One SQLite value as it is bound or read: NULL, integer, real, text or blob.
using DatabaseValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

// The raw texts of a text-stored enumeration, in case order:
//   template <> struct EnumTexts<JobRecord::Kind> { static constexpr std::array texts{...}; };
template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::texts;
};

template <TextEnum E>
QString rawText(E value) {
  const std::string_view text = EnumTexts<E>::texts[std::size_t(value)];
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The case whose raw text is exactly `text` (case-sensitive), or none.
template <TextEnum E>
std::optional<E> enumFromText(QStringView text) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (text == QLatin1StringView(texts[i].data(), qsizetype(texts[i].size()))) return E(i);
  }
  return std::nullopt;
}

// The same for a text's UTF-8 bytes as SQLite stores them; the raw texts are ASCII.
template <TextEnum E>
std::optional<E> enumFromUtf8(std::string_view text) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (text == std::string_view(texts[i])) return E(i);
  }
  return std::nullopt;
}

// How one field kind is written to a column and read back from a value.
// `decode` answers none when the value has the wrong kind for the field.
template <class T>
struct ColumnCoding;

template <>
struct ColumnCoding<QString> {
  static DatabaseValue encode(const QString& v) { return v; }
  static std::optional<QString> decode(const DatabaseValue& v) {
    if (auto* text = std::get_if<QString>(&v)) return *text;
    return std::nullopt;
  }
};

// Written as text, never as a blob.
template <>
struct ColumnCoding<Utf8Text> {
  static DatabaseValue encode(const Utf8Text& v) { return QString::fromUtf8(v); }
  static std::optional<Utf8Text> decode(const DatabaseValue& v) {
    if (auto* text = std::get_if<QString>(&v)) return Utf8Text(*text);
    return std::nullopt;
  }
};

template <>
struct ColumnCoding<qint64> {
  static DatabaseValue encode(qint64 v) { return v; }
  static std::optional<qint64> decode(const DatabaseValue& v) {
    if (auto* n = std::get_if<qint64>(&v)) return *n;
    return std::nullopt;
  }
};

template <>
struct ColumnCoding<double> {
  static DatabaseValue encode(double v) { return v; }
  static std::optional<double> decode(const DatabaseValue& v) {
    if (auto* x = std::get_if<double>(&v)) return *x;
    if (auto* n = std::get_if<qint64>(&v)) return double(*n);
    return std::nullopt;
  }
};

// Booleans are the integers 1 and 0, never text.
template <>
struct ColumnCoding<bool> {
  static DatabaseValue encode(bool v) { return qint64{v ? 1 : 0}; }
  static std::optional<bool> decode(const DatabaseValue& v) {
    if (auto* n = std::get_if<qint64>(&v)) return *n != 0;
    return std::nullopt;
  }
};

template <>
struct ColumnCoding<QDateTime> {
  static DatabaseValue encode(const QDateTime& v) { return dateText(v); }
  static std::optional<QDateTime> decode(const DatabaseValue& v) {
    if (auto* text = std::get_if<QString>(&v)) return parseDateText(text->toStdString());
    return std::nullopt;
  }
};

template <>
struct ColumnCoding<QByteArray> {
  static DatabaseValue encode(const QByteArray& v) { return v; }
  static std::optional<QByteArray> decode(const DatabaseValue& v) {
    if (auto* bytes = std::get_if<QByteArray>(&v)) return *bytes;
    return std::nullopt;
  }
};

template <TextEnum E>
struct ColumnCoding<E> {
  static DatabaseValue encode(E v) { return rawText(v); }
  static std::optional<E> decode(const DatabaseValue& v) {
    if (auto* text = std::get_if<QString>(&v)) return enumFromText<E>(*text);
    return std::nullopt;
  }
};

// An absent optional is NULL, and NULL reads back as absent.
template <class T>
struct ColumnCoding<std::optional<T>> {
  static DatabaseValue encode(const std::optional<T>& v) {
    return v ? ColumnCoding<T>::encode(*v) : DatabaseValue{};
  }
  static std::optional<std::optional<T>> decode(const DatabaseValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::optional<T>{};
    if (auto inner = ColumnCoding<T>::decode(v)) return std::optional<T>{std::move(*inner)};
    return std::nullopt;
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Arguments of SQL statements: anything with a coding, plus C texts and plain ints.
inline DatabaseValue toDatabaseValue(const DatabaseValue& v) { return v; }
inline DatabaseValue toDatabaseValue(std::nullptr_t) { return {}; }
inline DatabaseValue toDatabaseValue(const char* text) { return QString::fromUtf8(text); }
template <std::integral T>
DatabaseValue toDatabaseValue(T v) {
  if constexpr (std::same_as<T, bool>) return ColumnCoding<bool>::encode(v);
  return qint64(v);
}
template <class T>
requires(!std::integral<T> && requires(const T& v) { ColumnCoding<T>::encode(v); }) DatabaseValue
    toDatabaseValue(const T& v) {
  return ColumnCoding<T>::encode(v);
}

}  // namespace vesk
