#pragma once

#include <cstdint>

#include "renderer/font_table.h"
#include "renderer/pack_reader.h"

namespace vesk {

// The page's plain text, its runs joined by spaces and line feeds as they stand on the page,
// ligatures and Tibetan forms spelt out. Writes whole pieces only, always zero-terminated
// when bufferSize > 0; gives the bytes before the terminator.
std::uint32_t pageText(const PageView& page, const FontTable& fonts, char* buffer, std::uint32_t bufferSize);

// A score that grows with the page's links, styled runs and characters outside ASCII.
std::uint32_t pageWeight(const PageView& page);

}  // namespace vesk
