#pragma once

#include <QString>

#include <optional>
#include <string>

namespace vesk {

// The UUID of the file system holding `path`, as udev names it under /dev/disk/by-uuid; none
// when the file system has none (or isn't on a block device).
std::optional<QString> volumeUUID(const std::string& path);
// The label of the file system holding `path` (/dev/disk/by-label); none without one.
std::optional<QString> volumeLabel(const std::string& path);

}  // namespace vesk
