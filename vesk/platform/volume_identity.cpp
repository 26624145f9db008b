#include "vesk/platform/volume_identity.h"

#include <sys/stat.h>

#include <filesystem>

namespace vesk {

namespace {

namespace fs = std::filesystem;

// The name of the link in `folder` that points at the block device holding `path`.
std::optional<std::string> linkTo(const char* folder, const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat device {};
    if (::stat(it->path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) && device.st_rdev == target.st_dev)
      return it->path().filename().string();
  }
  return std::nullopt;
}

// udev writes unsafe characters of a label as \xHH.
QString decoded(const std::string& name) {
  QByteArray out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      bool ok = false;
      const int code = QByteArray::fromStdString(name.substr(i + 2, 2)).toInt(&ok, 16);
      if (ok) {
        out.append(char(code));
        i += 3;
        continue;
      }
    }
    out.append(name[i]);
  }
  return QString::fromUtf8(out);
}

}  // namespace

std::optional<QString> volumeUUID(const std::string& path) {
  const auto name = linkTo("/dev/disk/by-uuid", path);
  return name ? std::optional(QString::fromStdString(*name)) : std::nullopt;
}

std::optional<QString> volumeLabel(const std::string& path) {
  const auto name = linkTo("/dev/disk/by-label", path);
  return name ? std::optional(decoded(*name)) : std::nullopt;
}

}  // namespace vesk
