#pragma once

#include <QtGlobal>

#include <chrono>
#include <filesystem>
#include <optional>

namespace vesk::library {

// What a file's attributes say of it without reading it: its size and the times its bytes and
// its status last changed. A finding about an original's bytes holds only while these stay as
// they were when it was read: a file put back, or still being copied in, has other ones.
struct FileLook {
  qint64 size = -1;
  qint64 changedNs = 0;  // modification time
  qint64 statusNs = 0;   // status change time: moved by every write, never set back
  bool operator==(const FileLook&) const = default;
};

// How long a file shorter than its original must stay as it is before it is taken for what it
// is: a copy that pauses (a network share, a file manager waiting on a question) is not damaged.
inline constexpr std::chrono::minutes incompleteTime{10};

// Whether `look`'s status last changed `incompleteTime` or more before `nowMs` (ms since the
// epoch): a status time can't be set back, so the file has stood as it is since.
bool stillForLong(const FileLook& look, qint64 nowMs);

// None when the file can't be looked at (errno says why).
std::optional<FileLook> lookAtFile(const std::filesystem::path& path);

// What one read of an original's file tells, from whether its bytes matched its fingerprint and
// how the file looked before and after the read.
enum class ReadFinding {
  whole,       // it matches
  changed,     // of full length, still while read, and it doesn't match
  incomplete,  // shorter than the original, still while read: it may still be being copied
  moving,      // its size or times moved while it was read: the read tells nothing
};
ReadFinding judgeRead(bool matched, const std::optional<FileLook>& before, const std::optional<FileLook>& after,
                      qint64 originalSize);

}  // namespace vesk::library
