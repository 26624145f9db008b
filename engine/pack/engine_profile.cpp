/*
 * Keeps the reader models in one constant table and answers from it, with a view of all rows or a
 * copy of one.
 */
#include "engine/pack/engine_profile.h"

#include <array>

namespace vesk::engine {

namespace {

constexpr std::uint32_t kPageRecordLimit = 4096;
constexpr std::uint32_t kPackLimit = 64u * 1024 * 1024;

// Rows fill EngineProfile by position, so a field added or moved there needs the same change in
// every row.
constexpr std::array<EngineProfile, 4> kProfiles{{
    {"x3", "Xteink X3", 1, 1, 528, 792, 259, 30, 30, 34, 22, 30, 22, 3, kPageRecordLimit, kPackLimit, 0},
    {"x4", "Xteink X4", 2, 2, 480, 800, 217, 28, 28, 32, 20, 28, 20, 2, kPageRecordLimit, kPackLimit, 0},
    {"x4pro", "Xteink X4 Pro", 3, 2, 480, 800, 217, 28, 28, 32, 20, 28, 20, 2, kPageRecordLimit, kPackLimit, 1},
    {"x4c", "Xteink X4 Classic", 4, 2, 480, 800, 217, 28, 28, 32, 20, 28, 20, 2, kPageRecordLimit, kPackLimit, 0},
}};

}  // namespace

// The table has static storage, so the view stays valid.
std::span<const EngineProfile> engineProfiles() { return kProfiles; }

std::optional<EngineProfile> profileNamed(std::string_view id) {
  for (const auto& profile : kProfiles) {
    if (profile.id == id) return profile;
  }
  return std::nullopt;
}

}  // namespace vesk::engine
