#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test {

// One file of a test archive. The fields past `data` let a test write archives that lie.
struct ZipEntry {
    std::string name;  // raw name bytes, written as they are (may be invalid UTF-8)
    std::vector<std::uint8_t> data;
    bool deflate = true;
    bool encryptedFlag = false;                   // sets bit 0 of the flags; data stays plain
    std::optional<std::uint32_t> declaredSize;    // uncompressed size to claim instead of the real one
    bool corruptData = false;                     // flips the compressed bytes after writing
    // Bytes already compressed by another method, written in place of `data` (whose size and
    // CRC still describe them).
    struct Precompressed {
        std::uint16_t method = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Precompressed> precompressed = std::nullopt;
    bool utf8Flag = false;  // sets bit 11 of the flags: the name is declared UTF-8
};

// Writes a ZIP archive in memory: local headers, data, central directory, end record.
class ZipWriter {
public:
    ZipWriter& add(ZipEntry entry);
    ZipWriter& add(std::string name, std::string_view text, bool deflate = true);
    std::vector<std::uint8_t> finish() const;

private:
    std::vector<ZipEntry> entries_;
};

std::vector<std::uint8_t> bytesOf(std::string_view text);

}  // namespace vesk::test
