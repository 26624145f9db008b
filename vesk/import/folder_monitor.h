#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::import {

// What the folder monitor sees of the disk: which files are book files of a monitored folder,
// how a folder is walked, and the identities that recognise a folder or a file again after a
// rename, a move or a remount. Stateless; touches no catalog row; safe on any thread.
struct FolderMonitor {
  // One book file as seen on disk.
  struct Seen {
    std::filesystem::path url;  // as enumerated or given, not resolved
    std::int64_t size = 0;
    QDateTime modifiedAt;
    QString resourceID;  // "<st_dev as signed 32-bit>:<st_ino>"
    bool operator==(const Seen&) const = default;
  };

  struct Enumeration {
    std::vector<Seen> seen;
    bool complete = true;  // false when some entry or the folder itself couldn't be read
  };

  // The book files of a folder (in name order), directly inside it or, with `recursive`, at
  // any depth, never inside hidden folders, unpacked EPUB folders or other volumes.
  static Enumeration enumerate(const std::filesystem::path& folder, bool recursive);

  // The file as a book file: a visible, plain (not linked) file with a book extension.
  static std::optional<Seen> seen(const std::filesystem::path& url);

  static QString resourceID(std::uint64_t device, std::uint64_t inode);

  // realpath, or the lexically normal path when that fails.
  static std::string canonicalPath(const std::filesystem::path& url);
  // The UUID of the file system holding `path`, when the system names one.
  static std::optional<QString> volumeUUID(const std::string& path);
  // "<volume UUID or st_dev>:<st_ino>" of a folder (links followed); none when it can't be read.
  static std::optional<QString> rootIdentity(const std::string& path);
  // Whether a folder on the way from the root to `relative` (itself included) is an unpacked EPUB.
  static bool isInsideUnpackedEPUB(const std::string& relative, const std::string& root);
  // `relative` equals one of `paths` or lies below one of them.
  static bool isUnder(const std::string& relative, const std::set<std::string>& paths);
};

}  // namespace vesk::import
