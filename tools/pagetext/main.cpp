// vesk_pagetext: prepares one book through the flat interface and prints the text of every
// page of every layout, each after a line "== layout L page P". Two runs diff to the pages a
// change moved.
// With --pictures DIR it also writes each page, as drawn without its footer, to
// DIR/layout-L-page-P.pbm (a 1-bit picture most image viewers open).
// Usage: vesk_pagetext [--pictures DIR] book [options text, lines separated by ";"]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "renderer/pack_pages.h"

int main(int argc, char** argv) {
  std::filesystem::path pictures;
  if (argc > 3 && std::string_view(argv[1]) == "--pictures") {
    pictures = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_pagetext [--pictures DIR] book [options]\n");
    return 1;
  }
  const std::filesystem::path path(argv[1]);
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> book{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string name = path.filename().string();
  std::string options = argc > 2 ? argv[2] : "profile=x4";
  std::replace(options.begin(), options.end(), ';', '\n');
  const std::int32_t status =
      vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
  if (status != VESK_ENGINE_DONE) {
    std::fprintf(stderr, "status %d %.*s\n", status, static_cast<int>(vesk_engine_result_len(VESK_ENGINE_SLOT_ERROR)),
                 reinterpret_cast<const char*>(vesk_engine_result_data(VESK_ENGINE_SLOT_ERROR)));
    return 1;
  }
  vesk::PackPages pages(std::span(vesk_engine_result_data(VESK_ENGINE_SLOT_PACK),
                                  vesk_engine_result_len(VESK_ENGINE_SLOT_PACK)));
  if (pages.status() != vesk::kPackOpen) {
    std::fprintf(stderr, "the pack does not open\n");
    return 1;
  }
  for (std::uint32_t l = 0; l < pages.layoutCount(); ++l) {
    const auto layout = static_cast<std::int32_t>(l);
    for (std::uint32_t p = 0; p < pages.pageCount(layout, false); ++p) {
      std::printf("== layout %u page %u\n%s\n", l, p, pages.text(layout, p, false).c_str());
      std::vector<std::uint8_t> picture;
      if (!pictures.empty() && pages.draw(layout, p, false, picture) == vesk::kRenderDrawn) {
        std::ofstream out(pictures / ("layout-" + std::to_string(l) + "-page-" + std::to_string(p) + ".pbm"),
                          std::ios::binary);
        out << "P4\n" << pages.width() << " " << pages.height() << "\n";
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
      }
    }
  }
  return 0;
}
