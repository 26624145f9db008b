#pragma once

#include "vesk/database/database_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// A row of `catalog_observation`: what a reader held when it was last read: its catalog at one generation.
struct CatalogObservationRecord {
  static constexpr std::string_view table = "catalog_observation";
  std::optional<qint64> id;  // absent until the row is inserted
  QString readerId;
  qint64 generation = 0;
  qint64 freeBytes = 0;
  qint64 totalBytes = 0;
  QDateTime observedAt;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("reader_id", self.readerId);
    visit("generation", self.generation);
    visit("free_bytes", self.freeBytes);
    visit("total_bytes", self.totalBytes);
    visit("observed_at", self.observedAt);
  }

  bool operator==(const CatalogObservationRecord&) const = default;
};

}  // namespace vesk
