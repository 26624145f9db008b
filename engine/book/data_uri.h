#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::book {

// A picture written into the document itself: "data:[media type][;base64],payload".
struct DataUri {
    std::string mediaType;  // lower case, without parameters; "text/plain" when none is given
    std::vector<std::uint8_t> bytes;
};

bool isDataUri(std::string_view href);

// The decoded payload, base64 or percent-encoded; nothing when it is malformed or would
// decode to more than `maxBytes`.
std::optional<DataUri> decodeDataUri(std::string_view uri, std::uint64_t maxBytes);

}  // namespace vesk::book
