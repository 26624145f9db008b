/*
 * Checks that a library whose catalog has become unreadable can be opened from an earlier version,
 * and that its originals can be saved without a catalog. The fixture builds a working library with
 * one book and two versions, ruins the catalog, then starts a model that meets the launch problem.
 * The tests drive that model and read the outcome from its phase, problem text, scenario and
 * books. The confirm hook records each question in asked_ and answers with agree_, so a test that
 * accepts must set agree_ before it opens a version.
 */
#include <QDir>
#include <QFile>

#include "vesk/library/library_lock.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/shell_test_library.h"

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

// The person's library (in a scratch data folder) with two earlier versions, then a catalog
// that can't be opened.
class RecoveryTest : public ShellLibrary {
 protected:
  void SetUp() override {
    ShellLibrary::SetUp();
    {
      // Held only inside this block, so this reference to the environment is gone before the
      // catalog file is overwritten below.
      auto environment = std::get<std::shared_ptr<AppEnvironment>>(launch());
      // A real original: a book without one would hold the queue in retries on this clock.
      const auto bytes = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>Kept</h1><p>Kept.</p>").build();
      addBook(environment->database(), "B1", "Kept", 1,
              QString::fromStdString(library::ObjectStore(root().toStdString()).put(bytes, library::ObjectStore::Kind::originals)));
      // Only the two versions taken here: the opening's own, with no book yet, goes.
      QDir snapshots(root() + "/snapshots");
      // Listed before the two takes, so the removal after them can't touch the versions this
      // fixture wants.
      const QStringList opening = snapshots.entryList(QDir::Files);
      // Taken two hours and one hour before the clock's time, so versions[0], the newest, is the
      // second one.
      environment->revisions().take("Hourly", clock_->now().addSecs(-7200));
      environment->revisions().take("Hourly", clock_->now().addSecs(-3600));
      for (const QString& file : opening) snapshots.remove(file);
    }
    QFile catalog(catalogPath());
    ASSERT_TRUE(catalog.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A run of x bytes has no SQLite header, so the launch that follows returns a problem instead
    // of an environment.
    catalog.write(QByteArray(8192, 'x'));
    catalog.close();
    // A write-ahead log left behind belongs to the old catalog, and SQLite could read its pages
    // back over the ruined file.
    QFile::remove(catalogPath() + "-wal");
    QFile::remove(catalogPath() + "-shm");

    AppModel::Services services;
    services.clock = clock_;
    // reopenLibrary() prefers this hook to its own launch, which keeps the reopened library on the
    // test's clock with watching off.
    services.launch = [this] { return launch(); };
    services.hooks.confirm = [this](const QString& message, const QString&) {
      asked_.push_back(message);
      return agree_;
    };
    model_ = std::make_unique<AppModel>(launch(), services);
  }
  void TearDown() override {
    // A library opened again runs on in the background: wait for it, or the process may end under it.
    auto environment = model_ ? model_->environment() : nullptr;
    close(model_, environment);
    ShellLibrary::TearDown();
  }
  LaunchResult launch() { return launchLibrary({clock_, {.watchSystem = false}, {}}); }
  QStringList asideFolders() const { return QDir(root()).entryList({"damaged-*"}, QDir::Dirs); }

  // A book added after the newest version: its original is in the store, no version names it.
  QString addedAfterTheVersions() const {
    // Only the object store is written, with no addBook, so the original is one that the reopened
    // catalog doesn't list.
    const auto bytes = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<h1>Later</h1><p>Added later.</p>").build();
    return QString::fromStdString(
        library::ObjectStore(root().toStdString()).put(bytes, library::ObjectStore::Kind::originals));
  }

  std::unique_ptr<AppModel> model_;
  std::vector<QString> asked_;
  bool agree_ = false;
};

TEST_F(RecoveryTest, TheNewestEarlierVersionOpensTheLibraryAgain) {
  ASSERT_EQ(model_->scenario(), library::Scenario::recovery);
  ASSERT_TRUE(model_->launchProblem());
  const auto versions = model_->earlierVersions();
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_GT(versions[0].taken, versions[1].taken) << "newest first";

  model_->openEarlierVersion(versions[0]);
  EXPECT_FALSE(model_->launchProblem());
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::done);
  EXPECT_EQ(model_->scenario(), library::Scenario::everyday);
  EXPECT_EQ(asideFolders().size(), 1) << "the damaged catalog is kept aside";
  ASSERT_EQ(model_->books().size(), 1u);
  EXPECT_EQ(model_->books().front().title, "Kept");
}

