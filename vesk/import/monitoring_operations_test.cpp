// The person's monitoring operations with the real folder monitor and catalog: the observed
// snapshot, revealing, ignoring, choosing and adding a folder, pausing, rescanning, removing.
#include "vesk/import/monitoring_operations.h"

#include "vesk/import/folder_monitor_test_library.h"
#include "vesk/import/import_service.h"

#include <QThread>

namespace vesk::import {
namespace {

namespace fs = std::filesystem;

// Scans are recorded here; the scan has its own tests.
class RevealRecordingMonitor : public FolderMonitor {
 public:
  RevealRecordingMonitor(AppDatabase database, MonitoredSourceService& sources, fs::path library,
                   Clock& clock, Tuning tuning)
      : FolderMonitor(std::move(database), sources, std::move(library), clock, tuning, nullptr) {}
  std::vector<std::pair<QString, Scope>> scans;

 protected:
  QCoro::Task<> scan(QString folder, Scope scope) override {
    scans.emplace_back(folder, scope);
    co_return;
  }
};

class MonitoringOperationsTest : public test::MonitorLibrary {
 protected:
  void SetUp() override {
    MonitorLibrary::SetUp();
    monitor_ = std::make_shared<RevealRecordingMonitor>(database_, *sources_, library_, *clock_, tuning_);
  }

  // A book file of the monitored folder as a scan hands it over: answers its book.
  QString follow(const std::string& relative) {
    MonitoredFileRecord f;
    f.id = ImportService::newId();
    f.folderId = all<MonitoredFolderRecord>().at(0).id;
    f.path = QString::fromStdString(relative);
    f.updatedAt = clock_->now();
    database_.writer->write([&](DatabaseConnection& c) { c.insert(f); });
    auto captured = MonitoredSourceService::capture(books_ / relative, books_);
    return QCoro::waitFor(sources_->process(std::get<MonitoredSourceService::Capture>(captured), f.id)).id;
  }

  MonitoringOperations& operations(bool libraryMode = true) {
    if (!operations_) {
      MonitoringOperations::Hooks hooks;
      hooks.chooseFolder = [this] {
        ++choices_;
        return chosen_;
      };
      hooks.confirm = [this](const QString& message, const QString& informative) {
        asked_.emplace_back(message, informative);
        return confirm_;
      };
      hooks.problem = [this](const QString& text) { problems_.push_back(text); };
      hooks.reveal = [this](const QUrl& url) { revealed_.push_back(url); };
      operations_ = std::make_unique<MonitoringOperations>(database_, monitor_, libraryMode, hooks);
    }
    return *operations_;
  }

  void await(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

  std::optional<MonitoredFileRecord> fileAt(const char* path) {
    return database_.writer->read(
        [&](DatabaseConnection& c) { return c.fetchOne<MonitoredFileRecord>("SELECT * FROM monitored_file WHERE path = ?", QString(path)); });
  }

  std::shared_ptr<RevealRecordingMonitor> monitor_;
  std::unique_ptr<MonitoringOperations> operations_;
  std::optional<fs::path> chosen_;
  bool confirm_ = true;
  int choices_ = 0;
  std::vector<std::pair<QString, QString>> asked_;
  std::vector<QString> problems_;
  std::vector<QUrl> revealed_;
};

TEST_F(MonitoringOperationsTest, SnapshotFollowsEveryCommittedChangeButNotEqualOnes) {
  MonitoringOperations& ops = operations();
  int changed = 0;
  QObject::connect(&ops, &MonitoringOperations::monitoringChanged, [&] { ++changed; });
  ops.observeMonitoring();
  test::writeFile(books_ / "one.md", "# One\n");
  chosen_ = books_;
  ops.chooseMonitoredFolder();
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().folders.size() == 1; }));
  follow("one.md");
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().files.size() == 1; }));
  ASSERT_EQ(ops.monitoring().folders.size(), 1u);
  EXPECT_EQ(ops.monitoring().folders[0].followed, 1);

  const int deliveries = changed;
  database_.writer->write([](DatabaseConnection& c) { c.execute("UPDATE monitored_folder SET updated_at = updated_at"); });
  settle();
  EXPECT_EQ(changed, deliveries);  // an equal snapshot notifies nobody
  database_.writer->write([](DatabaseConnection& c) { c.execute("UPDATE monitored_folder SET last_error = 'Gone.'"); });
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().folders[0].error.has_value(); }));
  EXPECT_EQ(changed, deliveries + 1);
}

// With the catalog's disk full the folder's row can't take its problem: the monitor says it,
// and the folder shows it until the monitor takes it back. A problem the row holds comes first.
TEST_F(MonitoringOperationsTest, AProblemTheCatalogCouldntTakeShowsOnItsFolderUntilTakenBack) {
  MonitoringOperations& ops = operations();
  ops.observeMonitoring();
  chosen_ = books_;
  ops.chooseMonitoredFolder();
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().folders.size() == 1; }));
  const QString id = ops.monitoring().folders[0].id;

  emit monitor_->unrecordedProblem(id, FolderMonitor::diskFullText());
  EXPECT_EQ(ops.monitoring().folders[0].error, FolderMonitor::diskFullText());
  database_.writer->write([](DatabaseConnection& c) { c.execute("UPDATE monitored_folder SET last_error = 'Gone.'"); });
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().folders[0].error == "Gone."; }));
  database_.writer->write([](DatabaseConnection& c) { c.execute("UPDATE monitored_folder SET last_error = NULL"); });
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().folders[0].error == FolderMonitor::diskFullText(); }));
  emit monitor_->unrecordedProblem(id, QString());
  EXPECT_FALSE(ops.monitoring().folders[0].error);
}

