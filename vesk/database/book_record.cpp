#include "vesk/database/book_record.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

std::optional<QString> overridden(const QString& overrides, QLatin1StringView key) {
  const QJsonDocument document = QJsonDocument::fromJson(overrides.toUtf8());
  if (!document.isObject()) return std::nullopt;
  const QJsonValue value = document.object().value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

std::optional<QString> BookRecord::overriddenTitle() const {
  return overridden(overrides, QLatin1StringView("title"));
}

std::optional<QString> BookRecord::overriddenAuthors() const {
  return overridden(overrides, QLatin1StringView("authors"));
}

}  // namespace vesk
