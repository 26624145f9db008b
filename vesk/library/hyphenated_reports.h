#pragma once

#include "vesk/database/database_value.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <array>
#include <cstddef>

namespace vesk {
struct EditionRecord;
}

namespace vesk::library {

// Whether an edition's report says its book was hyphenated. Decoding every report after every
// commit is costly, so each answer is remembered by edition id beside the report text it came
// from; a row whose report differs is decoded again. Snapshots loaded one after the other share
// one memory; any thread may ask.
class HyphenatedReports {
 public:
  bool hyphenated(const EditionRecord& edition);

  // The answer straight from the report text, remembering nothing.
  static bool decode(const QByteArray& report);

 private:
  struct Known {
    Utf8Text report;
    bool hyphenated = false;
  };
  // Split by edition id, each part with its own lock: the first pass after opening asks for
  // every edition from every pool thread at once, and one lock kept them waiting on each other.
  struct Part {
    QMutex lock;
    QHash<QString, Known> known;  // by edition id
  };
  static constexpr std::size_t partCount = 64;
  Part& partOf(const QString& editionId);
  std::array<Part, partCount> parts_;
};

}  // namespace vesk::library
