// Options texts from the application, and whatever else reaches the flat interface as one.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/api/engine_options.h"
#include "engine/api/json_text.h"
#include "engine/api/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = vesk::engine::parseOptions(text);
  if (const auto* error = std::get_if<vesk::engine::OptionsError>(&parsed)) {
    (void)vesk::engine::errorJson("options", error->message);
  }
  (void)vesk::engine::trimWhiteSpace(text);
  (void)vesk::engine::isValidUtf8(text);
  return 0;
}
