#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::import {

// An unpacked EPUB: the archive's tree on disk, with "META-INF/container.xml" inside. Packing it
// gives the same bytes for the same content (stored entries, fixed dates, names in byte order),
// so importing an unchanged folder again finds its book.
namespace EPUBFolder {

// The folder can't become an archive: an entry or the whole doesn't fit the ZIP format's 32-bit
// fields, there would be more than 65,535 entries, a name is longer than 65,535 bytes, or the
// archive would exceed what one import reads into memory.
struct TooLarge : std::runtime_error {
  TooLarge() : std::runtime_error("The folder is too large to be packed as one book.") {}
};

// Part of the tree couldn't be walked or read; a partial archive would be a different book.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The most an archive may hold: the largest book the engine prepares, as for a file.
inline constexpr std::uint64_t archiveLimit = 200ull * 1024 * 1024;

// "META-INF/container.xml" under the folder exists (following links) and is not a directory.
bool isUnpacked(const std::filesystem::path& folder);

// Packs every kept file of the folder (regular, not a link, not hidden, not the root
// "mimetype") after the "mimetype" entry. Throws TooLarge or Unreadable.
std::vector<std::uint8_t> archive(const std::filesystem::path& folder, std::uint64_t limit = archiveLimit);

// The archive being built: local records, then the central directory, then the end record.
class Writer {
 public:
  // Appends one stored entry; throws TooLarge and changes nothing.
  void add(std::string_view name, std::span<const std::uint8_t> data);
  // Adds an entry of `size` bytes without its data, checking the limits only: lets tests reach
  // the 32-bit bounds without allocating them.
  void checkAdd(std::string_view name, std::uint64_t size) const;
  std::vector<std::uint8_t> finish() const;

  std::uint64_t size() const { return local_.size() + central_.size() + 22; }
  std::size_t count() const { return count_; }

 private:
  std::vector<std::uint8_t> local_;
  std::vector<std::uint8_t> central_;
  std::size_t count_ = 0;
};

}  // namespace EPUBFolder
}  // namespace vesk::import
