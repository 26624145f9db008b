#include "vesk/library/file_look.h"

#include <sys/stat.h>

namespace vesk::library {

namespace {

qint64 nanosecondsOfTime(const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileLook> lookAtFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileLook{qint64(info.st_size), nanosecondsOfTime(info.st_mtim), nanosecondsOfTime(info.st_ctim)};
}

bool stillForLong(const FileLook& look, qint64 nowMs) {
  return nowMs - look.statusNs / 1'000'000 >= std::chrono::duration_cast<std::chrono::milliseconds>(incompleteTime).count();
}

ReadFinding judgeRead(bool matched, const std::optional<FileLook>& before, const std::optional<FileLook>& after,
                      qint64 originalSize) {
  // Bytes that match are the original's, however the file moved around them.
  if (matched) return ReadFinding::whole;
  if (!before || !after || *before != *after) return ReadFinding::moving;
  // A short file is not one changed on this disk: a copy of it may be on its way in.
  if (after->size < originalSize) return ReadFinding::incomplete;
  return ReadFinding::changed;
}

}  // namespace vesk::library
