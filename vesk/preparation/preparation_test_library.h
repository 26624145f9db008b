#pragma once

// A library on disk for the preparation tests: a migrated catalog, an object store, fixture
// books and readers, and a manual clock whose time moves a second per reading and whose
// delays pass at once.

#include "tests/support/epub/epub_builder.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/job_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/reader_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/object_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

namespace vesk::preparation::test {

class PreparationLibrary : public ::testing::Test {
 protected:
  PreparationLibrary() {
    clock_.setStepPerReading(std::chrono::seconds(1));
    clock_.setSleepsPassAtOnce(true);
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    database_ = AppDatabase::open(dir_.path());
    objects_ = std::make_unique<library::ObjectStore>(dir_.path().toStdString());
  }

  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  static std::vector<std::uint8_t> fixtureBook(const std::string& text) {
    return vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>One</h1><p>" + text + "</p>").build();
  }

  // Stores the book's file as an original and adds its rows; answers the source.
  QString addBook(const QString& id, const QString& title, const std::vector<std::uint8_t>& bytes) {
    const QString sha = QString::fromStdString(objects_->put(bytes, library::ObjectStore::Kind::originals));
    const QDateTime at(QDate(2025, 2, 1), QTime(9, 0), QTimeZone::utc());
    database_.writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, qint64(bytes.size()), id + ".epub", "epub", at, {}, {}, {}}, OnConflict::ignore);
      BookRecord book;
      book.id = id;
      book.title = book.sortTitle = title;
      book.currentSource = sha;
      book.addedAt = book.updatedAt = at.addSecs(books_++);
      c.insert(book);
      c.insert(BookSourceRecord{sha, id, sha.left(16), at});
    });
    return sha;
  }

  void addReader(const QString& id, const QString& name, const QString& profile, int day) {
    const ReaderRecord r = library::testrows::reader(id, name, profile, QDateTime(QDate(2025, 1, day), QTime(9, 0), QTimeZone::utc()));
    database_.writer->write([&](DatabaseConnection& c) { c.insert(r); });
  }

  std::optional<JobRecord> job(const QString& id) {
    return database_.writer->read([&](DatabaseConnection& c) { return c.fetchByKey<JobRecord>(id); });
  }

  template <class T>
  std::vector<T> all() {
    return database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<T>(); });
  }

  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  ManualClock clock_{QDateTime(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc())};
  QTemporaryDir dir_;
  AppDatabase database_;
  std::unique_ptr<library::ObjectStore> objects_;
  int books_ = 0;
};

}  // namespace vesk::preparation::test
