#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk::import {

// A file read safely and whole, with proof that it didn't change while it was read: the path
// and the open descriptor show the same device, inode, size and times before and after.
struct Capture {
  std::vector<std::uint8_t> data;
  std::string sha256;  // 64 lower-case hex digits of `data`
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

enum class CaptureProblem { missing, notRegular, empty, tooLarge, outsideFolder, unreadable, changed };

// The most one capture reads into memory: the largest book the engine prepares, 200 MiB
// (exactly that is accepted), so that nothing is kept that could never go to a reader.
inline constexpr std::int64_t captureLimit = 209'715'200;

struct CaptureOptions {
  // When set, the file's resolved path must lie inside this folder's resolved path.
  std::optional<std::filesystem::path> folder;
  bool refuseEmpty = true;
  std::int64_t limit = captureLimit;
  // Called before each 1 MiB piece is read, a large file from a slow disk taking seconds: what
  // it throws ends the capture and reaches the caller.
  std::function<void()> between{};
};

std::variant<Capture, CaptureProblem> capture(const std::filesystem::path& path, const CaptureOptions& options = {});

// The sentence a person reads for a refused file.
QString describe(CaptureProblem problem);

}  // namespace vesk::import
