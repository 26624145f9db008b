/*
 * Turns an unpacked EPUB folder into one uncompressed ZIP archive in memory. The folder is walked
 * for file names, the names are sorted, and each file is read whole and handed to the writer,
 * which grows two buffers side by side: the entries with their data, and the central directory
 * that is put behind them at the end. Order, times and attributes are fixed, so equal names and
 * contents give equal bytes. A problem with the file system ends in Unreadable and a size beyond
 * the limits in TooLarge, never in a partial archive.
 */
#include "vesk/import/epub_folder.h"

#include "base/crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vesk::import::EPUBFolder {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t maxField = 0xFFFFFFFEull;  // 0xFFFFFFFF would mean ZIP64
// The end record holds the number of entries in 16 bits.
constexpr std::size_t maxEntries = 65'535;
constexpr std::string_view mediaType = "application/epub+zip";

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// ZIP numbers are little-endian, so the low half goes first: 0x04034B50 is written as 50 4B 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putBytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

std::string describe(const fs::path& path, int error) {
  return "Can’t read “" + path.string() + "”: " + std::strerror(error);
}

// Reads a regular file whole, refusing one larger than `room` before reading it.
std::vector<std::uint8_t> readFile(const fs::path& path, std::uint64_t room) {
  // O_NOFOLLOW refuses a file that was swapped for a symbolic link after the walk had listed it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Unreadable(describe(path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Type and size are asked of the open descriptor and not of the path, so they describe the very
  // file that is read below.
  if (::fstat(fd, &st) != 0) throw Unreadable(describe(path, errno));
  if (!S_ISREG(st.st_mode)) throw Unreadable("“" + path.string() + "” is no longer a plain file.");
  if (static_cast<std::uint64_t>(st.st_size) > room) throw TooLarge();
  // One spare byte shows a file that grew while it was read.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Unreadable(describe(path, errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // For a file of 100 bytes the buffer has 101. Growth fills all 101 and shrinking ends below 100,
  // so both differ from the size first seen and are refused.
  if (filled != static_cast<std::size_t>(st.st_size))
    throw Unreadable("“" + path.string() + "” changed while it was read.");
  data.resize(filled);
  return data;
}

// Collects the kept files below `dir` as names relative to the root. Any directory that can't
// be listed fails the whole walk.
void collect(const fs::path& dir, const std::string& prefix, std::vector<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw Unreadable("Can’t list “" + dir.string() + "”: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    // Skips hidden entries, and for a hidden folder everything below it.
    if (leaf.empty() || leaf.front() == '.') continue;
    // Doesn't follow links: a symbolic link is neither a directory nor a regular file here, so it
    // is left out and can't lead the walk in circles.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) throw Unreadable("Can’t read “" + it->path().string() + "”: " + ec.message());
    const std::string name = prefix + leaf;
    if (fs::is_directory(status)) {
      collect(it->path(), name + "/", names);
    } else if (fs::is_regular_file(status)) {
      // Compares the whole relative name, so only the root's own mimetype is dropped, which
      // archive writes itself; “sub/mimetype” is kept.
      if (name != "mimetype") names.push_back(name);
    }
  }
  // A failed increment turns the iterator into the end iterator, which would look like a complete
  // listing without this check.
  if (ec) throw Unreadable("Can’t list “" + dir.string() + "”: " + ec.message());
}

}  // namespace

bool isUnpacked(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder / "META-INF" / "container.xml", ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

// Called before a byte is appended, so a refusal leaves both buffers as they were. The size of
// local_ is the offset of the next entry and has to fit in 32 bits too.
void Writer::checkAdd(std::string_view name, std::uint64_t size) const {
  if (size > maxField || local_.size() > maxField || count_ >= maxEntries || name.size() > 0xFFFF) throw TooLarge();
}

void Writer::add(std::string_view name, std::span<const std::uint8_t> data) {
  checkAdd(name, data.size());
  const std::uint32_t crc = data.empty() ? 0 : vesk::crc32(data);
  const bool utf8 = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Bit 11 marks the name as UTF-8; plain ASCII names do without it.
  const std::uint32_t flags = utf8 ? 0x0800 : 0;
  const auto size = static_cast<std::uint32_t>(data.size());
  // Taken before the header is appended, because the central directory has to point to the entry's
  // first byte.
  const auto offset = static_cast<std::uint32_t>(local_.size());
  const auto nameLength = static_cast<std::uint32_t>(name.size());

  put32(local_, 0x04034B50);
  put16(local_, 10);
  put16(local_, flags);
  put16(local_, 0);       // stored
  put16(local_, 0);       // time
  put16(local_, 0x0021);  // 1 January 1980
  put32(local_, crc);
  put32(local_, size);
  // Stored data has the same compressed and uncompressed size, hence the same value twice.
  put32(local_, size);
  put16(local_, nameLength);
  put16(local_, 0);
  putBytes(local_, name);
  local_.insert(local_.end(), data.begin(), data.end());

  put32(central_, 0x02014B50);
  put16(central_, 20);
  put16(central_, 10);
  put16(central_, flags);
  put16(central_, 0);
  put16(central_, 0);
  put16(central_, 0x0021);
  put32(central_, crc);
  put32(central_, size);
  put32(central_, size);
  put16(central_, nameLength);
  put16(central_, 0);  // extra
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, 0);  // external attributes
  put32(central_, offset);
  putBytes(central_, name);
  ++count_;
}

std::vector<std::uint8_t> Writer::finish() const {
  if (local_.size() + central_.size() > maxField) throw TooLarge();
  std::vector<std::uint8_t> out;
  out.reserve(local_.size() + central_.size() + 22);
  out.insert(out.end(), local_.begin(), local_.end());
  out.insert(out.end(), central_.begin(), central_.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(count_));
  put16(out, static_cast<std::uint32_t>(count_));
  put32(out, static_cast<std::uint32_t>(central_.size()));
  // The central directory starts right behind the entries, so the length of local_ is its offset.
  put32(out, static_cast<std::uint32_t>(local_.size()));
  put16(out, 0);
  return out;
}

std::vector<std::uint8_t> archive(const fs::path& folder, std::uint64_t limit) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) throw Unreadable("Can’t open “" + folder.string() + "”: " + ec.message());
  std::vector<std::string> names;
  collect(root, "", names);
  std::sort(names.begin(), names.end());  // char_traits<char> compares bytes as unsigned

  Writer writer;
  // EPUB wants this entry first and uncompressed, so it goes in ahead of the sorted names.
  writer.add("mimetype", std::span(reinterpret_cast<const std::uint8_t*>(mediaType.data()), mediaType.size()));
  for (const std::string& name : names) {
    // Counts the entry's overhead before reading: 30 bytes of local header, 46 of central header
    // and the name in both, so 86 for “a.txt”. The check below keeps limit - used from wrapping
    // around.
    const std::uint64_t used = writer.size() + 30 + 46 + 2 * name.size();
    if (used > limit) throw TooLarge();
    const std::vector<std::uint8_t> data = readFile(root / name, limit - used);
    writer.add(name, data);
  }
  // Also covers a folder without any kept file, where the loop never compared anything with the
  // limit.
  if (writer.size() > limit) throw TooLarge();
  return writer.finish();
}

}  // namespace vesk::import::EPUBFolder
