// Scans of a monitored folder against a real catalog and the monitored-source service: new,
// unchanged, settling, moved, missing and returning files, folder problems, path scopes.
#include "vesk/import/folder_monitor.h"

#include "vesk/database/book_record.h"
#include "vesk/database/monitored_candidate_record.h"
#include "vesk/import/folder_monitor_test_library.h"
#include "vesk/library/durable_file.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include <fcntl.h>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Scope = FolderMonitor::Scope;
using test::writeFile;

class FolderScanTest : public test::MonitorLibrary {
 protected:
  // An hour past the real time the test's files are written at: however long a loaded machine
  // takes to get to a scan, they have settled by the monitor's clock. A test that wants a file
  // still being written dates it by this clock.
  FolderScanTest() { clock_ = std::make_unique<ManualClock>(QDateTime::currentDateTimeUtc().addSecs(3600)); }

  void SetUp() override {
    MonitorLibrary::SetUp();
    monitor_ = FolderMonitor::create(database_, *sources_, library_, *clock_, tuning_);
  }
  // Work a scan started (a version's catalog reads and writes) ends within its test: none is
  // left suspended on a catalog read, holding the monitor and the catalog's pool to the exit.
  void TearDown() override {
    if (monitor_) {
      EXPECT_TRUE(processEventsUntil([&] { return monitor_->runningWork() == 0; }));
    }
    MonitorLibrary::TearDown();
  }

  // Adds the folder (which scans it once) once its files have settled.
  QString addFolder(const fs::path& folder, bool recursive = true) {
    clock_->advance(2s);
    const QString id = QCoro::waitFor(monitor_->add(folder, recursive));
    finish(id);
    return id;
  }

  void scan(const QString& folder, const Scope& scope) {
    clock_->advance(2s);
    monitor_->startScan(folder, scope);
    finish(folder);
  }
  void finish(const QString& folder) {
    ASSERT_TRUE(processEventsUntil([&] { return !monitor_->isScanning(folder); }));
  }

  std::map<std::string, MonitoredFileRecord> files() {
    std::map<std::string, MonitoredFileRecord> out;
    for (auto& row : all<MonitoredFileRecord>()) out.emplace(row.path.toStdString(), row);
    return out;
  }

  std::shared_ptr<FolderMonitor> monitor_;
};

TEST_F(FolderScanTest, NewFilesBecomeBooksAndTheWholeScanIsRecorded) {
  writeFile(books_ / "One.md", "# One\n\nText.");
  writeFile(books_ / "Sub/Two.html", "<h1>Two</h1>");
  writeFile(books_ / ".hidden.md", "# Hidden");
  writeFile(books_ / "notes.txt", "notes");
  writeFile(books_ / "empty.md", "");
  const QString id = addFolder(books_);

  const auto rows = files();
  ASSERT_EQ(rows.size(), 2u);  // the empty file is refused and gets no row
  for (const auto& [path, row] : rows) {
    EXPECT_EQ(row.role, MonitoredFileRecord::Role::follow) << path;
    EXPECT_TRUE(row.bookId && row.observedSha256 && row.size && row.modifiedAt) << path;
    EXPECT_EQ(row.resourceId, FolderMonitor::seen(books_ / path)->resourceID);
  }
  EXPECT_EQ(all<BookRecord>().size(), 2u);
  const auto folder = folderRow(id);
  EXPECT_TRUE(folder->lastScan);
  EXPECT_FALSE(folder->lastError);
}

// Job rows whose waits end only when the test says the preparations are over.
class HeldPreparation : public JobRowPreparation {
 public:
  using JobRowPreparation::JobRowPreparation;
  QCoro::Task<> waitAsync(std::vector<QString> jobIds) override {
    waited.insert(waited.end(), jobIds.begin(), jobIds.end());
    auto ending = over.future();
    co_await ending;
  }
  std::vector<QString> waited;
  QPromise<void> over;
};

TEST_F(FolderScanTest, ANewBooksFirstPreparationIsFollowedPastTheScan) {
  HeldPreparation held(database_, *clock_);
  held.over.start();
  sources_.emplace(database_, *objects_, held, *clock_);
  monitor_ = FolderMonitor::create(database_, *sources_, library_, *clock_, tuning_);
  writeFile(books_ / "One.md", "# One\n\nText.");
  addFolder(books_);

  const auto jobs = database_.writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT id FROM job");
  });
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(processEventsUntil([&] { return !held.waited.empty(); }));
  EXPECT_EQ(held.waited, jobs);
  EXPECT_EQ(monitor_->runningWork(), 1u);

  held.over.finish();
  EXPECT_TRUE(processEventsUntil([&] { return monitor_->runningWork() == 0; }));
}

