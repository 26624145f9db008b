#pragma once

// What the folder monitor's tests share: a library on disk with its catalog and the
// monitored-source service, a folder to monitor beside it, and a clock whose time moves only
// when the test says so.

#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/monitored_file_record.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/import/preparation_jobs.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/clock.h"

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::import::test {

// Time that moves only by `advance`; a sleep resumes once the time has passed its end. Files
// written by a test carry the real time, so a clock for scans reads the real time plus what
// `advance` added: a file written just now has not settled until the test moves time on.
class StepClock : public preparation::Clock {
 public:
  explicit StepClock(bool followsRealTime = false) : followsRealTime_(followsRealTime) {}

  QDateTime now() const override {
    return (followsRealTime_ ? QDateTime::currentDateTimeUtc() : start_).addMSecs(elapsed_.count());
  }

  QCoro::Task<> sleep(std::chrono::milliseconds delay) override {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    sleepers_.push_back({elapsed_ + delay, promise});
    QFuture<void> woken = promise->future();
    co_await woken;
  }

  void advance(std::chrono::milliseconds by) {
    elapsed_ += by;
    std::stable_sort(sleepers_.begin(), sleepers_.end(), [](auto& a, auto& b) { return a.until < b.until; });
    while (!sleepers_.empty() && sleepers_.front().until <= elapsed_) {
      sleepers_.front().promise->finish();
      sleepers_.erase(sleepers_.begin());
    }
  }
  std::size_t sleeping() const { return sleepers_.size(); }

 private:
  struct Sleeper {
    std::chrono::milliseconds until;
    std::shared_ptr<QPromise<void>> promise;
  };
  bool followsRealTime_;
  QDateTime start_{QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()};
  std::chrono::milliseconds elapsed_{0};
  std::vector<Sleeper> sleepers_;
};

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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
    jobs_.emplace(database_, [this] { return clock_->now(); });
    sources_.emplace(database_, *objects_, *jobs_, [this] { return clock_->now(); });
  }

  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
  template <class P>
  static bool processEventsUntil(P done) {
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  }
  // Lets queued work (catalog reads on their threads, resumed coroutines) run for a moment.
  static void settle() {
    const QDeadlineTimer deadline(10);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
  std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
  AppDatabase database_;
  std::optional<library::ObjectStore> objects_;
  std::optional<JobRowPreparation> jobs_;
  std::optional<MonitoredSourceService> sources_;
  FolderMonitor::Tuning tuning_{};
};

}  // namespace vesk::import::test
