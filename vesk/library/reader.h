#pragma once

#include "vesk/library/enumerations.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk::library {

// A reader as the sidebar and the reader pages show it.
struct Reader {
  QString id;
  QString name;
  QString model;   // the model's name, or the stored model id when the model is unknown
  QString canvas;  // "528 × 792"; empty for an unknown model
  QString lastSeen;
  QString symbol;
  QString profileID;
  QString deviceID;
  QString firmware;
  std::optional<QDateTime> lastSeenAt;

  bool operator==(const Reader&) const = default;
};

// One book on a reader's contents list.
struct ReaderContent {
  enum class Tag { device, older };  // put on from elsewhere; older than the library's copy

  QString id;
  QString title;
  QString author;
  CopyStatus status = CopyStatus::on;
  QString state;
  QString place;
  QSet<Tag> tags;

  bool operator==(const ReaderContent&) const = default;
};

}  // namespace vesk::library
