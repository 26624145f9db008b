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
#include "vesk/database/test_printing.h"
#include "vesk/library/library_location.h"
#include "vesk/shell/app_model.h"

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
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
  static bool processEventsUntil(P done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

 protected:
  static void processEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Ends the model, lets the background work that still holds the library finish, closes the
  // library and removes its folder (a test host's lies outside the test's own): nothing a test
  // started runs on into the next one or into a removed folder.
  static void close(std::unique_ptr<AppModel>& model, std::shared_ptr<AppEnvironment>& environment) {
    model.reset();
    processEvents();  // the model's cancelled tasks hear of it and end
    if (!environment) return;
    EXPECT_TRUE(processEventsUntil([&] { return environment.use_count() == 1; }))
        << "background work still holds the library";
    const QString root = environment->location().root;
    environment.reset();
    QDir(root).removeRecursively();
  }

  // A book row with its original's and source's rows; answers the source's SHA-256.
  static QString addBook(const AppDatabase& database, const QString& id, const QString& title, int order,
                         QString sha = {}, QString fileName = {}) {
    if (sha.isEmpty()) sha = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    if (fileName.isEmpty()) fileName = id + QStringLiteral(".epub");
    const QDateTime at = QDateTime(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc()).addSecs(order);
    database.writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, 10, fileName, QStringLiteral("epub"), at, {}, {}, {}},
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

// A model started on a library of the test host's kind (no hub, no folder monitor).
class ModelLibrary : public ShellLibrary {
 protected:
  void SetUp() override {
    ShellLibrary::SetUp();
    qputenv("VESK_TEST_HOST", "1");  // no hub, no folder monitor
  }
  void TearDown() override {
    close(model_, environment_);
    qunsetenv("VESK_TEST_HOST");
    ShellLibrary::TearDown();
  }

  // A library on the manual clock, with the books the test puts in before the model starts.
  std::shared_ptr<AppEnvironment> open() {
    auto result = shell::launchLibrary({clock_, {.watchSystem = false}, {}});
    environment_ = std::get<std::shared_ptr<AppEnvironment>>(result);
    return environment_;
  }

  AppModel& startModel() {
    services_.clock = clock_;
    model_ = std::make_unique<AppModel>(environment_, services_);
    return *model_;
  }

  // The journal's summaries, oldest first.
  std::vector<QString> journal() const {
    return environment_->database().writer->read(
        [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT summary FROM library_op ORDER BY seq"); });
  }

  QString lastJournal() const {
    const auto all = journal();
    return all.empty() ? QString() : all.back();
  }

  // Waits until the model's books show the committed change.
  bool settle(const std::function<bool(const AppModel&)>& shown) {
    return processEventsUntil([&] { return shown(*model_); });
  }

  // Every journaled write fails from now on.
  void failJournalWrites() {
    environment_->database().writer->write([](DatabaseConnection& c) {
      c.executeScript("CREATE TRIGGER no_journal BEFORE INSERT ON library_op BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    });
  }

  AppModel::Services services_;
  std::shared_ptr<AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
};


}  // namespace vesk::shell::test
