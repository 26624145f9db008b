#include "vesk/core/whole_file.h"

#include <QFile>

#include <algorithm>

namespace vesk {

std::optional<QByteArray> readWholeFile(const QString& path, const std::function<void()>& between, QString* error) {
  QFile file(path);
  const auto failed = [&]() -> std::optional<QByteArray> {
    if (error) *error = file.errorString();
    return std::nullopt;
  };
  if (!file.open(QIODevice::ReadOnly)) return failed();
  QByteArray bytes;
  // Room for the piece that finds the end, so that the last read doesn't move the whole; a
  // file that grows while it is read is read to its end, as a read of it whole would be.
  bytes.reserve(qsizetype(std::max<qint64>(file.size(), 0) + whole_file::piece));
  for (;;) {
    if (between) between();
    const qsizetype at = bytes.size();
    bytes.resize(at + qsizetype(whole_file::piece));
    const qint64 n = file.read(bytes.data() + at, whole_file::piece);
    if (n < 0) return failed();
    bytes.resize(at + qsizetype(n));
    if (n == 0) return bytes;
  }
}

}  // namespace vesk
