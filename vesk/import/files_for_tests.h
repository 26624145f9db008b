#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace vesk::import::test {

// Writes a file with its folders; the text only matters where a test reads it back.
inline void writeFile(const std::filesystem::path& path, std::string_view text = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vesk::import::test
