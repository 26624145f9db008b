#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Writes seed inputs as <root>/<target>/<name>, one folder per fuzz target.
class SeedWriter {
 public:
  explicit SeedWriter(std::filesystem::path root) : root_(std::move(root)) {}

  void write(std::string_view target, std::string_view name, std::span<const std::uint8_t> bytes);
  void write(std::string_view target, std::string_view name, std::string_view text);
  // The bytes with `first` in front: targets whose first byte picks a parser or a language.
  void writeTagged(std::string_view target, std::string_view name, std::uint8_t first,
                   std::span<const std::uint8_t> bytes);

 private:
  std::filesystem::path root_;
};

void writeEngineSeeds(SeedWriter& seeds);
void writeAppSeeds(SeedWriter& seeds);
void writeDeviceSeeds(SeedWriter& seeds);

}  // namespace vesk::fuzz
