#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace vesk::library {

// Writes `bytes` to a new file at `path` (never an existing one) with mode 0444 and makes it
// durable with fsync before closing. 0 on success, otherwise errno (EIO for a write that wrote
// nothing); the caller removes what is left.
int writeDurableExclusive(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// For tests of a disk that refuses writes (full, failing): while set, each write of a new file
// first asks `fault`, and fails with the errno it answers (0 lets the write through).
using WriteFault = std::function<int(const std::filesystem::path&)>;
void setWriteFault(WriteFault fault);
// The errno the set fault answers for `path`; 0 when none is set.
int writeFault(const std::filesystem::path& path);

// For tests of a file that can't be read as it is copied in (its drive went): while set, each
// read of an open file being copied into the store first asks `fault`, and fails with the errno
// it answers (0 lets the read through).
using ReadFault = std::function<int(int fd)>;
void setReadFault(ReadFault fault);
// The errno the set fault answers for a read of `fd`; 0 when none is set.
int readFault(int fd);

// Makes a completed move into `folder` durable. Failures are ignored: the data itself is synced.
void syncFolder(const std::filesystem::path& folder);

// Moves `from` to `to` only when nothing is at `to`; 0 on success, otherwise errno (EEXIST when
// something is there). Uses renameat2(RENAME_NOREPLACE), or link + unlink where the file system
// doesn't support it.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vesk::library
