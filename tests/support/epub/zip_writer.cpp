#include "tests/support/epub/zip_writer.h"

#include "base/crc32.h"

#include <zlib.h>

#include <stdexcept>

namespace vesk::test {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<std::uint8_t> rawDeflate(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    return out;
}

}  // namespace

ZipWriter& ZipWriter::add(ZipEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

ZipWriter& ZipWriter::add(std::string name, std::string_view text, bool deflate) {
    return add(ZipEntry{std::move(name), bytesOf(text), deflate, false, {}, false});
}

std::vector<std::uint8_t> ZipWriter::finish() const {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> central;
    for (const ZipEntry& e : entries_) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::vector<std::uint8_t> stored =
            e.precompressed ? e.precompressed->bytes : e.deflate ? rawDeflate(e.data) : e.data;
        if (e.corruptData) {
            for (std::uint8_t& b : stored) b ^= 0xA5;
        }
        const std::uint32_t crc = vesk::crc32(e.data);
        const std::uint32_t size = e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint16_t method = e.precompressed ? e.precompressed->method : e.deflate ? 8 : 0;
        // Names go in as raw bytes, declared UTF-8 only when asked.
        const auto flags = static_cast<std::uint16_t>((e.encryptedFlag ? 1 : 0) | (e.utf8Flag ? 0x0800 : 0));
        const auto header = [&](std::vector<std::uint8_t>& to, bool isCentral) {
            put32(to, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) put16(to, 20);  // version made by
            put16(to, 20);                 // version needed
            put16(to, flags);
            put16(to, method);
            put16(to, 0);  // time
            put16(to, 0x21);  // date: 1980-01-01
            put32(to, crc);
            put32(to, static_cast<std::uint32_t>(stored.size()));
            put32(to, size);
            put16(to, static_cast<std::uint32_t>(e.name.size()));
            put16(to, 0);  // extra
            if (isCentral) {
                put16(to, 0);  // comment
                put16(to, 0);  // disk
                put16(to, 0);  // internal attributes
                put32(to, 0);  // external attributes
                put32(to, offset);
            }
            to.insert(to.end(), e.name.begin(), e.name.end());
        };
        header(out, false);
        out.insert(out.end(), stored.begin(), stored.end());
        header(central, true);
    }
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    const std::uint32_t count = static_cast<std::uint32_t>(entries_.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count > 0xFFFF ? 0xFFFF : count);
    put16(out, count > 0xFFFF ? 0xFFFF : count);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace vesk::test
