// vesk_pagetext: prepares one book through the flat interface and prints the text of every
// page of every layout, each after a line "== layout L page P". Two runs diff to the pages a
// change moved.
// Usage: vesk_pagetext book [options text, lines separated by ";"]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "renderer/font_table.h"
#include "renderer/pack_reader.h"
#include "renderer/page_text.h"
#include "renderer/source.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_pagetext book [options]\n");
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
  const std::vector<std::uint8_t> pack(vesk_engine_result_data(VESK_ENGINE_SLOT_PACK),
                                       vesk_engine_result_data(VESK_ENGINE_SLOT_PACK) +
                                           vesk_engine_result_len(VESK_ENGINE_SLOT_PACK));
  vesk::MemorySource source(pack.data(), static_cast<std::uint32_t>(pack.size()));
  vesk::PackReader reader;
  if (reader.open(&source, static_cast<std::uint16_t>(vesk_engine_font_set()), 0) != vesk::kPackOpen) {
    std::fprintf(stderr, "the pack does not open\n");
    return 1;
  }
  const vesk::FontTable fonts = vesk::builtInFonts();
  std::vector<char> text(1 << 16);
  for (std::uint32_t l = 0; l < reader.layoutCount(); ++l) {
    const vesk::ReaderLayout* layout = reader.layout(static_cast<std::int32_t>(l));
    for (std::uint32_t p = 0; layout != nullptr && p < layout->pageCount; ++p) {
      vesk::PageView view;
      if (!reader.bodyPage(static_cast<std::int32_t>(l), p, view)) continue;
      const std::uint32_t n = vesk::pageText(view, fonts, text.data(), static_cast<std::uint32_t>(text.size()));
      std::printf("== layout %u page %u\n%.*s\n", l, p, static_cast<int>(n), text.data());
    }
  }
  return 0;
}