TEST_F(FolderScanTest, OnlyAVerifyingScanReadsAFileWhoseSizeAndDateAreUnchanged) {
  writeFile(books_ / "Book.md", "# Book\n\nFirst.");
  const QString id = addFolder(books_);
  struct stat before {};
  ASSERT_EQ(::stat((books_ / "Book.md").c_str(), &before), 0);
  writeFile(books_ / "Book.md", "# Book\n\nOther.");  // same size
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (books_ / "Book.md").c_str(), times, 0), 0);

  scan(id, Scope::all(false));
  EXPECT_TRUE(all<MonitoredCandidateRecord>().empty());
  scan(id, Scope::all(true));
  EXPECT_EQ(all<MonitoredCandidateRecord>().size(), 1u);
  // The new version's work goes on past the scan: it ends here.
  EXPECT_TRUE(processEventsUntil([&] { return monitor_->runningWork() == 0; }));
}

TEST_F(FolderScanTest, AFileStillBeingWrittenIsReadOnceItSettles) {
  const QString id = addFolder(books_);
  writeFile(books_ / "Fresh.md", "# Fresh");
  // Dated, by the monitor's clock, a little ahead: a date in the future hasn't settled either,
  // and a slow machine can't age the file past its second before the scan looks.
  const qint64 ms = clock_->now().toMSecsSinceEpoch() + 3000;
  const timespec written{ms / 1000, (ms % 1000) * 1'000'000};
  const timespec times[2] = {written, written};
  ASSERT_EQ(::utimensat(AT_FDCWD, (books_ / "Fresh.md").c_str(), times, 0), 0);
  monitor_->startScan(id, Scope::all(false));
  finish(id);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(monitor_->owed(id), Scope::paths({"Fresh.md"}));
  EXPECT_TRUE(monitor_->isSettling(id));

  clock_->advance(10s);
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  EXPECT_TRUE(files().contains("Fresh.md"));
}

TEST_F(FolderScanTest, MovedFilesKeepTheirRowsByIdentityOrByContent) {
  writeFile(books_ / "a.md", "# A");
  writeFile(books_ / "b.md", "# B");
  const QString id = addFolder(books_);
  const auto before = files();

  fs::create_directories(books_ / "Sub");
  fs::rename(books_ / "a.md", books_ / "Sub/renamed.md");       // same inode
  fs::copy_file(books_ / "b.md", books_ / "copied.md");         // same content, new inode
  fs::remove(books_ / "b.md");
  scan(id, Scope::all(false));

  const auto after = files();
  ASSERT_EQ(after.size(), 2u);
  const struct {
    const char* from;
    const char* to;
  } moves[] = {{"a.md", "Sub/renamed.md"}, {"b.md", "copied.md"}};
  for (const auto& m : moves) {
    const auto& row = after.at(m.to);
    EXPECT_EQ(row.id, before.at(m.from).id) << m.to;
    EXPECT_EQ(row.bookId, before.at(m.from).bookId) << m.to;
    EXPECT_FALSE(row.missingAt) << m.to;
  }
  EXPECT_EQ(all<BookRecord>().size(), 2u);
}

TEST_F(FolderScanTest, AMoveMatchingTwoAbsentRowsMakesANewRow) {
  writeFile(books_ / "a.md", "# A");
  const QString id = addFolder(books_);
  const MonitoredFileRecord a = files().at("a.md");
  MonitoredFileRecord twin = a;  // same identity and content, at a path that isn't there
  twin.id = "TWIN";
  twin.path = "twin.md";
  twin.bookId.reset();
  database_.writer->write([&](DatabaseConnection& c) { c.insert(twin); });

  fs::rename(books_ / "a.md", books_ / "c.md");
  scan(id, Scope::all(false));
  const auto rows = files();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows.at("c.md").id, a.id);
  EXPECT_TRUE(rows.at("a.md").missingAt);
  EXPECT_TRUE(rows.at("twin.md").missingAt);
}

