#pragma once

#include "vesk/links/bytes.h"

#include <filesystem>
#include <optional>

namespace vesk::firmware {

// A whole file's bytes; none when it can't be opened or read.
std::optional<links::Bytes> readFileBytes(const std::filesystem::path& path);

}  // namespace vesk::firmware
