// vesk_packcheck: prepares every EPUB of a folder for every reader model through the flat
// interface and prints one line each: book, model, SHA-256 of the pack and of the report, or
// the status and error. Two runs diff clean when a change leaves every pack alone.
// Usage: vesk_packcheck [folder]   (default: the shared corpus)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "engine/api/vesk_engine.h"
#include "engine/pack/engine_profile.h"

namespace {

namespace fs = std::filesystem;

std::string_view slot(std::uint32_t number) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(number));
  return data ? std::string_view(data, vesk_engine_result_len(number)) : std::string_view();
}

std::vector<fs::path> books(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".epub") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(VESK_SHARED_DIR) / "corpus";
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    std::fprintf(stderr, "no folder %s\n", folder.c_str());
    return 1;
  }
  for (const auto& path : books(folder)) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> book{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string name = path.filename().string();
    for (const auto& profile : vesk::engine::engineProfiles()) {
      const std::string options = "profile=" + std::string(profile.id);
      const std::int32_t status =
          vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                              reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
      if (status == VESK_ENGINE_DONE) {
        std::printf("%s %s pack %s report %s\n", name.c_str(), std::string(profile.id).c_str(),
                    vesk::sha256Hex(slot(VESK_ENGINE_SLOT_PACK)).c_str(),
                    vesk::sha256Hex(slot(VESK_ENGINE_SLOT_REPORT)).c_str());
      } else {
        std::printf("%s %s status %d %.*s\n", name.c_str(), std::string(profile.id).c_str(), status,
                    static_cast<int>(slot(VESK_ENGINE_SLOT_ERROR).size()), slot(VESK_ENGINE_SLOT_ERROR).data());
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
