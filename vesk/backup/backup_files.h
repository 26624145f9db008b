#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace vesk::backup {

// A failure of this subsystem outside the catalog and the object store, worded
// for the person: "<what> (<reason>)" without a final full stop, since callers
// put it inside their own sentence.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
  QString description() const { return QString::fromUtf8(what()); }

  // "<action> “<name>” (<strerror>)".
  static Failure fromErrno(const QString& action, const QString& path, int errnoValue);
};

// Writes `bytes` to a temporary file beside `path`, syncs it, renames it over
// `path` and syncs the folder. Throws Failure.
void writeAtomically(const QString& path, std::span<const char> bytes);
void writeAtomically(const QString& path, const std::string& bytes);

// fsync of a file or folder; throws Failure.
void syncPath(const QString& path);

// Creates the folder and any missing parents; throws Failure.
void makeFolders(const QString& path);

// The size from the file's attributes; 0 when they can't be read.
std::int64_t fileSize(const QString& path);

}  // namespace vesk::backup