TEST_F(FolderScanTest, ADeletedFileIsMissingUntilItComesBack) {
  writeFile(books_ / "Gone.md", "# Gone");
  const QString id = addFolder(books_);
  fs::rename(books_ / "Gone.md", root_ / "Gone.md");
  scan(id, Scope::all(false));
  const auto missing = files().at("Gone.md").missingAt;
  ASSERT_TRUE(missing);
  EXPECT_EQ(all<BookRecord>().size(), 1u);  // the book stays

  scan(id, Scope::all(false));
  EXPECT_EQ(files().at("Gone.md").missingAt, missing);  // the first mark stays

  fs::rename(root_ / "Gone.md", books_ / "Gone.md");
  scan(id, Scope::all(false));
  EXPECT_FALSE(files().at("Gone.md").missingAt);
}

TEST_F(FolderScanTest, AnIncompleteListingMarksNothingMissing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  writeFile(books_ / "Gone.md", "# Gone");
  writeFile(books_ / "Locked/Inside.md", "# Inside");
  const QString id = addFolder(books_);
  const auto lastScan = folderRow(id)->lastScan;
  fs::remove(books_ / "Gone.md");
  fs::permissions(books_ / "Locked", fs::perms::none);
  scan(id, Scope::all(false));
  fs::permissions(books_ / "Locked", fs::perms::owner_all);

  EXPECT_FALSE(files().at("Gone.md").missingAt);
  EXPECT_EQ(folderRow(id)->lastScan, lastScan);
}

TEST_F(FolderScanTest, APathScopeLooksOnlyAtItsPaths) {
  writeFile(books_ / "Sub/a.md", "# A");
  writeFile(books_ / "Sub/Deeper/b.md", "# B");
  writeFile(books_ / "Elsewhere.md", "# Elsewhere");
  const QString id = addFolder(books_);
  const auto lastScan = folderRow(id)->lastScan;
  fs::remove(books_ / "Elsewhere.md");
  fs::remove(books_ / "Sub/a.md");
  writeFile(books_ / "Unpacked/META-INF/container.xml", "<container/>");
  writeFile(books_ / "Unpacked/OEBPS/chapter.html", "<p>x</p>");

  scan(id, Scope::paths({"Sub", "Unpacked/OEBPS/chapter.html"}));
  const auto rows = files();
  EXPECT_TRUE(rows.at("Sub/a.md").missingAt);
  EXPECT_FALSE(rows.at("Elsewhere.md").missingAt);  // gone, but not looked at
  EXPECT_FALSE(rows.contains("Unpacked/OEBPS/chapter.html"));
  EXPECT_EQ(folderRow(id)->lastScan, lastScan);
}

