#include "vesk/firmware/file_bytes.h"

#include <fstream>
#include <iterator>

namespace vesk::firmware {

std::optional<links::Bytes> readFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  links::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace vesk::firmware
