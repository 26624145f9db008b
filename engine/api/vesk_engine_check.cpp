// vesk-engine-check: prints the engine's identity and prepares one book through the flat
// interface, printing the JSON answer. Usage: vesk-engine-check [book [options-text]]

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/vesk_engine.h"

namespace {

// The engine calls again with its last count while it works, to hear a stop: only a new count
// is printed.
std::int32_t printProgress(void*, std::uint32_t done, std::uint32_t total) {
  static std::uint32_t last = UINT32_MAX;
  if (done != last) std::fprintf(stderr, "progress %u/%u\n", done, total);
  last = done;
  return 1;
}

std::string slotText(std::uint32_t slot) {
  const auto* data = reinterpret_cast<const char*>(vesk_engine_result_data(slot));
  return data ? std::string(data, vesk_engine_result_len(slot)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t version = vesk_engine_version();
  std::printf("build id: %s\nfont set: %u\nversion: %u.%u.%u\n", vesk_engine_build_id(), vesk_engine_font_set(),
              version >> 16, (version >> 8) & 0xFF, version & 0xFF);
  if (argc < 2) return 0;

  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "can't open %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> book{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string name = argv[1];
  name = name.substr(name.find_last_of('/') + 1);
  const std::string options = argc > 2 ? argv[2] : "";

  vesk_engine_set_progress(printProgress, nullptr);
  const std::int32_t status =
      vesk_engine_compile(book.data(), book.size(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
  vesk_engine_set_progress(nullptr, nullptr);

  std::printf("status: %d\n", status);
  if (status == VESK_ENGINE_DONE) {
    std::printf("pack: %u bytes\n%s\n", vesk_engine_result_len(VESK_ENGINE_SLOT_PACK),
                slotText(VESK_ENGINE_SLOT_REPORT).c_str());
  } else {
    std::printf("%s\n", slotText(VESK_ENGINE_SLOT_ERROR).c_str());
  }
  return status == VESK_ENGINE_DONE ? 0 : 2;
}
