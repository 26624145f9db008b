#pragma once

#include "vesk/library/prepare_options.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::library {

// The engine's font-set revision and build identifier: together with the options they name a
// prepared copy. Lookups and newly written editions must use the same font set, or a copy
// just prepared would never be found again and would be prepared over and over.
struct EngineIdentity {
  std::int64_t fontSet = 0;
  QString build;

  bool operator==(const EngineIdentity&) const = default;

  // The running engine's: every key formed for a lookup or a new edition starts here.
  static EngineIdentity current();

  // The key under which an edition prepared now is stored: the engine's own font set. Answers
  // none when the report's font set disagrees with it, which would make a copy no lookup finds.
  std::optional<QString> editionKey(const PrepareOptions& options, std::int64_t reportFontSet) const;
};

// Preparation keys for one assembly or planning pass. Most copies share a handful of options,
// so each distinct options value is hashed once. Not thread-safe: one pass, one thread.
class PreparationKeys {
 public:
  explicit PreparationKeys(EngineIdentity engine) : engine_(std::move(engine)) {}
  const EngineIdentity& engine() const { return engine_; }
  const QString& key(const PrepareOptions& options) const;

 private:
  EngineIdentity engine_;
  mutable QHash<PrepareOptions, QString> cache_;
};

}  // namespace vesk::library
