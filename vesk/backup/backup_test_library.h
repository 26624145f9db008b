#pragma once

// A real library in a temporary folder for the backup tests: catalog, object
// store and a settable clock.

#include "base/sha256.h"
#include "vesk/backup/backup_files.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/date_text.h"
#include "vesk/database/firmware_backup_record.h"
#include "vesk/database/meta_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace vesk::backup::test {

using library::ObjectStore;

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("can't write test file");
  file.write(bytes);
}

// Writes a manifest and a marker that matches it, as a careful forger would.
inline void resign(const QString& folder, const QByteArray& manifest) {
  QFile::remove(folder + QStringLiteral("/manifest.json"));
  QFile::remove(folder + QStringLiteral("/COMPLETE.json"));
  writeFile(folder + QStringLiteral("/manifest.json"), manifest);
  writeFile(folder + QStringLiteral("/COMPLETE.json"),
            QByteArray(R"({"complete":true,"manifestSha256":")") + sha256Hex(manifest.toStdString()).c_str() + "\"}");
}

// Runs `work` in a child process killed at a later point each round (spinning, never
// sleeping), then `check(round)`.
template <class Work, class Check>
void killDuring(int rounds, std::uint64_t spinPerRound, Work work, Check check) {
  for (int round = 0; round < rounds; ++round) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
      ::close(ready[0]);
      const char go = 1;
      if (::write(ready[1], &go, 1) != 1) ::_exit(2);
      try {
        work();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    if (::read(ready[0], &go, 1) != 1) throw std::runtime_error("no child");
    ::close(ready[0]);
    // Spread the kills over the work without sleeping.
    volatile std::uint64_t spin = 0;
    for (std::uint64_t i = 0; i < std::uint64_t(round) * spinPerRound; ++i) spin = spin + i;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    check(round);
  }
}

// While it lives, every hard link is refused as on an exFAT or FAT drive, and the links tried
// are counted.
struct RefusedLinks {
  int tried = 0;
  RefusedLinks() {
    setHardLink([this](const QString&, const QString&) {
      ++tried;
      return EPERM;
    });
  }
  ~RefusedLinks() { setHardLink({}); }
  RefusedLinks(const RefusedLinks&) = delete;
  RefusedLinks& operator=(const RefusedLinks&) = delete;
};

struct TestLibrary {
  QTemporaryDir dir;
  QString root = [this] {
    const QString path = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(path);
    return path;
  }();
  std::optional<AppDatabase> database{AppDatabase::open(root)};
  ObjectStore store{root.toStdString()};
  ManualClock clock{library::testrows::at(1, 9, 30)};

  AppDatabase& db() { return *database; }
  QString path(const QString& name) const { return QDir(root).filePath(name); }

  // Stores `bytes` as an object and answers its name.
  QString put(ObjectStore::Kind kind, const std::string& bytes) {
    return QString::fromStdString(
        store.put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kind));
  }

  // Books "B<i>" with one original each, not removed.
  void addBooks(int count, int first = 0) {
    using namespace library::testrows;
    db().writer->write([&](DatabaseConnection& c) {
      for (int i = first; i < first + count; ++i) {
        const QString tag = QStringLiteral("book %1").arg(i);
        const QString sha = put(ObjectStore::Kind::originals, tag.toStdString());
        c.insert(original(sha, tag + QStringLiteral(".epub"), tag.toUtf8().size()), OnConflict::ignore);
        c.insert(book(QStringLiteral("B%1").arg(i), tag, sha, at(1)));
        c.insert(source(sha, QStringLiteral("B%1").arg(i), at(1)));
      }
    });
  }

  // A library of every kind of row a backup carries, and of those it leaves
  // behind: books B0–B2 (B2 removed) with originals, editions of B0 and B1 with
  // packs, reader r1 with a place and a pending removal, collection "Shelf"
  // with members, saved item S1 with two note versions, a firmware backup, a
  // monitored folder following B0, and the library id `id`.
  void fill(const QString& id = QStringLiteral("lib-A")) {
    using namespace library::testrows;
    addBooks(3);
    const QString pack0 = put(ObjectStore::Kind::packs, "pack of book 0");
    const QString pack1 = put(ObjectStore::Kind::packs, "pack of book 1");
    const QString image = put(ObjectStore::Kind::firmware, std::string(4096, 'f'));
    db().writer->write([&](DatabaseConnection& c) {
      c.insert(MetaRecord{QStringLiteral("library_id"), id}, OnConflict::replace);
      c.execute("UPDATE book SET removed_at = ? WHERE id = 'B2'", QStringLiteral("2025-03-02 00:00:00.000"));
      const QString sha0 = *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B0'");
      const QString sha1 = *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'");
      c.insert(edition("E0", sha0, "k", pack0, at(2)));
      c.insert(edition("E1", sha1, "k", pack1, at(2)));
      c.insert(reader("r1", "Desk", "x4", at(1)));
      BookPlaceRecord place;
      place.bookId = "B0";
      place.deviceBookId = "aaaaaaaaaaaaaaaa";
      place.anchor = "12";
      place.progress = 40;
      place.place = "Chapter 2";
      place.readerId = "r1";
      place.updatedAt = at(3);
      c.insert(place);
      c.insert(ReaderRemovalRecord{"rm1", "r1", "aaaaaaaaaaaaaaaa", pack0, 14, false, at(3), std::nullopt});
      c.insert(CollectionRecord{"C1", "Shelf", 0, at(1), {}});
      c.insert(CollectionMemberRecord{"C1", "B0", at(1), {}});
      c.insert(CollectionMemberRecord{"C1", "B1", at(1), {}});
      SavedItemRecord item = savedItem("S1", QString("B0"), at(4));
      item.readerId = "r1";
      c.insert(item);
      c.insert(note("N1", "S1", "first", "here", at(4)));
      NoteRevisionRecord second = note("N2", "S1", "second", "here", at(5));
      second.parentId = "N1";
      c.insert(second);
      FirmwareBackupRecord firmware;
      firmware.id = "F1";
      firmware.readerId = "r1";
      firmware.chip = "ESP32-C3";
      firmware.mac = "aa:bb:cc:dd:ee:ff";
      firmware.flashSize = 4096;
      firmware.coverage = "full";
      firmware.sha256 = image;
      firmware.capturedAt = at(2);
      firmware.provenance = "Before vesk was installed";
      c.insert(firmware);
      c.execute("INSERT INTO monitored_folder (id, bookmark, display_path, created_at, updated_at) "
                "VALUES ('M1', x'00', '/books', ?, ?)", dateText(at(1)), dateText(at(1)));
      c.execute("INSERT INTO monitored_file (id, folder_id, path, book_id, role, accepted_sha256, updated_at) "
                "VALUES ('MF1', 'M1', 'a.epub', 'B0', 'follow', ?, ?)", sha0, dateText(at(1)));
    });
  }

  qint64 count(const char* sql) {
    return db().writer->read([&](DatabaseConnection& c) { return c.fetchValue<qint64>(sql).value_or(-1); });
  }

  // Lets the catalog's files go (checkpointed), as a closed application leaves them.
  void close() { database.reset(); }
  void reopen() { database.emplace(AppDatabase::open(root)); }
};

}  // namespace vesk::backup::test
