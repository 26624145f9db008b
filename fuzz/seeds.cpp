// Writes the seed inputs of every fuzz target: fuzz_seeds <folder>. The folder is emptied
// first so that a seed dropped here leaves no stale copy behind.
#include "fuzz/seed_writer.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace vesk::fuzz {

// A second seed with the same target and name replaces the first, because the file is opened with
// trunc, so names have to differ within one target.
void SeedWriter::write(std::string_view target, std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = root_ / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a short write leaves the stream in a failed state, so this one check after
  // the flush catches both.
  if (!out.flush()) throw std::runtime_error("cannot write " + (folder / name).string());
}

void SeedWriter::write(std::string_view target, std::string_view name, std::string_view text) {
  write(target, name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Stores first in front of the input: 0x02 with bytes 10 20 is written as 02 10 20.
void SeedWriter::writeTagged(std::string_view target, std::string_view name, std::uint8_t first,
                             std::span<const std::uint8_t> bytes) {
  Bytes tagged{first};
  tagged.insert(tagged.end(), bytes.begin(), bytes.end());
  write(target, name, tagged);
}

}  // namespace vesk::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <folder>\n";
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    // A folder that does not exist yet is no error here. Everything under the path goes, so the
    // argument must name a folder that holds nothing else.
    std::filesystem::remove_all(root);
    vesk::fuzz::SeedWriter seeds(root);
    vesk::fuzz::writeEngineSeeds(seeds);
#ifdef VESK_FUZZ_APP_SEEDS
    vesk::fuzz::writeAppSeeds(seeds);
    vesk::fuzz::writeDeviceSeeds(seeds);
#endif
  } catch (const std::exception& error) {
    std::cerr << "fuzz_seeds: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
