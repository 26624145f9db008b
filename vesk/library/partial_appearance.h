#pragma once

#include "vesk/library/prepare_options.h"

#include <cstdint>
#include <optional>

namespace vesk::library {

// Size, margins and footer as the appearance rows set them; an unset field inherits.
struct PartialAppearance {
  std::optional<std::int64_t> size;  // points, never below 14 once read from a row
  std::optional<PrepareOptions::Margins> margins;
  std::optional<PrepareOptions::Footer> footer;

  bool operator==(const PartialAppearance&) const = default;
};

}  // namespace vesk::library
