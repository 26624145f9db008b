#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace vesk::library {

// Writes `bytes` to a new file at `path` (never an existing one) with mode 0444 and makes it
// durable with fsync before closing. False on any failure; the caller removes what is left.
bool writeDurableExclusive(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Makes a completed move into `folder` durable. Failures are ignored: the data itself is synced.
void syncFolder(const std::filesystem::path& folder);

// Moves `from` to `to` only when nothing is at `to`; 0 on success, otherwise errno (EEXIST when
// something is there). Uses renameat2(RENAME_NOREPLACE), or link + unlink where the file system
// doesn't support it.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vesk::library
