/*
 * Gives reader store tests a real database and object store on disk, a clock they move by hand,
 * and pack bytes whose header matches the rows that describe them. SetUp opens the database, then
 * builds the store on it and on the clock. Builders write rows through the same writer the store
 * uses, so a test adds books and readers first, runs the store and then reads the tables back.
 */
#pragma once

// A catalog in a temporary folder for the reader store's tests, with builders of the rows
// they need.

#include "base/hex.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/reader_removal_record.h"
#include "vesk/database/test_printing.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"
#include "vesk/library/preparation_key.h"
#include "vesk/sync/reader_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

namespace vesk::sync::testing {

using library::testrows::at;
using library::testrows::sha;

// A pack a reader opens: its header (format 4, geometry and font set 1, the source's SHA-256,
// the size), then `fill` up to `size`. `source` is 64 hex digits.
inline std::vector<std::uint8_t> testPack(const QString& source, std::uint32_t size, std::uint8_t fill = 5,
                                          int geometry = 1) {
  // size must be at least 60: the last header field ends at byte 59, and these writes aren't
  // bounds-checked.
  std::vector<std::uint8_t> bytes(size, fill);
  const std::uint8_t head[] = {'V', 'E', 'S', 'K', 4, 0};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(8, std::uint32_t(geometry), 2);
  put(14, 1, 2);
  // value() throws when source isn't 32 bytes of hex, so a bad test source fails here and not
  // later as a damaged pack.
  const auto hash = vesk::fromLowerHex(source.toStdString(), 32).value();
  std::copy(hash.begin(), hash.end(), bytes.begin() + 20);
  put(56, size, 4);
  return bytes;
}

class SyncLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running against a folder that doesn't
    // exist.
    ASSERT_TRUE(dir_.isValid());
    db_ = AppDatabase::open(dir_.path());
    // The store holds the clock's address, so setTime also moves the time for a store already
    // built.
    store_ = ReaderStore{db_, &clock_};
    objects_.emplace(std::filesystem::path(dir_.path().toStdString()) / "objects");
  }

  template <class F>
  auto write(F&& body) {
    return db_.writer->write(std::forward<F>(body));
  }
  template <class F>
  auto read(F&& body) {
    return db_.writer->read(std::forward<F>(body));
  }
  template <class R>
  std::vector<R> all(const char* sql) {
    return read([&](DatabaseConnection& db) { return db.fetchAll<R>(sql); });
  }
  // Summaries of one kind of operation, oldest first by seq, so tests can compare the order too.
  std::vector<QString> journal(const char* kind) {
    return read([&](DatabaseConnection& db) {
      return db.fetchValues<QString>("SELECT summary FROM library_op WHERE kind = ? ORDER BY seq", QString(kind));
    });
  }

  // A book on readers whose current source is sha(tag).
  void addBook(const QString& id, const QString& title, const QString& tag) {
    // Only the original tolerates a conflict, so books with the same tag can share one source
    // file's row.
    write([&](DatabaseConnection& db) {
      db.insert(library::testrows::original(sha(tag), tag + QStringLiteral(".epub")), OnConflict::ignore);
      db.insert(library::testrows::book(id, title, sha(tag), at(1)));
      db.insert(library::testrows::source(sha(tag), id, at(1)));
    });
  }
  // A book on readers, put on at `day`, with a stored pack for the X3.
  QString addPrepared(const QString& id, const QString& title, const QString& tag, std::uint32_t size, int day = 2) {
    // The book and source rows go in first, as the edition names sha(tag) as its source.
    addBook(id, title, tag);
    const QString pack = QString::fromStdString(objects_->put(testPack(sha(tag), size), library::ObjectStore::Kind::packs));
    const library::EngineIdentity engine = library::EngineIdentity::current();
    const QString key = library::preparationKey(
        library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), {}), engine.fontSet,
        engine.build);
    EditionRecord e = library::testrows::edition("E" + id, sha(tag), key, pack, at(1));
    e.packSize = size;
    // Geometry and font set repeat what testPack wrote into the header; change them together, or
    // row and pack disagree.
    e.geometry = 1;
    e.fontSet = 1;
    write([&](DatabaseConnection& db) {
      db.insert(e);
      db.execute("UPDATE book SET on_readers_at = ? WHERE id = ?", at(day), id);
    });
    return pack;
  }
  void addReader(const QString& id, const QString& name, const QString& profile = QStringLiteral("x4"), int day = 1) {
    write([&](DatabaseConnection& db) { db.insert(library::testrows::reader(id, name, profile, at(day))); });
  }

  // Leaves features and free space at their defaults; a test that depends on them sets them on the
  // result.
  static ReaderCapabilities hello(const QString& device, std::int64_t profileNum = 2) {
    ReaderCapabilities caps;
    caps.version = 1;
    caps.maxPayload = 4112;
    caps.window = 4;
    caps.profileNum = profileNum;
    caps.geometry = 1;
    caps.fontSet = 16;
    caps.deviceID = device;
    caps.firmware = QStringLiteral("1.2.0");
    return caps;
  }

  void setTime(const QDateTime& time) { clock_.setNow(time); }
  QDateTime time() const { return clock_.now(); }

  // Members are destroyed in reverse order: the store before the clock it points to, and the
  // database before its folder is deleted.
  ManualClock clock_{at(20)};
  QTemporaryDir dir_;
  AppDatabase db_;
  ReaderStore store_;
  std::optional<library::ObjectStore> objects_;
};

}  // namespace vesk::sync::testing
