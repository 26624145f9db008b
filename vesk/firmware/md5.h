#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vesk::firmware {

// The MD5 of a flash range, as the bootloader reports it: 16 raw bytes. Used only to
// compare with the reader's own answer, never as a content identity.
std::vector<std::uint8_t> md5(std::span<const std::uint8_t> bytes);

}  // namespace vesk::firmware
