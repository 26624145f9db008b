/*
 * Splits a data URI at its first comma into header and payload, reads the media type and the
 * base64 mark from the header, and hands the payload to one of two decoders. Both compare the
 * text's length with the byte limit before reserving memory and check the exact size at the end.
 */
#include "engine/book/data_uri.h"

#include "engine/book/unicode.h"

namespace vesk::book {

namespace {

// Takes both the standard alphabet and the URL one, where - and _ stand for + and /.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Base64 with white space anywhere (books wrap long lines) and optional padding.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::uint64_t maxBytes) {
    // A quick estimate at three bytes for four characters; the extra 3 leaves slack for rounding,
    // and the exact test follows at the end.
    if (text.size() / 4 * 3 > maxBytes + 3) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    bool padded = false;
    for (const char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = base64Value(c);
        // Once a "=" was seen only white space or more "=" may follow.
        if (value < 0 || padded) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        // Four characters of 6 bits make three bytes: "TWFu" collects 0x4D616E, the bytes of
        // "Man".
        if (++held == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            held = 0;
        }
    }
    // A single character left over holds 6 bits, too few for a byte. Two hold 12, of which the top
    // 8 count, so "TQ" gives "M"; three hold 18 and give two bytes.
    if (held == 1) return std::nullopt;
    if (held == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (held == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    if (out.size() > maxBytes) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> decodePercent(std::string_view text, std::uint64_t maxBytes) {
    // A byte takes at most three characters, "%41" for "A", so longer text can't fit the limit.
    if (text.size() > maxBytes * 3) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it is kept as written, so "100%" stays
        // whole.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<std::uint8_t>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    if (out.size() > maxBytes) return std::nullopt;
    return out;
}

}  // namespace

bool isDataUri(std::string_view href) {
    while (!href.empty() && isSpace(href.front())) href.remove_prefix(1);
    return href.size() >= 5 && unicode::asciiLower(href.substr(0, 5)) == "data:";
}

std::optional<DataUri> decodeDataUri(std::string_view uri, std::uint64_t maxBytes) {
    while (!uri.empty() && isSpace(uri.front())) uri.remove_prefix(1);
    if (!isDataUri(uri)) return std::nullopt;
    const std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = unicode::asciiLower(uri.substr(5, comma - 5));
    const std::string_view payload = uri.substr(comma + 1);

    DataUri result;
    bool base64 = false;
    std::size_t start = 0;
    // The first piece is the media type; among the others only "base64" matters and parameters
    // such as a charset are passed over. An empty header still gives one empty piece, which
    // becomes "text/plain".
    for (std::size_t part = 0; start <= header.size(); ++part) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string_view piece = std::string_view(header).substr(start, end - start);
        while (!piece.empty() && isSpace(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isSpace(piece.back())) piece.remove_suffix(1);
        if (part == 0) result.mediaType = std::string(piece);
        else if (piece == "base64") base64 = true;
        start = end + 1;
    }
    if (result.mediaType.empty()) result.mediaType = "text/plain";
    auto bytes = base64 ? decodeBase64(payload, maxBytes) : decodePercent(payload, maxBytes);
    if (!bytes) return std::nullopt;
    result.bytes = std::move(*bytes);
    return result;
}

}  // namespace vesk::book
