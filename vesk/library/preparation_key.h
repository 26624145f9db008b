#pragma once

#include "vesk/library/prepare_options.h"

#include <QString>

#include <cstdint>
#include <span>

namespace vesk::library {

// The fingerprint of everything besides the source that decides a typeset copy: the first 32
// hex digits of SHA-256 over the engine text, "\nfont-set=" and "\nbuild=". Keys compare as text.
QString preparationKey(const PrepareOptions& options, std::int64_t fontSet, const QString& build);

// What a pack contains, ignoring the engine version stamp (bytes 16–19, hashed as zeros), so a
// copy made by another engine build from the same source and options counts as current.
QString contentSha256(std::span<const std::uint8_t> pack);

}  // namespace vesk::library