TEST_F(RecoveryTest, BooksAddedAfterTheVersionAreOfferedBackAndStayOutWhenDeclined) {
  addedAfterTheVersions();
  model_->openEarlierVersion(model_->earlierVersions()[0]);
  ASSERT_FALSE(model_->launchProblem());
  EXPECT_EQ(asked_, std::vector<QString>{"Add back 1 books added after this version?"});
  EXPECT_FALSE(model_->importing());
  EXPECT_EQ(model_->books().size(), 1u);
}

TEST_F(RecoveryTest, BooksAddedAfterTheVersionComeBackWhenAccepted) {
  const QString added = addedAfterTheVersions();
  agree_ = true;
  model_->openEarlierVersion(model_->earlierVersions()[0]);
  ASSERT_FALSE(model_->launchProblem());
  EXPECT_EQ(asked_, std::vector<QString>{"Add back 1 books added after this version?"});
  // The import ends after openEarlierVersion() has returned, so events are run until the kept book
  // and the added one make 2.
  ASSERT_TRUE(processEventsUntil([&] { return model_->books().size() == 2u && !model_->importing(); }));
  EXPECT_TRUE(std::any_of(model_->books().begin(), model_->books().end(),
                          [&](const library::Book& book) { return book.sourceSHA256 == added; }));
}

TEST_F(RecoveryTest, NothingMovesWhileAnotherCopyHoldsTheLibrary) {
  const auto versions = model_->earlierVersions();
  ASSERT_FALSE(versions.empty());
  {
    // The test's own lock stands in for the other copy: the probe in openEarlierVersion() finds it
    // in use and refuses before restore is reached.
    library::LibraryLock elsewhere(root());
    model_->openEarlierVersion(versions[0]);
    EXPECT_EQ(model_->recoveryProblem(),
              "That version couldn’t be opened: another copy of vesk has the library open. Nothing was changed.");
    EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::waiting);
    EXPECT_TRUE(asideFolders().isEmpty());

    // With the lock still held the launch fails again, and the scenario stays at recovery because
    // only a successful reopening changes it.
    model_->reopenLibrary();
    EXPECT_EQ(model_->launchProblem(), LaunchProblem::inUse());
    EXPECT_EQ(model_->scenario(), library::Scenario::recovery);
  }
}

TEST_F(RecoveryTest, OriginalsAreSavedWithoutTheCatalog) {
  QTemporaryDir safe;
  QDir(root() + "/originals").removeRecursively();  // the one original this test counts
  ASSERT_TRUE(QDir(root()).mkpath("originals"));
  QFile original(root() + "/originals/abc123");
  ASSERT_TRUE(original.open(QIODevice::WriteOnly));
  original.write("book");
  original.close();
  model_ = std::make_unique<AppModel>(launch(), [&] {
    AppModel::Services services;
    services.clock = clock_;
    services.hooks.chooseDirectory = [&](const QString& prompt, const std::optional<QString>&) {
      EXPECT_EQ(prompt, "Save Originals Here");
      return std::optional<QString>(safe.path());
    };
    return services;
  }());
  model_->saveOriginalsHere();
  // The result of a save is reported through the recovery problem text, and names just the last
  // part of the folder's path.
  EXPECT_EQ(model_->recoveryProblem(),
            QString("Saved 1 original (named by its SHA-256) to %1.").arg(QDir(safe.path()).dirName()));
  // The file is already in the folder, so the second save counts 0, which takes the plural
  // wording.
  model_->saveOriginalsHere();
  EXPECT_TRUE(model_->recoveryProblem()->startsWith("Saved 0 originals"));
}

}  // namespace
}  // namespace vesk::shell::test
