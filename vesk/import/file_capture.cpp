#include "vesk/import/file_capture.h"

#include "base/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

std::variant<Capture, CaptureProblem> capture(const fs::path& path, const CaptureOptions& options) {
  struct stat first {};
  if (::lstat(path.c_str(), &first) != 0) return CaptureProblem::missing;
  if (!S_ISREG(first.st_mode)) return CaptureProblem::notRegular;
  if (options.refuseEmpty && first.st_size < 1) return CaptureProblem::empty;
  if (first.st_size > options.limit) return CaptureProblem::tooLarge;

  if (options.folder) {
    std::error_code ec;
    const fs::path folder = fs::canonical(*options.folder, ec);
    if (ec) return CaptureProblem::outsideFolder;
    const fs::path file = fs::canonical(path, ec);
    if (ec) return CaptureProblem::missing;
    if (!withSlash(file.string()).starts_with(withSlash(folder.string())) || file == folder)
      return CaptureProblem::outsideFolder;
  }

  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? CaptureProblem::notRegular : CaptureProblem::unreadable;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return CaptureProblem::unreadable;
  if (!sameFile(first, opened)) return CaptureProblem::changed;

  // One spare byte: a file that grew fills it, one that shrank ends early. The bytes are made
  // room for, read and hashed a piece at a time: for a large book each of those takes a second
  // or more, and a stop is heard between the pieces.
  constexpr std::size_t piece = 1 << 20;
  const std::size_t room = static_cast<std::size_t>(opened.st_size) + 1;
  std::vector<std::uint8_t> data;
  data.reserve(room);
  Sha256 hash;
  while (data.size() < room) {
    if (options.between) options.between();
    const std::size_t filled = data.size();
    data.resize(std::min(room, filled + piece));
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    data.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CaptureProblem::unreadable;
    if (n == 0) break;
    hash.update(std::span(data.data() + filled, static_cast<std::size_t>(n)));
  }
  if (data.size() != static_cast<std::size_t>(opened.st_size)) return CaptureProblem::changed;

  struct stat after {};
  if (::fstat(fd, &after) != 0 || !sameFile(opened, after)) return CaptureProblem::changed;
  struct stat again {};
  if (::lstat(path.c_str(), &again) != 0 || !sameFile(opened, again)) return CaptureProblem::changed;

  Capture result;
  result.sha256 = hash.finishHex();
  result.data = std::move(data);
  result.size = opened.st_size;
  result.modifiedNs = static_cast<std::int64_t>(again.st_mtim.tv_sec) * 1'000'000'000 + again.st_mtim.tv_nsec;
  result.device = opened.st_dev;
  result.inode = opened.st_ino;
  return result;
}

QString describe(CaptureProblem problem) {
  switch (problem) {
    case CaptureProblem::missing: return QStringLiteral("The file is no longer there.");
    case CaptureProblem::notRegular: return QStringLiteral("It isn’t a plain file.");
    case CaptureProblem::empty: return QStringLiteral("The file is empty.");
    case CaptureProblem::tooLarge: return QStringLiteral("The file is larger than 200 MB, too large for a book.");
    case CaptureProblem::outsideFolder: return QStringLiteral("The file lies outside its folder.");
    case CaptureProblem::unreadable: return QStringLiteral("The file can’t be read.");
    case CaptureProblem::changed: return QStringLiteral("The file changed while it was read.");
  }
  return {};
}

}  // namespace vesk::import
