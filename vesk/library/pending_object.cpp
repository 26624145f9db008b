/*
 * Makes, removes and lists empty files whose names alone carry an object's kind and hash. The
 * constructor builds the name and notes() takes it apart again, so the two must change together.
 * storeNoted() notes first and stores second.
 */
#include "vesk/library/pending_object.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::library {

// A note is named "<kind>-<sha256>-<uuid>": two runs storing the same bytes note them apart.
PendingObject::PendingObject(const ObjectStore& store, ObjectStore::Kind kind, std::string_view sha256) {
  if (!ObjectStore::isObjectName(sha256)) return;
  const std::string folder = (store.root() / std::string(folderName.data(), folderName.size())).string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  std::string note = folder + '/' + std::string(ObjectStore::rawText(kind)) + '-' + std::string(sha256) + '-' +
                     QUuid::createUuid().toString(QUuid::Id128).toStdString();
  // O_EXCL refuses a file that already exists. Each early return leaves note_ empty, which makes
  // settle() do nothing.
  const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  note_ = std::move(note);
}

void PendingObject::settle() {
  if (note_.empty()) return;
  ::unlink(note_.c_str());
  note_.clear();
}

std::vector<PendingObject::Note> PendingObject::notes(const QString& root) {
  std::vector<Note> found;
  const QDir folder(QDir(root).filePath(folderName));
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
    const QStringList parts = name.split(u'-');
    // Id128 writes the UUID without dashes, so a note has exactly three parts; the default form
    // would give seven.
    if (parts.size() != 3) continue;
    const auto kind = ObjectStore::kindFromRawText(parts[0].toStdString());
    if (!kind || !ObjectStore::isObjectName(parts[1].toStdString())) continue;
    found.push_back({folder.filePath(name), parts[0] + u'/' + parts[1]});
  }
  return found;
}

PendingObject storeNoted(const ObjectStore& store, std::span<const std::uint8_t> bytes, std::string_view sha256,
                         ObjectStore::Kind kind) {
  PendingObject pending(store, kind, sha256);
  // If this throws, the note stays, because the destructor doesn't unlink it.
  store.putHashed(bytes, sha256, kind);
  return pending;
}

}  // namespace vesk::library
