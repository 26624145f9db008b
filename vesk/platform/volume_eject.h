#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Unmounts the file system on block device `device` (a path such as "/dev/sdb1") through
// UDisks2, then ejects its drive, or powers it off when it can't be ejected. Runs away from the
// calling thread; `done` gets the failure's message, or none, back on the main thread.
void unmountAndEject(const QString& device, std::function<void(std::optional<QString> failure)> done);

}  // namespace vesk
