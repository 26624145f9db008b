#include "vesk/firmware/file_bytes.h"

#include <fstream>

namespace vesk::firmware {

std::optional<links::Bytes> readFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Megabytes of flash image are read in large pieces, never a character at a time.
  constexpr std::size_t piece = 1 << 20;
  links::Bytes bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + piece);
    file.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(piece));
    bytes.resize(at + static_cast<std::size_t>(file.gcount()));
    if (!file) break;
  }
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace vesk::firmware
