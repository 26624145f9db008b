#include "vesk/library/engine_identity.h"

#include "engine/api/vesk_engine.h"
#include "vesk/library/preparation_key.h"

namespace vesk::library {

EngineIdentity EngineIdentity::current() {
  return {static_cast<std::int64_t>(vesk_engine_font_set()), QString::fromLatin1(vesk_engine_build_id())};
}

std::optional<QString> EngineIdentity::editionKey(const PrepareOptions& options, std::int64_t reportFontSet) const {
  if (reportFontSet != fontSet) return std::nullopt;
  return preparationKey(options, fontSet, build);
}

const QString& PreparationKeys::key(const PrepareOptions& options) const {
  auto it = cache_.find(options);
  if (it == cache_.end()) it = cache_.insert(options, preparationKey(options, engine_.fontSet, engine_.build));
  return *it;
}

}  // namespace vesk::library
