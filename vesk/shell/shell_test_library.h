#pragma once

// A library folder for the shell's tests: a temporary XDG data folder, a clock that moves only
// when told, and helpers to run the event loop and write rows.

#include "tests/support/epub/epub_builder.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/original_record.h"
#include "vesk/library/library_location.h"

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk::shell::test {

class ShellLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    qunsetenv("VESK_TEST_HOST");
  }

  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

 public:
  QString root() const { return library::LibraryLocation::defaultLocation().root; }
  QString catalogPath() const { return root() + QStringLiteral("/library.sqlite"); }

  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

 protected:
  static void processEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // A book row with its original's and source's rows; answers the source's SHA-256.
  static QString addBook(const AppDatabase& database, const QString& id, const QString& title, int order) {
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QDateTime at = QDateTime(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc()).addSecs(order);
    database.writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, 10, id + QStringLiteral(".epub"), QStringLiteral("epub"), at, {}, {}},
               OnConflict::ignore);
      BookRecord book;
      book.id = id;
      book.title = book.sortTitle = title;
      book.currentSource = sha;
      book.addedAt = book.updatedAt = at;
      c.insert(book);
      c.insert(BookSourceRecord{sha, id, sha.left(16), at});
    });
    return sha;
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QTemporaryDir data_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

}  // namespace vesk::shell::test
