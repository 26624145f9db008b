/*
 * Recognises an image's format from its leading bytes, then reads width and height from fixed
 * header fields, or for JPEG by walking its segments, without decoding any pixels. The format
 * check comes first because the per-format readers rely on the signature it has matched. Sizes are
 * passed on as the header writes them, so a zero can come back and limits are left to the caller.
 */
#include "engine/book/image_header.h"

#include <cstring>

namespace vesk::book {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (std::uint32_t{p[2]} << 16); }

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::optional<ImageSize> pngSize(std::span<const std::uint8_t> b) {
    // The 8-byte signature and the 4-byte chunk length put the chunk name at 12; 24 bytes cover
    // both size fields.
    if (b.size() < 24 || !startsWith(b, "IHDR", 12)) return std::nullopt;
    return ImageSize{be32(&b[16]), be32(&b[20])};
}

std::optional<ImageSize> jpegSize(std::span<const std::uint8_t> b) {
    // Starts past the two-byte start marker, which the format check has already matched.
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field to skip by.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the scan
        const std::uint32_t length = be16(&b[pos + 2]);
        // The length counts its own two bytes, so less than 2 is damaged.
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie in the frame range but aren't frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > b.size()) return std::nullopt;
            // Height is stored before width.
            return ImageSize{be16(&b[pos + 7]), be16(&b[pos + 5])};
        }
        // A length of 16 moves on 18 bytes: the marker's two and the segment.
        pos += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageSize> gifSize(std::span<const std::uint8_t> b) {
    if (b.size() < 10) return std::nullopt;
    return ImageSize{le16(&b[6]), le16(&b[8])};
}

std::optional<ImageSize> webpSize(std::span<const std::uint8_t> b) {
    if (b.size() < 30) return std::nullopt;
    // Stored less one: 799 in the file means 800 pixels.
    if (startsWith(b, "VP8X", 12)) return ImageSize{le24(&b[24]) + 1, le24(&b[27]) + 1};
    if (startsWith(b, "VP8L", 12)) {
        if (b[20] != 0x2F) return std::nullopt;
        // Two 14-bit fields packed from the lowest bit, width first, each stored less one.
        const std::uint32_t bits = le16(&b[21]) | (le16(&b[23]) << 16);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (startsWith(b, "VP8 ", 12)) {
        if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return std::nullopt;
        // The top two bits of each field are scaling hints, not size.
        return ImageSize{le16(&b[26]) & 0x3FFF, le16(&b[28]) & 0x3FFF};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniffImageType(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (startsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return "image/gif";
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "image/webp";
    return std::nullopt;
}

std::optional<ImageSize> readImageSize(std::span<const std::uint8_t> bytes) {
    const auto type = sniffImageType(bytes);
    if (!type) return std::nullopt;
    if (*type == "image/png") return pngSize(bytes);
    if (*type == "image/jpeg") return jpegSize(bytes);
    if (*type == "image/gif") return gifSize(bytes);
    return webpSize(bytes);
}

}  // namespace vesk::book
