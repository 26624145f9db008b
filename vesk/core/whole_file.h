#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Reads the file at `path` whole, in pieces of `whole_file::piece` bytes: a large file from a
// slow disk takes seconds, and `between` is called before each piece, so that what it throws
// ends the read there and reaches the caller. None when the file can't be opened or read, with
// the system's words in `error` when given.
std::optional<QByteArray> readWholeFile(const QString& path, const std::function<void()>& between,
                                        QString* error = nullptr);

namespace whole_file {
inline constexpr qint64 piece = qint64(1) << 20;
}

}  // namespace vesk
