// vesk_packcheck: prepares every book of a folder (EPUB, Markdown, HTML) for every reader model
// through the flat interface and prints one line each: book, model, SHA-256 of the pack and of
// the report, or the status and error. Two runs diff clean when a change leaves every pack alone.
// With --pages it prints instead a line for every page of every layout, body and note pages:
// the first 16 hex digits of the SHA-256 of the page's text and of its picture (drawn without
// footer), so that two runs diff page by page where a change moved something, and tell a
// change of words from one of only their places.
// Usage: vesk_packcheck [--pages] [folder]   (default: the shared corpus)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "engine/api/vesk_engine.h"
#include "engine/pack/engine_profile.h"
#include "renderer/pack_pages.h"

namespace {

namespace fs = std::filesystem;

std::string_view slot(std::uint32_t number) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(number));
  return data ? std::string_view(data, vesk_engine_result_len(number)) : std::string_view();
}

std::vector<fs::path> books(const fs::path& folder) {
  static constexpr std::string_view kEndings[] = {".epub", ".md", ".markdown", ".html", ".htm", ".xhtml"};
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ending = entry.path().extension().string();
    if (entry.is_regular_file() && std::find(std::begin(kEndings), std::end(kEndings), ending) != std::end(kEndings)) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string shortDigest(std::string_view bytes) { return vesk::sha256Hex(bytes).substr(0, 16); }

// A line for each page of the pack: where it is, its text's digest and its picture's.
void printPages(const std::string& where, std::string_view pack) {
  vesk::PackPages pages(std::span(reinterpret_cast<const std::uint8_t*>(pack.data()), pack.size()));
  if (pages.status() != vesk::kPackOpen) {
    std::printf("%s pack does not open (%d)\n", where.c_str(), static_cast<int>(pages.status()));
    return;
  }
  std::vector<std::uint8_t> picture;
  for (std::uint32_t layout = 0; layout < pages.layoutCount(); ++layout) {
    const auto l = static_cast<std::int32_t>(layout);
    for (const bool notes : {false, true}) {
      const std::uint32_t count = pages.pageCount(l, notes);
      for (std::uint32_t page = 0; page < count; ++page) {
        const std::string text = pages.text(l, page, notes);
        const bool drawn = pages.draw(l, page, notes, picture) == vesk::kRenderDrawn;
        std::printf("%s layout %u %s %u text %s picture %s\n", where.c_str(), layout, notes ? "note" : "page", page,
                    shortDigest(text).c_str(),
                    drawn ? shortDigest(std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size())).c_str()
                          : "not-drawn");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const bool pages = std::erase(arguments, "--pages") > 0;
  const fs::path folder = !arguments.empty() ? fs::path(arguments[0]) : fs::path(VESK_SHARED_DIR) / "corpus";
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
      const std::string where = name + " " + std::string(profile.id);
      if (status != VESK_ENGINE_DONE) {
        std::printf("%s status %d %.*s\n", where.c_str(), status, static_cast<int>(slot(VESK_ENGINE_SLOT_ERROR).size()),
                    slot(VESK_ENGINE_SLOT_ERROR).data());
      } else if (pages) {
        printPages(where, slot(VESK_ENGINE_SLOT_PACK));
      } else {
        std::printf("%s pack %s report %s\n", where.c_str(), vesk::sha256Hex(slot(VESK_ENGINE_SLOT_PACK)).c_str(),
                    vesk::sha256Hex(slot(VESK_ENGINE_SLOT_REPORT)).c_str());
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