TEST_F(FolderScanTest, AFolderThatIsntRecursiveTakesOnlyTopLevelPaths) {
  writeFile(books_ / "Top.md", "# Top");
  const QString id = addFolder(books_, false);
  writeFile(books_ / "Sub/a.md", "# A");
  writeFile(books_ / "Sub/Deeper/b.md", "# B");
  writeFile(books_ / "Other/c.md", "# C");

  scan(id, Scope::paths({"Sub", "Sub/Deeper", "Other/c.md"}));
  std::vector<std::string> paths;
  for (const auto& [path, row] : files()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Sub/a.md", "Top.md"}));
}

TEST_F(FolderScanTest, AnIgnoredFileIsNeverReadButCanGoMissing) {
  writeFile(books_ / "Ignored.md", "# One");
  const QString id = addFolder(books_);
  QCoro::waitFor(monitor_->ignore(files().at("Ignored.md").id));
  writeFile(books_ / "Ignored.md", "# Changed, and longer");
  scan(id, Scope::all(true));
  EXPECT_TRUE(all<MonitoredCandidateRecord>().empty());
  fs::remove(books_ / "Ignored.md");
  scan(id, Scope::all(false));
  EXPECT_TRUE(files().at("Ignored.md").missingAt);
}

TEST_F(FolderScanTest, ABookFoundWhileTheLibrarysDiskIsFullIsSaidToWaitAndArrivesOnceThereIsSpace) {
  const QString id = addFolder(books_);
  library::setWriteFault([](const fs::path&) { return ENOSPC; });
  writeFile(books_ / "Novel.md", "# Novel\n\nCopied in while the disk was full.");
  scan(id, Scope::all(false));
  library::setWriteFault({});
  EXPECT_TRUE(all<BookRecord>().empty());
  EXPECT_EQ(folderRow(id)->lastError, "The library’s disk is full, so new books here wait until there’s space.");

  scan(id, Scope::all(false));  // the next sweep
  EXPECT_EQ(all<BookRecord>().size(), 1u);
  EXPECT_FALSE(folderRow(id)->lastError);
}

// With no room at all, the catalog's included, neither a new file nor the edit of a followed one
// can be recorded, and the folder's row can't take the problem: the monitor says it, once, and
// takes it back when a scan gets through.
TEST_F(FolderScanTest, ACompletelyFullDiskIsToldOnceByTheMonitorUntilAScanGetsThrough) {
  writeFile(books_ / "Followed.md", "# Followed\n\nFirst.");
  const QString id = addFolder(books_);
  const auto first = files().at("Followed.md").observedSha256;
  std::vector<QString> told;
  QObject::connect(monitor_.get(), &FolderMonitor::unrecordedProblem, [&](const QString& folder, const QString& problem) {
    EXPECT_EQ(folder, id);
    told.push_back(problem);
  });
  struct Full {
    AppDatabase& database;
    explicit Full(AppDatabase& d) : database(d) {
      library::setWriteFault([](const fs::path&) { return ENOSPC; });
      database.writer->setDiskFull(true);
    }
    ~Full() {
      library::setWriteFault({});
      database.writer->setDiskFull(false);
    }
  };
  {
    const Full full(database_);
    writeFile(books_ / "Novel.md", "# Novel\n\nCopied in while the disk was full.");
    writeFile(books_ / "Followed.md", "# Followed\n\nSecond, and longer.");
    scan(id, Scope::all(false));
    scan(id, Scope::all(false));  // the next sweep finds the same and says nothing more
    EXPECT_EQ(told, std::vector<QString>{FolderMonitor::diskFullText()});
    EXPECT_FALSE(folderRow(id)->lastError);
    EXPECT_EQ(all<BookRecord>().size(), 1u);
    EXPECT_FALSE(files().contains("Novel.md"));
  }
  scan(id, Scope::all(false));
  EXPECT_EQ(told, (std::vector<QString>{FolderMonitor::diskFullText(), QString()}));
  EXPECT_FALSE(folderRow(id)->lastError);
  EXPECT_EQ(all<BookRecord>().size(), 2u);
  EXPECT_NE(files().at("Followed.md").observedSha256, first) << "the edit arrives too";
}

TEST_F(FolderScanTest, FolderProblemsAreWrittenAndDisabledFoldersLeftAlone) {
  const QString id = addFolder(books_);
  QCoro::waitFor(monitor_->setEnabled(id, false));
  finish(id);
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE monitored_folder SET last_error = 'Earlier.' WHERE id = ?", id);
  });
  scan(id, Scope::all(true));
  EXPECT_EQ(folderRow(id)->lastError, "Earlier.");
  scan("no such folder", Scope::all(true));

  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE monitored_folder SET enabled = 1 WHERE id = ?", id);
  });
  fs::rename(books_, root_ / "Away");
  fs::create_directories(books_);  // another folder at the chosen path
  scan(id, Scope::all(true));
  EXPECT_EQ(folderRow(id)->lastError, "The folder at this path isn’t the one chosen. Choose it again.");

  fs::remove(books_);
  scan(id, Scope::all(true));
  EXPECT_EQ(folderRow(id)->lastError, "The folder can’t be found. Connect its disk, or choose it again.");

  // The row keeps no identity, but its bookmark does: the new folder at the path isn't taken.
  fs::create_directories(books_);
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE monitored_folder SET root_id = NULL WHERE id = ?", id);
  });
  scan(id, Scope::all(true));
  EXPECT_EQ(folderRow(id)->lastError, "The folder at this path isn’t the one chosen. Choose it again.");

  // With no identity kept anywhere, the folder at the path is taken.
  const QByteArray pathOnly = QByteArrayLiteral("{\"path\":\"") +
                              QByteArray::fromStdString(FolderMonitor::canonicalPath(books_)) + "\"}";
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE monitored_folder SET bookmark = ? WHERE id = ?", pathOnly, id);
  });
  scan(id, Scope::all(true));
  EXPECT_FALSE(folderRow(id)->lastError);
}

}  // namespace
}  // namespace vesk::import
