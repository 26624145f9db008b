/*
 * Gets stored originals out of a library in two ways: as copies in a folder the caller names, or
 * as files with a telling extension in the store's incoming folder. Both go file by file and pass
 * over one that fails, so the answer covers only what worked.
 */
#include "vesk/shell/recovery_files.h"

#include <QDir>
#include <QFile>

namespace vesk::shell {

int saveOriginals(const QString& libraryRoot, const QString& destination) {
  const QDir originals(libraryRoot + QStringLiteral("/originals"));
  const QDir target(destination);
  int copied = 0;
  for (const QString& name : originals.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    // QFile::copy refuses to replace a file: a second save into one folder copies nothing.
    if (QFile::copy(originals.filePath(name), target.filePath(name + QStringLiteral(".original")))) ++copied;
  }
  return copied;
}

std::vector<std::filesystem::path> originalsToImport(const library::ObjectStore& objects,
                                                     const std::vector<QString>& sha256s) {
  namespace fs = std::filesystem;
  const fs::path incoming = objects.root() / "incoming";
  std::vector<fs::path> files;
  for (const QString& sha : sha256s) {
    fs::path original;
    try {
      original = objects.url(library::ObjectStore::Kind::originals, sha.toStdString());
    } catch (const library::ObjectStore::Problem&) {
      continue;
    }
    QFile file(QString::fromStdString(original.string()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray head = file.read(1024);
    const QByteArray lower = head.toLower();
    // The first test that fits wins: a file with a zip signature counts as epub, and one with no
    // html marker in its first 1024 bytes, even an empty one, as md.
    const char* extension = head.startsWith("PK\x03\x04")                              ? "epub"
                            : lower.contains("<html") || lower.contains("<!doctype html") ? "html"
                                                                                           : "md";
    const fs::path link = incoming / (sha.left(16).toStdString() + '.' + extension);
    std::error_code error;
    // A hard link can't be made over an existing name, so one left by an earlier call goes first.
    // Where linking fails, as across file systems, the bytes are copied.
    fs::remove(link, error);
    fs::create_hard_link(original, link, error);
    if (error && !fs::copy_file(original, link, error)) continue;
    files.push_back(link);
  }
  return files;
}

}  // namespace vesk::shell
