/*
 * Decodes a page of a reader's catalog. parse() checks the size and reads the header but leaves
 * the entries as a view, so the reply must outlive the page; appendEntries() then turns them into
 * books. Passing the same `seen` for each page finds duplicates across pages too.
 */
#include "vesk/links/device_book.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/links/protocol_failure.h"

#include <algorithm>

namespace vesk::links {

CatalogPage CatalogPage::parse(std::span<const std::uint8_t> reply) {
  // The subtraction is unsigned, so the size test must come first. 116 bytes pass as 8 + 2 * 54; a
  // header alone passes with no entries.
  if (reply.size() < headerSize || (reply.size() - headerSize) % entrySize != 0) {
    throw ProtocolFailure::malformed("The reader returned a malformed catalog page.");
  }
  CatalogPage page;
  page.generation = loadLE32(reply.data());
  page.total = loadLE16(reply.data() + 4);
  page.start = loadLE16(reply.data() + 6);
  page.entries = reply.subspan(headerSize);
  return page;
}

void CatalogPage::appendEntries(std::vector<DeviceBook>& books, std::set<QString>& seen) const {
  for (std::size_t i = 0; i < count(); ++i) {
    const auto entry = entries.subspan(i * entrySize, entrySize);
    DeviceBook book;
    book.id = QString::fromStdString(utf8Lossy(entry.subspan(0, 16)));
    book.size = loadLE32(entry.data() + 16);
    const auto hash = entry.subspan(20, 32);
    if (std::any_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b != 0; }))
      book.hash = QString::fromLatin1(vesk::toHex(hash));
    const std::uint8_t flags = entry[52];
    book.committed = (flags & 1) != 0;
    book.present = (flags & 2) != 0;
    book.handCopy = (flags & 4) != 0;
    book.unreadable = (flags & 8) != 0;
    // Flags above 15 have bits not read here. Entries before a bad one stay in `books` after the
    // throw.
    if (!isLowerHexText(book.id, 16) || book.size == 0 || flags > 15 || entry[53] != 0 ||
        !seen.insert(book.id).second) {
      throw ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.");
    }
    books.push_back(std::move(book));
  }
}

}  // namespace vesk::links
