#pragma once

// A library on disk with one monitored folder beside it, for the tests of the monitored-source
// service: a migrated catalog, an object store, job rows or the real preparation queue, and a
// clock the test sets.

#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/monitored_candidate_record.h"
#include "vesk/database/monitored_file_record.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/reader_record.h"
#include "vesk/import/import_service.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/library/library_test_rows.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vesk::import::test {

namespace fs = std::filesystem;

// Awaits a task on this thread and answers its value, rethrowing its error (QCoro's waitFor
// never returns from a task that throws).
template <class T>
T await(QCoro::Task<T> task) {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
  auto catching = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        value.emplace(0);
      } else {
        value.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
  };
  QCoro::waitFor(catching());
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

class MonitoredLibrary : public ::testing::Test {
 protected:
  using Outcome = MonitoredSourceService::Outcome;
  using Role = MonitoredFileRecord::Role;

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    fs::create_directories(root_ / "library");
    fs::create_directories(root_ / "Books");
    folder_ = fs::canonical(root_ / "Books");
    database_ = AppDatabase::open(QString::fromStdString((root_ / "library").string()));
    objects_.emplace(root_ / "library/objects");
    rows_.emplace(database_, clock_);
    database_.writer->write([&](DatabaseConnection& c) {
      MonitoredFolderRecord f;
      f.id = folderID;
      f.displayPath = QString::fromStdString(folder_.string());
      f.createdAt = f.updatedAt = clock_.now();
      c.insert(f);
    });
  }

  // Watchers of finished work are deleted later; that must happen before the application goes.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  MonitoredSourceService& service() {
    if (!service_) service_.emplace(database_, *objects_, jobs ? *jobs : *rows_, clock_);
    return *service_;
  }

  void write(const std::string& relative, std::span<const std::uint8_t> bytes) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void write(const std::string& relative, std::string_view text) {
    write(relative, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // A monitored_file row as the scan writes it for a file it found: no book yet.
  QString fileRow(const std::string& relative) {
    MonitoredFileRecord f;
    f.id = ImportService::newId();
    f.folderId = folderID;
    f.path = QString::fromStdString(relative);
    f.updatedAt = clock_.now();
    database_.writer->write([&](DatabaseConnection& c) { c.insert(f); });
    return f.id;
  }

  MonitoredSourceService::Capture captured(const std::string& relative) {
    auto result = MonitoredSourceService::capture(folder_ / relative, folder_);
    if (auto* problem = std::get_if<MonitoredSourceService::CaptureProblem>(&result))
      ADD_FAILURE() << relative << " not captured: " << describe(*problem).toStdString();
    return std::get<MonitoredSourceService::Capture>(std::move(result));
  }

  Outcome process(const std::string& relative, const QString& fileID) {
    return await(service().process(captured(relative), fileID));
  }

  // A book of the library whose source holds `text`.
  QString addBook(const QString& id, const QString& title, std::string_view text) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const QString sha = QString::fromStdString(objects_->put(bytes, library::ObjectStore::Kind::originals));
    database_.writer->write([&](DatabaseConnection& c) {
      ImportService::recordBook(sha, qint64(bytes.size()), id + ".md", "Markdown", clock_.now(), id, title, true, true, c);
    });
    return sha;
  }

  // Adds `text` as a further (earlier) source of a book.
  QString addSource(const QString& book, std::string_view text) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const QString sha = QString::fromStdString(objects_->put(bytes, library::ObjectStore::Kind::originals));
    database_.writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, qint64(bytes.size()), "old.md", "Markdown", clock_.now(), {}, {}, {}}, OnConflict::ignore);
      c.insert(BookSourceRecord{sha, book, sha.left(16), clock_.now()});
    });
    return sha;
  }

  void addReader(const QString& id, const QString& profile, int day, bool removed = false) {
    ReaderRecord r = library::testrows::reader(id, id, profile, QDateTime(QDate(2026, 1, day), QTime(9, 0), QTimeZone::utc()));
    if (removed) r.removedAt = r.lastSeen;
    database_.writer->write([&](DatabaseConnection& c) { c.insert(r); });
  }

  template <class R, class... K>
  std::optional<R> row(const K&... key) {
    return database_.writer->read([&](DatabaseConnection& c) { return c.fetchByKey<R>(key...); });
  }
  template <class R>
  std::vector<R> all() {
    return database_.writer->read([](DatabaseConnection& c) { return c.fetchAll<R>(); });
  }
  qint64 count(const std::string& sql) {
    return database_.writer->read([&](DatabaseConnection& c) { return c.fetchValue<qint64>(sql).value_or(0); });
  }
  void execute(const std::string& sql) {
    database_.writer->write([&](DatabaseConnection& c) { c.execute(sql); });
  }

  static constexpr const char* folderID = "FOLDER-1";

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  QTemporaryDir dir_;
  fs::path root_, folder_;
  ManualClock clock_{QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc())};
  AppDatabase database_;
  std::optional<library::ObjectStore> objects_;
  std::optional<JobRowPreparation> rows_;
  PreparationJobs* jobs = nullptr;  // set before the first use of the service for another seam
  std::optional<MonitoredSourceService> service_;
};

}  // namespace vesk::import::test
