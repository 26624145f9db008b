#pragma once

// What the folder monitor's tests share: a library on disk with its catalog and the
// monitored-source service, a folder to monitor beside it, and a clock whose time moves only
// when the test says so.

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/monitored_file_record.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/import/files_for_tests.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/import/preparation_jobs.h"
#include "vesk/library/object_store.h"

#include <gtest/gtest.h>


#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::import::test {

class MonitorLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = std::filesystem::canonical(dir_.path().toStdString());
    library_ = root_ / "Library";
    books_ = root_ / "Books";
    std::filesystem::create_directories(library_);
    std::filesystem::create_directories(books_);
    database_ = AppDatabase::open(QString::fromStdString(library_.string()));
    objects_.emplace(library_);
    jobs_.emplace(database_, *clock_);
    sources_.emplace(database_, *objects_, *jobs_, *clock_);
  }

  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  }
  // Lets queued work (catalog reads on their threads, resumed coroutines) run for a moment;
  // at least once, however late this thread gets to run.
  static void settle() {
    const QDeadlineTimer deadline(10);
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!deadline.hasExpired());
  }

  template <class T>
  std::vector<T> all() {
    return database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<T>(); });
  }
  std::optional<MonitoredFolderRecord> folderRow(const QString& id) {
    return database_.writer->read([&](DatabaseConnection& c) { return c.fetchByKey<MonitoredFolderRecord>(id); });
  }
  template <class T>
  std::optional<T> value(const char* sql, const QString& argument) {
    return database_.writer->read([&](DatabaseConnection& c) { return c.fetchValue<T>(sql, argument); });
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QTemporaryDir dir_;
  std::filesystem::path root_, library_, books_;
  // Fixtures whose files carry real dates start it at the real date instead.
  std::unique_ptr<ManualClock> clock_ = std::make_unique<ManualClock>();
  AppDatabase database_;
  std::optional<library::ObjectStore> objects_;
  std::optional<JobRowPreparation> jobs_;
  std::optional<MonitoredSourceService> sources_;
  FolderMonitor::Tuning tuning_{};
};

}  // namespace vesk::import::test
