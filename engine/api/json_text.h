#pragma once

#include <string>
#include <string_view>

namespace vesk::engine {

// The JSON string literal for UTF-8 text, quotes included: line feed as \n, the quote and the
// backslash escaped, other control characters as \u00xx in lower case; everything else,
// U+007F, U+2028 and U+2029 included, copied unchanged.
std::string jsonString(std::string_view text);
void appendJsonString(std::string& out, std::string_view text);

// {"code":…,"message":…}
std::string errorJson(std::string_view code, std::string_view message);

}  // namespace vesk::engine
