/*
 * Finds the book files under a folder, and recognises files and folders again after a rename.
 * Enumeration walks the tree and gives each accepted file a size, a time and an identity made of
 * device and inode, clearing a completeness flag when something couldn't be read. A bookmark keeps
 * a folder's path and identity as JSON; resolving it reads the path back, checks that a directory
 * is there and compares identities. Nothing is remembered between calls: each answer comes from
 * the file system at that moment.
 */
#include "vesk/import/folder_monitor.h"

#include "vesk/import/epub_folder.h"
#include "vesk/import/import_service.h"
#include "vesk/platform/volume_identity.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& path) {
  const std::string leaf = path.filename().string();
  return !leaf.empty() && leaf.front() == '.';
}

void walk(const fs::path& dir, bool recursive, dev_t device, FolderMonitor::Enumeration& out) {
  std::error_code ec;
  std::vector<fs::path> entries;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // Keeps an unreadable directory apart from an empty one: what was found elsewhere stays in the
    // result, but a file absent from it may still exist.
    out.complete = false;
    return;
  }
  // An iterator that reports an error becomes the end iterator, so a failure here ends the loop
  // and the entries read before it are still used.
  for (fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) out.complete = false;
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    if (hidden(entry)) continue;
    struct stat st {};
    // lstat doesn't follow links, so a link to a directory isn't descended into and can't make a
    // loop. An entry deleted since the listing fails here and marks the result incomplete.
    if (::lstat(entry.c_str(), &st) != 0) {
      out.complete = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Another volume mounted inside, or an unpacked EPUB, is not walked.
      if (recursive && st.st_dev == device && !EPUBFolder::isUnpacked(entry)) walk(entry, recursive, device, out);
    } else if (auto seen = FolderMonitor::seen(entry)) {
      out.seen.push_back(std::move(*seen));
    }
  }
}

}  // namespace

FolderMonitor::Enumeration FolderMonitor::enumerate(const fs::path& folder, bool recursive) {
  Enumeration out;
  struct stat st {};
  // stat, unlike the lstat used inside the walk, follows a link, so the folder itself may be one.
  // Its device becomes the one the walk must stay on.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {{}, false};
  walk(folder, recursive, st.st_dev, out);
  return out;
}

QString FolderMonitor::resourceID(std::uint64_t device, std::uint64_t inode) {
  // The device is printed as a signed 32-bit number: device 2049 and inode 7 give "2049:7".
  return QString::number(static_cast<std::int32_t>(device)) + QLatin1Char(':') + QString::number(inode);
}

std::optional<FolderMonitor::Seen> FolderMonitor::seen(const fs::path& url) {
  if (!ImportService::formatOf(url) || hidden(url)) return std::nullopt;
  struct stat st {};
  if (::lstat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Seen seen;
  seen.url = url;
  seen.size = st.st_size;
  seen.modifiedAt = QDateTime::fromMSecsSinceEpoch(
      static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
  seen.resourceID = resourceID(st.st_dev, st.st_ino);
  return seen;
}

std::string FolderMonitor::canonicalPath(const fs::path& url) {
  char resolved[PATH_MAX];
  if (::realpath(url.c_str(), resolved)) return resolved;
  // realpath fails for a path that doesn't exist; then dots are removed from the text alone and
  // links stay unresolved.
  return url.lexically_normal().string();
}

std::optional<QString> FolderMonitor::volumeUUID(const std::string& path) { return vesk::volumeUUID(path); }

std::optional<QString> FolderMonitor::rootIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Without a volume UUID the device number stands in, so the identity still has two parts.
  const QString volume = volumeUUID(path).value_or(QString::number(st.st_dev));
  return volume + QLatin1Char(':') + QString::number(st.st_ino);
}

bool FolderMonitor::isInsideUnpackedEPUB(const std::string& relative, const std::string& root) {
  fs::path at = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    // Tests each prefix in turn, the last component included: "a/b" tries root/a, then root/a/b.
    // The root itself isn't tested, and empty components are skipped.
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    if (slash > start) {
      at /= relative.substr(start, slash - start);
      if (EPUBFolder::isUnpacked(at)) return true;
    }
    start = slash + 1;
  }
  return false;
}

bool FolderMonitor::isUnder(const std::string& relative, const std::set<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
    // The slash after the prefix matters: "Sub" covers "Sub/a.epub" but not "Subway.epub".
    return relative == p || (relative.size() > p.size() && relative.starts_with(p) && relative[p.size()] == '/');
  });
}

QByteArray FolderMonitor::bookmark(const std::string& canonical) {
  QJsonObject object{{QStringLiteral("path"), QString::fromStdString(canonical)}};
  if (auto identity = rootIdentity(canonical)) object.insert(QStringLiteral("identity"), *identity);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<fs::path> FolderMonitor::locate(const QByteArray& bookmark) {
  const QString path = QJsonDocument::fromJson(bookmark).object().value(QStringLiteral("path")).toString();
  // Bytes that aren't JSON, or hold no path, end up as an empty string here. A relative path is
  // refused, as it would depend on the working directory.
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) return std::nullopt;
  const fs::path folder = path.toStdString();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

bool FolderMonitor::keepsIdentity(const QByteArray& bookmark) {
  return QJsonDocument::fromJson(bookmark).object().value(QStringLiteral("identity")).isString();
}

bool FolderMonitor::hasIdentity(const QByteArray& bookmark, const std::string& path) {
  const QJsonValue identity = QJsonDocument::fromJson(bookmark).object().value(QStringLiteral("identity"));
  // If the path can't be read, rootIdentity gives nullopt, which equals no string, so the answer
  // is false.
  return identity.isString() && rootIdentity(path) == identity.toString();
}

std::optional<fs::path> FolderMonitor::resolve(const QByteArray& bookmark) {
  auto folder = locate(bookmark);
  if (!folder) return std::nullopt;
  // An empty mount point left by a drive that went, or a folder made anew at the path, is
  // another folder: its identity tells.
  if (keepsIdentity(bookmark) && !hasIdentity(bookmark, folder->string())) return std::nullopt;
  return folder;
}

}  // namespace vesk::import