TEST_F(MonitoringOperationsTest, RevealAndIgnoreActOnlyOnABooksMonitoredFile) {
  MonitoringOperations& ops = operations();
  ops.observeMonitoring();
  test::writeFile(books_ / "Shelf/two.md", "# Two\n");
  await(ops.addMonitoredFolder(books_));
  const QString book = follow("Shelf/two.md");
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().files.size() == 1; }));
  ASSERT_TRUE(ops.monitoring().files.contains(book));
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString((books_ / "Shelf/two.md").string()));

  ops.revealMonitoredFile("NO-SUCH-BOOK");
  ops.revealMonitoredFolder("NO-SUCH-FOLDER");
  ops.ignoreMonitoredFile("NO-SUCH-BOOK");
  EXPECT_TRUE(revealed_.empty() && problems_.empty());

  ops.revealMonitoredFile(book);
  ops.revealMonitoredFolder(ops.monitoring().folders[0].id);
  EXPECT_EQ(revealed_, (std::vector<QUrl>{url, QUrl::fromLocalFile(QString::fromStdString(books_.string()))}));

  fs::remove(books_ / "Shelf/two.md");
  ops.revealMonitoredFile(book);
  EXPECT_EQ(problems_, std::vector<QString>{"The monitored file isn’t where it was."});
  EXPECT_EQ(revealed_.size(), 2u);

  ops.ignoreMonitoredFile(book);
  ASSERT_TRUE(processEventsUntil([&] { return ops.monitoring().files.empty(); }));
  EXPECT_EQ(fileAt("Shelf/two.md")->role, MonitoredFileRecord::Role::ignored);
}

TEST_F(MonitoringOperationsTest, ChoosingAFolderTellsItsBookCountAndAddsItOnlyWhenConfirmed) {
  test::writeFile(books_ / "a.md", "# A\n");
  test::writeFile(books_ / "notes.txt", "not a book");
  fs::create_directories(root_ / "Empty");

  operations(/*libraryMode=*/false).chooseMonitoredFolder();
  EXPECT_EQ(choices_, 0);  // the prototype adds nothing
  operations_.reset();

  MonitoringOperations& ops = operations();
  ops.chooseMonitoredFolder();  // cancelled: no folder chosen
  EXPECT_TRUE(asked_.empty());

  const QString rest =
      " in it now, with its subfolders. New books stay in your library until you turn on On Readers. Changes to "
      "books already on readers sync when a reader is available.";
  chosen_ = root_ / "Empty";
  confirm_ = false;
  ops.chooseMonitoredFolder();
  chosen_ = books_;
  ops.chooseMonitoredFolder();
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0], std::pair(QString("Monitor “Empty”?"), "0 book files are" + rest));
  EXPECT_EQ(asked_[1], std::pair(QString("Monitor “Books”?"), "1 book file is" + rest));
  settle();
  EXPECT_TRUE(all<MonitoredFolderRecord>().empty());

  confirm_ = true;
  ops.chooseMonitoredFolder();
  ASSERT_TRUE(processEventsUntil([&] { return all<MonitoredFolderRecord>().size() == 1; }));
  EXPECT_TRUE(all<MonitoredFolderRecord>()[0].recursive);

  // A refusal is shown with the monitor's own sentence.
  chosen_ = library_;
  ops.chooseMonitoredFolder();
  ASSERT_TRUE(processEventsUntil([&] { return !problems_.empty(); }));
  EXPECT_EQ(problems_, std::vector<QString>{"vesk’s own library can’t be monitored."});
}

TEST_F(MonitoringOperationsTest, PauseRescanAndRemoveGoThroughTheMonitorAndDropErrors) {
  MonitoringOperations& ops = operations();
  test::writeFile(books_ / "a.md", "# A\n");
  await(ops.addMonitoredFolder(books_));
  const QString id = all<MonitoredFolderRecord>().at(0).id;

  await(ops.setMonitoredFolder(id, false));
  EXPECT_FALSE(folderRow(id)->enabled);
  await(ops.setMonitoredFolder(id, true));
  EXPECT_TRUE(folderRow(id)->enabled);

  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  monitor_->scans.clear();
  await(ops.rescanMonitoredFolder(id));
  ASSERT_TRUE(processEventsUntil([&] { return monitor_->idle(); }));
  using Scope = FolderMonitor::Scope;
  EXPECT_EQ(monitor_->scans, (std::vector<std::pair<QString, Scope>>{{id, Scope::all(true)}}));

  await(ops.removeMonitoredFolder(id));
  EXPECT_FALSE(folderRow(id));
  await(ops.setMonitoredFolder("NO-SUCH-FOLDER", false));
  await(ops.removeMonitoredFolder("NO-SUCH-FOLDER"));
  EXPECT_TRUE(problems_.empty());
}

TEST_F(MonitoringOperationsTest, MonitorOnItsOwnThreadAnswersAndRefusesAcrossThreads) {
  QThread thread;
  thread.start();
  monitor_->moveToThread(&thread);
  MonitoringOperations& ops = operations();

  await(ops.addMonitoredFolder(books_));
  await(ops.addMonitoredFolder(library_));
  EXPECT_EQ(all<MonitoredFolderRecord>().size(), 1u);
  EXPECT_EQ(problems_, std::vector<QString>{"vesk’s own library can’t be monitored."});
  await(ops.setMonitoredFolder(all<MonitoredFolderRecord>().at(0).id, false));
  EXPECT_FALSE(all<MonitoredFolderRecord>().at(0).enabled);

  // The monitor goes on its own thread.
  operations_.reset();
  QMetaObject::invokeMethod(monitor_.get(), [this] { monitor_.reset(); }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

}  // namespace
}  // namespace vesk::import
