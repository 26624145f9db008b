// Arbitrary bytes as an EPUB: the whole reading, and the cover lookup on the same bytes.
// An input that starts as a ZIP is the archive itself; any other input lists the archive's
// files (fuzz/archive_entries.h) and is archived here, so that mutations inside an entry
// reach the readers past the archive's CRCs.
#include "engine/book/read_book.h"
#include "fuzz/archive_entries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
    vesk::book::Limits limits;
    limits.maxEntry = 4 << 20;  // keep each run small; the limits themselves are what is tested
    limits.maxTotal = 16 << 20;
    std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> archived;
    if (size < 4 || !std::equal(kZip, kZip + 4, data)) {
        vesk::test::ZipWriter zip;
        for (vesk::test::ZipEntry& entry : vesk::fuzz::splitEntries(bytes)) zip.add(std::move(entry));
        archived = zip.finish();
        bytes = archived;
    }
    (void)vesk::book::readBook(bytes, "book.epub", limits);
    (void)vesk::book::readCover(bytes);
    return 0;
}
