#pragma once

#include "vesk/database/database_value.h"

#include <QHash>
#include <QMutex>
#include <QString>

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
  QMutex lock_;
  QHash<QString, Known> known_;  // by edition id
};

}  // namespace vesk::library
