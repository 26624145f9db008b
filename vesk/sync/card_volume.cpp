/*
 * Keeps the book packs and the two-slot catalog on a mounted memory card so that an interrupted
 * sync leaves a library the reader can still use. Packs go in first, each through a staging file
 * that is synced, read back and renamed into the books folder; then the catalog naming them is
 * written to the slot not in force, and only after it reads back are unneeded packs deleted. What
 * is on the card is read from disk on each call rather than remembered between calls. A fault hook
 * is consulted before many of the disk steps, so a test can make one fail or end the run there.
 */
#include "vesk/sync/card_volume.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

namespace vesk::sync {
namespace {

constexpr const char* kCardFolder = "vesk";
constexpr const char* kBooksFolder = "books";
constexpr const char* kStagingFolder = "staging";
// O_NOFOLLOW refuses a link only at the last part of a path, which is why names on the card are
// opened one level at a time.
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;

// The default argument reads errno at the call, so call this straight after the failed system
// call, before anything else can overwrite it.
[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Taking the other descriptor's number before closing our own keeps even a self-move from
    // closing the file.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Hands the number over without closing it, for a caller that closes it and needs close's
  // result.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A write may take only part of the bytes, so the loop goes on with the rest: if 600 of 1000 are
// taken, the next call offers 400. An interrupted call is repeated, and a write of zero bytes
// counts as failure so the loop can't spin. An empty span succeeds at once.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads up to `limit` bytes; none on a read error.
std::optional<std::vector<std::uint8_t>> readAtMost(int fd, std::size_t limit) {
  std::vector<std::uint8_t> bytes(limit);
  std::size_t have = 0;
  while (have < limit) {
    const ssize_t got = ::read(fd, bytes.data() + have, limit - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // The file may end before the limit, so the result's size tells the caller how much there was.
  bytes.resize(have);
  return bytes;
}

// Hashes from the descriptor's current position to the end of the file, so it needs one nothing
// has read from yet. A read error throws with `name` as its text.
std::string hashDescriptor(int fd, const std::string& name) {
  Sha256 hash;
  std::vector<std::uint8_t> buffer(CardVolume::chunkSize);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throwErrno(name);
    if (got == 0) break;
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  return hash.finishHex();
}

// A cheap header check, not proof of a whole pack: at least 64 bytes, "VESK" first, then a
// little-endian 16-bit 3 or 4, so bytes 03 00 or 04 00 at offset 4. It reads from the current
// position and moves it, so pass a freshly opened descriptor.
bool startsLikePack(int fd) {
  const auto head = readAtMost(fd, 64);
  return head && head->size() == 64 && std::equal(head->begin(), head->begin() + 4, "VESK") &&
         (loadLE16(head->data() + 4) == 3 || loadLE16(head->data() + 4) == 4);
}

void fullSync(int fd) {
  // Linux has no stronger request than fsync: it already flushes the device's cache.
  ::fsync(fd);
}

bool isReaderBookId(std::string_view text) { return isLowerHex(text, 16); }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// A folder on the card opened without following links; every name inside is resolved against
// it, so a link swapped in for a folder is never passed through.
class CardVolume::Folder {
 public:
  Folder() = default;
  explicit Folder(Descriptor fd) : fd_(std::move(fd)) {}

  explicit operator bool() const { return bool(fd_); }
  int fd() const { return fd_.get(); }

  Folder sub(const char* name) const {
    if (!fd_) return {};
    // When the open fails, the result is an empty Folder whose lookups find nothing, so callers
    // can chain sub() and test once at the end.
    return Folder(Descriptor(::openat(fd(), name, O_RDONLY | O_DIRECTORY | kNoFollow)));
  }
  // Creates the folder when missing; throws when it can't be made or opened as a folder.
  Folder makeSub(const char* name) const {
    if (!fd_) throwErrno(name, ENOENT);
    // EEXIST is accepted because the folder is usually there already; it may also mean a file or
    // link holds the name, which the open below then refuses.
    if (::mkdirat(fd(), name, 0755) != 0 && errno != EEXIST) throwErrno(name);
    Folder folder = sub(name);
    if (!folder) throwErrno(name);
    return folder;
  }

  // Regular files only; a link, folder or device at the name gives none.
  std::optional<struct stat> statFile(const std::string& name) const {
    struct stat info {};
    if (!fd_ || ::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    return info;
  }
  Descriptor openFile(const std::string& name) const {
    if (!fd_) return Descriptor();
    // O_NONBLOCK keeps the open from hanging on a named pipe; the fstat below then turns away
    // whatever isn't a regular file.
    Descriptor file(::openat(fd(), name.c_str(), O_RDONLY | O_NONBLOCK | kNoFollow));
    struct stat info {};
    if (file && (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))) return Descriptor();
    return file;
  }
  // Deletes a regular file; true when it is gone or never was.
  bool removeFile(const std::string& name) const {
    if (!fd_) return true;
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    return ::unlinkat(fd(), name.c_str(), 0) == 0 || errno == ENOENT;
  }
  // Names not beginning with "."; an unreadable folder lists nothing.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    if (!fd_) return result;
    // closedir closes the descriptor it was given, so the listing gets its own. Opening "." anew
    // rather than duplicating also gives it its own read position, so each listing starts at the
    // beginning.
    const int copy = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
      if (copy >= 0) ::close(copy);
      return result;
    }
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') result.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return result;
  }
  void sync() const {
    if (fd_) fullSync(fd());
  }

 private:
  Descriptor fd_;
};

CardVolume::Failure::Failure(Kind kind, std::string subject, std::string reason)
    : kind_(kind), subject_(std::move(subject)) {
  // Uses subject_ because the parameter has already been moved from. For a removal the reason is
  // the whole description; for a write it is an optional ending, as in "couldn’t write the new
  // catalog to the card, as a book it names is missing".
  switch (kind) {
    case Kind::write:
      description_ = "couldn\u2019t write " + subject_ + " to the card" + (reason.empty() ? "" : ", as " + reason);
      break;
    case Kind::readBack: description_ = subject_ + " didn\u2019t read back as written"; break;
    case Kind::removal: description_ = std::move(reason); break;
  }
}

CardVolume::CardVolume(std::filesystem::path root) : root_(std::move(root)) {}

// Callers test this before the real call, so a false result skips the call and takes the same path
// as its failure. Setting EIO gives those that throw from errno a fitting error.
bool CardVolume::proceed(std::string_view call) const {
  if (!fault_) return true;
  switch (fault_(call)) {
    case FaultAction::proceed: return true;
    case FaultAction::fail: errno = EIO; return false;
    case FaultAction::die: throw SimulatedDeath();
  }
  return true;
}

CardVolume::Folder CardVolume::cardFolder() const {
  // The root itself may be reached through a link, unlike the folders inside it.
  Folder volume(Descriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  return volume.sub(kCardFolder);
}

// The name carries the start of the content hash, so two editions of a book can lie side by side
// while the catalog switches. A 16-digit id gives 16 + 1 + 16 + 5 = 38 characters. prune() takes
// these names apart again, so the two must agree.
std::string CardVolume::catalogueName(const std::string& id, const std::string& hash) {
  return id + "." + hash.substr(0, 16) + ".pack";
}

CardVolume::Capacity CardVolume::capacity() const {
  if (capacity_) return capacity_(root_);
  struct statvfs info {};
  if (::statvfs(root_.c_str(), &info) != 0) return {};
  // The cap keeps a huge count from turning negative in the signed result. Both counts are in
  // units of f_frsize: 1000 blocks of 4096 bytes give 4,096,000.
  const auto clamp = [](unsigned long long value) {
    return static_cast<std::int64_t>(std::min<unsigned long long>(value, INT64_MAX));
  };
  return {clamp(static_cast<unsigned long long>(info.f_bavail) * info.f_frsize),
          clamp(static_cast<unsigned long long>(info.f_blocks) * info.f_frsize)};
}

bool CardVolume::hasIndex() const {
  const Folder card = cardFolder();
  struct stat info {};
  return card && ::fstatat(card.fd(), "index", &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode) &&
         !S_ISLNK(info.st_mode);
}

std::optional<CardCatalog> CardVolume::readCatalog() const {
  const Folder card = cardFolder();
  std::optional<CardCatalog> inForce;
  for (const auto slot : {CardCatalog::Slot::a, CardCatalog::Slot::b}) {
    const Descriptor file = card.openFile(slot == CardCatalog::Slot::a ? "catalog.a" : "catalog.b");
    // A slot that can't be opened, read or parsed is passed over, so damage to one leaves the
    // other in force.
    if (!file || !proceed("read catalog")) continue;
    // One byte past the longest valid catalog is enough to know a file is too long.
    const auto bytes = readAtMost(file.get(), CardCatalog::maxFileSize + 1);
    if (!bytes) continue;
    auto catalog = CardCatalog::parse(*bytes, slot);
    // The higher generation wins: with 7 in slot a and 8 in slot b, b is in force, and if b is
    // damaged, a's 7 is. On a tie slot a stays.
    if (catalog && (!inForce || catalog->generation > inForce->generation)) inForce = std::move(catalog);
  }
  return inForce;
}

CardVolume::Inventory CardVolume::inventory() const {
  Inventory result{readCatalog(), {}};
  const Folder books = cardFolder().sub(kBooksFolder);
  std::set<std::string> listed;
  if (result.catalog) {
    for (const auto& entry : result.catalog->entries) {
      const std::string id = entry.id.toStdString();
      const auto info = books.statFile(catalogueName(id, entry.hash.toStdString()));
      // A book the catalog names is listed even when its pack is missing or has another size; only
      // the size is compared here, since hashing every pack would be slow.
      result.books.push_back({entry.id, entry.size, entry.hash, true,
                              info && static_cast<std::uint64_t>(info->st_size) == entry.size, false, false});
      listed.insert(id);
    }
  }
  auto names = books.names();
  // Folder order is arbitrary; sorting gives the hand copies a steady order after the catalog's
  // books.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (!endsWith(name, ".pack")) continue;
    const std::string id = name.substr(0, name.size() - 5);
    // Hand copies are named by the bare id. A catalogued name has a dot and hash after the id and
    // fails the first test; an id the catalog already listed fails the second.
    if (!isReaderBookId(id) || !listed.insert(id).second) continue;
    const Descriptor file = books.openFile(name);
    struct stat info {};
    std::uint32_t size = 0;
    if (file && ::fstat(file.get(), &info) == 0) {
      // The size field holds 32 bits, so a larger file is shown as 4294967295 rather than wrapping
      // to a small number.
      size = static_cast<std::uint32_t>(std::clamp<off_t>(info.st_size, 0, UINT32_MAX));
    }
    const bool pack = file && startsLikePack(file.get());
    result.books.push_back({QString::fromStdString(id), size, QString(), false, true, true, !pack});
  }
  return result;
}

// `hash` must be the pack's SHA-256 in hex: the bytes in memory aren't checked against it, but the
// copy read back is, so a wrong hash ends in a read-back failure. Progress counts across the whole
// transfer: after 3000 bytes of earlier packs, a finished 2000-byte pack reports 5000.
void CardVolume::writePack(std::span<const std::uint8_t> pack, const std::string& id, const std::string& hash,
                           std::uint64_t sentBefore, const Progress& progress,
                           const preparation::CancelToken& cancel) const {
  const std::string target = catalogueName(id, hash);
  const auto report = [&](std::uint64_t sent) {
    if (progress) progress(sentBefore + sent);
  };

  if (const auto existing = cardFolder().sub(kBooksFolder).openFile(target)) {
    struct stat info {};
    if (::fstat(existing.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == pack.size()) {
      try {
        // The name holds only part of the hash, so the whole file is hashed before the copy is
        // skipped; the equal size, checked first, spares that work for a cut-off file.
        if (hashDescriptor(existing.get(), target) == hash) {
          report(pack.size());
          return;
        }
      } catch (const std::system_error&) {
        // Unreadable: write it again.
      }
    }
  }

  Folder volume(Descriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!proceed("make folders")) throwErrno(kBooksFolder);
  const Folder card = volume.makeSub(kCardFolder);
  const Folder books = card.makeSub(kBooksFolder);
  const Folder staging = card.makeSub(kStagingFolder);

  const std::string part = hash.substr(0, 16) + ".part";
  // A part left by a run that died would make the O_EXCL create below fail.
  staging.removeFile(part);
  Descriptor file;
  if (proceed("create staging file")) {
    file.reset(::openat(staging.fd(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow, 0644));
  }
  if (!file) throw Failure::write(target);

  try {
    std::size_t written = 0;
    while (written < pack.size()) {
      // Checked before each chunk but not after the last, so a cancel arriving then no longer
      // stops this pack.
      cancel.check();
      const auto chunk = pack.subspan(written, std::min(chunkSize, pack.size() - written));
      if (!proceed("write pack") || !writeAll(file.get(), chunk)) throw Failure::write(target);
      written += chunk.size();
      // A pack of 3 MiB and 1000 bytes reports 1, 2 and 3 MiB and then its full size. An exception
      // thrown by the callback ends the copy through the cleanup below.
      report(written);
    }
    if (!proceed("sync pack") || ::fsync(file.get()) != 0) throw Failure::write(target);
    // Closing can report a write error too, so its result counts. release() gives up the number
    // first, so the destructor doesn't close it again.
    if (::close(file.release()) != 0) throw Failure::write(target);
  } catch (const SimulatedDeath&) {
    // A simulated death leaves the part file where a real one would, so this handler must come
    // before the one that tidies up.
    throw;
  } catch (...) {
    file.reset();
    staging.removeFile(part);
    throw;
  }

  bool readsBack = false;
  // Opened anew for reading, since the writing descriptor was write-only and is closed. A read
  // error counts as a mismatch.
  if (const auto copy = staging.openFile(part); copy && proceed("read back pack")) {
    struct stat info {};
    try {
      readsBack = ::fstat(copy.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == pack.size() &&
                  hashDescriptor(copy.get(), part) == hash;
    } catch (const std::system_error&) {
      readsBack = false;
    }
  }
  if (!readsBack) {
    staging.removeFile(part);
    throw Failure::readBack("A copy of a book");
  }

  // One rename replaces a same-named copy whose bytes differ: the name is never missing.
  if (!proceed("rename pack") || ::renameat(staging.fd(), part.c_str(), books.fd(), target.c_str()) != 0) {
    throw Failure::write(target);
  }
  // Flushes the folder so that the new name is on the card before a catalog that relies on it.
  books.sync();
}

// `current` must be the catalog in force, because its slot decides which file is overwritten, and
// `generation` must be higher than its own, or the read-back below still finds the old one and
// fails.
void CardVolume::writeCatalog(std::uint32_t generation, const std::vector<CatalogEntry>& entries,
                              const std::optional<CardCatalog>& current) const {
  const Folder card = cardFolder();
  const Folder books = card.sub(kBooksFolder);
  // Runs before a slot is touched, so a missing pack leaves both catalogs as they were.
  for (const auto& entry : entries) {
    const auto info = books.statFile(catalogueName(entry.id.toStdString(), entry.hash.toStdString()));
    if (!info || static_cast<std::uint64_t>(info->st_size) != entry.size) {
      throw Failure::write("the new catalog", "a book it names is missing");
    }
  }

  CardCatalog next;
  next.generation = generation;
  // With slot a in force the new catalog goes to b, and otherwise to a, also when the card has
  // none yet.
  next.slot = current && current->slot == CardCatalog::Slot::a ? CardCatalog::Slot::b : CardCatalog::Slot::a;
  next.entries = entries;
  const auto bytes = next.encode();

  const char* name = next.slot == CardCatalog::Slot::a ? "catalog.a" : "catalog.b";
  Descriptor file;
  if (card && proceed("open catalog")) {
    // Truncating destroys this slot's old content at once; the library survives a stop here
    // because the catalog in force is in the other file.
    file.reset(::openat(card.fd(), name, O_WRONLY | O_CREAT | O_TRUNC | kNoFollow, 0644));
  }
  if (!file) throw Failure::write("the new catalog");
  if (!proceed("write catalog") || !writeAll(file.get(), bytes) || !proceed("sync catalog") ||
      ::fsync(file.get()) != 0) {
    throw Failure::write("the new catalog");
  }
  file.reset();
  card.sync();

  // Reads as a later sync would, choosing between both slots, so this proves the new catalog has
  // taken effect and not just that its bytes arrived.
  const auto written = readCatalog();
  const auto asSet = [](const std::vector<CatalogEntry>& list) { return std::set(list.begin(), list.end()); };
  // Order doesn't matter, hence the sets; the count is compared too because a set would make a
  // doubled entry equal to a single one.
  if (!written || written->generation != generation || written->entries.size() != entries.size() ||
      asSet(written->entries) != asSet(entries)) {
    throw Failure::readBack("The new catalog");
  }
  // Must stay last: until the switch is proved, the old catalog may still be in force and need the
  // packs this deletes.
  prune(card, entries);
}

void CardVolume::prune(const Folder& card, const std::vector<CatalogEntry>& keep) const {
  std::map<std::string, const CatalogEntry*> named;
  for (const auto& entry : keep) named.emplace(entry.id.toStdString(), &entry);

  const Folder books = card.sub(kBooksFolder);
  for (const auto& name : books.names()) {
    if (!endsWith(name, ".pack")) continue;
    const std::string stem = name.substr(0, name.size() - 5);
    bool remove = false;
    if (isReaderBookId(stem)) {
      // A hand copy of a book the catalog doesn't name stays.
      remove = named.contains(stem);  // its catalogued copy replaces the hand copy
    } else if (const auto dot = stem.find('.'); dot != std::string::npos) {
      const std::string id = stem.substr(0, dot), tail = stem.substr(dot + 1);
      // Packs whose names don't follow our pattern are left alone.
      if (!isReaderBookId(id) || !isLowerHex(tail, 16)) continue;
      const auto it = named.find(id);
      // If the catalog names a book with a hash beginning 1111, its file with 2222 goes and the
      // one with 1111 stays; a book no longer named loses every such file.
      remove = it == named.end() || catalogueName(id, it->second->hash.toStdString()) != name;
    }
    if (remove && proceed("prune book")) books.removeFile(name);
  }
  const Folder staging = card.sub(kStagingFolder);
  for (const auto& name : staging.names()) {
    // Results are ignored here and for the books: the switch is already done, and a leftover is
    // tried again at the next prune.
    if (proceed("prune staging")) staging.removeFile(name);
  }
  books.sync();
}

void CardVolume::removeHandCopy(const DeviceBook& book) const {
  // The caller's entry may be out of date, so the catalog is read again: a book it has come to
  // name since is refused.
  const auto inForce = readCatalog();
  const bool named = inForce && std::any_of(inForce->entries.begin(), inForce->entries.end(),
                                            [&](const CatalogEntry& entry) { return entry.id == book.id; });
  if (!book.handCopy || book.committed || !isReaderBookId(book.id.toStdString()) || named) {
    throw Failure::removal("it is no longer a hand copy");
  }
  const Folder books = cardFolder().sub(kBooksFolder);
  const std::string name = book.id.toStdString() + ".pack";
  struct stat info {};
  if (!books || ::fstatat(books.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // A books folder that can't be opened is treated like a missing copy.
    if (errno == ENOENT || !books) return;  // already gone
    throwErrno(name);
  }
  // The size is the only sign checked that this is still the file the caller was shown.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != book.size) {
    throw Failure::removal("the copy has changed since the card was read");
  }
  // Unlinks directly instead of through removeFile(), which gives only true or false, so that
  // errno reaches the thrown error.
  if (!proceed("remove hand copy") || ::unlinkat(books.fd(), name.c_str(), 0) != 0) throwErrno(name);
  books.sync();
}

bool CardVolume::isPackFile(const std::filesystem::path& file) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | kNoFollow));
  struct stat info {};
  return fd && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && startsLikePack(fd.get());
}

// Throws when the file can't be opened or read; a folder opens but fails at the first read.
std::string CardVolume::sha256(const std::filesystem::path& file) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | kNoFollow));
  if (!fd) throwErrno(file.string());
  return hashDescriptor(fd.get(), file.string());
}

}  // namespace vesk::sync
