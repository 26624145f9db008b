#include "vesk/shell/app_launch.h"

#include "vesk/core/work_threads.h"

#include "vesk/backup/no_room.h"
#include "vesk/backup/restore_leftovers.h"
#include "vesk/shell/shell_test_library.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/mount.h>

namespace vesk::shell::test {
namespace {

class Launch : public ShellLibrary {
 public:
  LaunchResult launch() { return launchLibrary({clock_, {.watchSystem = false}, {}}); }

  static std::shared_ptr<AppEnvironment> environmentOf(const LaunchResult& result) {
    auto* e = std::get_if<std::shared_ptr<AppEnvironment>>(&result);
    return e ? *e : nullptr;
  }
  static std::optional<LaunchProblem> problemOf(const LaunchResult& result) {
    auto* p = std::get_if<LaunchProblem>(&result);
    return p ? std::optional(*p) : std::nullopt;
  }

  // A catalog made and closed again, for a test to spoil.
  void makeCatalog() {
    auto made = launch();
    ASSERT_TRUE(environmentOf(made));
  }

  void exec(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(catalogPath().toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  QByteArray catalogBytes() const {
    QFile f(catalogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The lock is free: a new lock can be taken.
  bool lockIsFree() const {
    try {
      library::LibraryLock lock(root());
      return true;
    } catch (const library::LibraryLock::Problem&) {
      return false;
    }
  }
};

TEST_F(Launch, FreshFolderGetsItsFoldersLockAndFullSchema) {
  auto environment = environmentOf(launch());
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->mode(), AppEnvironment::Mode::library);
  EXPECT_TRUE(environment->holdsLock());
  EXPECT_FALSE(lockIsFree());
  for (const char* folder : {"originals", "packs", "firmware", "incoming"})
    EXPECT_TRUE(QDir(root()).exists(QString::fromLatin1(folder))) << folder;
  EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/.lock")));
  const auto applied = environment->database().writer->read(
      [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT identifier FROM schema_migrations"); });
  EXPECT_EQ(applied, AppDatabase::migrator().identifiers());
  environment.reset();
  EXPECT_TRUE(lockIsFree());
}

std::vector<QString> reasons(const QString& root) {
  std::vector<QString> all;
  for (const auto& r : backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(root)))
    all.push_back(r.reason);
  return all;
}

TEST_F(Launch, OpeningRevisionAtMostHourly) {
  makeCatalog();
  EXPECT_EQ(reasons(root()), std::vector<QString>{QStringLiteral("When vesk opened")});
  clock_->advance(std::chrono::minutes(59));
  makeCatalog();
  EXPECT_EQ(reasons(root()).size(), 1u);
  clock_->advance(std::chrono::minutes(1));
  makeCatalog();
  EXPECT_EQ(reasons(root()).size(), 2u);
}

TEST_F(Launch, OpeningRemovesTheCopyAKilledRevisionLeftHalfWritten) {
  makeCatalog();
  const QDir snapshots(backup::CatalogRevisions::folderIn(root()));
  // What a kill during the copy of a revision leaves: the copy and its journal, or a sidecar half written.
  for (const char* name : {"2026-01-01 09.00.00.sqlite.partial", "2026-01-01 09.00.00.sqlite.partial-journal",
                           "2026-01-01 09.00.00.json.1A2B3C4D.tmp"}) {
    QFile file(snapshots.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("half a copy");
  }
  makeCatalog();
  EXPECT_TRUE(snapshots.entryList({QStringLiteral("*partial*"), QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
  EXPECT_EQ(reasons(root()).size(), 1u);
}

TEST_F(Launch, WhatAStoppedRestoreStoredGoesOnlyOnceTheCatalogChecksSound) {
  makeCatalog();
  const library::ObjectStore store(root().toStdString());
  const auto leave = [&] {
    const std::string bytes = "stored by a restore that stopped";
    const QString stray = QString::fromStdString(store.put(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), library::ObjectStore::Kind::originals));
    QFile record(root() + "/" + backup::unfinishedRestoreName);
    EXPECT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(("originals/" + stray + "\n").toUtf8());
    return stray.toStdString();
  };
  std::string stray = leave();
  EXPECT_TRUE(environmentOf(launch()));
  EXPECT_FALSE(store.contains(library::ObjectStore::Kind::originals, stray));
  EXPECT_FALSE(QFile::exists(root() + "/" + backup::unfinishedRestoreName));

  // A damaged catalog can't say which objects it names: nothing goes.
  stray = leave();
  exec("CREATE TABLE spoiled(a); INSERT INTO spoiled VALUES (NULL); PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = 'CREATE TABLE spoiled(a NOT NULL)' WHERE name = 'spoiled';");
  const auto problem = problemOf(launch());
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, LaunchProblem::Kind::damaged);
  EXPECT_TRUE(store.contains(library::ObjectStore::Kind::originals, stray));
  EXPECT_TRUE(QFile::exists(root() + "/" + backup::unfinishedRestoreName));
}

TEST_F(Launch, CatalogOneMigrationBehindGetsOneRevisionThenMigrates) {
  makeCatalog();
  QDir(backup::CatalogRevisions::folderIn(root())).removeRecursively();
  exec("DROP TABLE reader_removal; DELETE FROM schema_migrations WHERE identifier = 'v9-reader-removals';"
       "INSERT INTO original (sha256, size, file_name, format, imported_at) "
       "VALUES ('s', 1, 'e.epub', 'epub', '2026-01-01 00:00:00.000');"
       "INSERT INTO book (id, title, sort_title, current_source, added_at, updated_at) "
       "VALUES ('b1', 'Emma', 'Emma', 's', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
  clock_->advance(std::chrono::hours(2));
  const auto result = launch();
  ASSERT_FALSE(problemOf(result)) << problemOf(result)->text.toStdString();
  auto environment = environmentOf(result);
  const auto all = reasons(root());
  EXPECT_EQ(std::count(all.begin(), all.end(), QStringLiteral("Before updating the catalog")), 1);
  EXPECT_TRUE(environment->database().writer->read([](DatabaseConnection& c) { return c.tableExists("reader_removal"); }));
}

TEST_F(Launch, ProblemsLeaveTheLockFree) {
  struct Case {
    const char* name;
    std::function<void(Launch&)> spoil;
    LaunchProblem::Kind kind;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](Launch& t) {
         QDir().mkpath(t.root());
         QFile f(t.catalogPath());
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(8192, 'x'));
       },
       LaunchProblem::Kind::unreadable},
      {"newer catalog",
       [](Launch& t) {
         t.makeCatalog();
         // Left as a clean quit leaves it: the log folded back, the file in rollback mode.
         t.exec("PRAGMA journal_mode = DELETE; INSERT INTO schema_migrations VALUES ('v99-from-the-future')");
       },
       LaunchProblem::Kind::newer},
      {"newer catalog in write-ahead mode",
       [](Launch& t) {
         t.makeCatalog();
         t.exec("INSERT INTO schema_migrations VALUES ('v99-from-the-future')");
       },
       LaunchProblem::Kind::newer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(root()).removeRecursively();
    c.spoil(*this);
    const QByteArray before = catalogBytes();
    const auto revisionsBefore = reasons(root());
    const auto catalogFiles = [&] { return QDir(root()).entryList({QStringLiteral("library.sqlite*")}, QDir::Files); };
    const auto files = catalogFiles();
    const auto problem = problemOf(launch());
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, c.kind);
    EXPECT_EQ(catalogBytes(), before);
    EXPECT_EQ(catalogFiles(), files);
    EXPECT_EQ(reasons(root()), revisionsBefore);
    EXPECT_TRUE(lockIsFree());
  }
}

// While it lives, every write SQLite makes through its unix files fails as on a full disk.
class FullDisk {
 public:
  FullDisk() {
    set("write", &write);
    set("pwrite", &pwrite);
    set("pwrite64", &pwrite);
    set("ftruncate", &ftruncate);
    set("fallocate", &fallocate);
  }
  ~FullDisk() {
    for (const char* call : {"write", "pwrite", "pwrite64", "ftruncate", "fallocate"})
      vfs_->xSetSystemCall(vfs_, call, nullptr);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  template <class F>
  void set(const char* call, F* replacement) {
    vfs_->xSetSystemCall(vfs_, call, reinterpret_cast<sqlite3_syscall_ptr>(replacement));
  }
  static ssize_t write(int, const void*, size_t) { return errno = ENOSPC, -1; }
  static ssize_t pwrite(int, const void*, size_t, off_t) { return errno = ENOSPC, -1; }
  static int ftruncate(int, off_t) { return errno = ENOSPC, -1; }
  static int fallocate(int, off_t, off_t) { return ENOSPC; }  // posix_fallocate answers the error itself
  sqlite3_vfs* vfs_ = sqlite3_vfs_find("unix");
};

TEST_F(Launch, FullDiskAtOpeningIsNoDamageAndChangesNothing) {
  {
    auto environment = environmentOf(launch());
    ASSERT_TRUE(environment);
    addBook(environment->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
    // As at a clean quit: the log is folded back and removed, so the next opening must make it again.
    environment->database().writer->closeLog();
  }
  ASSERT_FALSE(QFile::exists(catalogPath() + QStringLiteral("-wal")));
  const QByteArray before = catalogBytes();
  const auto revisionsBefore = reasons(root());
  std::optional<LaunchProblem> problem;
  {
    const FullDisk full;
    problem = problemOf(launch());
  }
  ASSERT_TRUE(problem);
  EXPECT_TRUE(backup::isNoRoom(*problem)) << problem->text.toStdString();
  EXPECT_EQ(problem->text, "The disk that holds your library is full: database or disk is full");
  EXPECT_EQ(catalogBytes(), before);
  EXPECT_EQ(reasons(root()), revisionsBefore);
  EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("damaged-*")}, QDir::Dirs).isEmpty());
  EXPECT_TRUE(lockIsFree());

  // With room again the same catalog opens, its book still there.
  auto environment = environmentOf(launch());
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->database().writer->read(
                [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT title FROM book"); }),
            QStringLiteral("Emma"));
}

// Binds a folder read-only onto itself while it lives, as a disk mounted read-only would be.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const QString& folder) : path_(QFile::encodeName(folder)) {
    if (::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) return;
    mounted_ = true;
    readOnly_ = ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyMount() { release(); }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
  bool readOnly() const { return readOnly_; }
  void release() {
    if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
    mounted_ = readOnly_ = false;
  }

 private:
  QByteArray path_;
  bool mounted_ = false;
  bool readOnly_ = false;
};

// A whole catalog that can't be written is told as read-only, never as damage, naming what to mend:
// the folder on a read-only disk, or the catalog's own file when only it can't be written. Trying
// again once it can be written opens that same catalog, nothing moved aside.
TEST_F(Launch, AFolderThatCantBeWrittenIsReadOnlyAndOpensWholeOnceItCanBe) {
  {
    auto environment = environmentOf(launch());
    ASSERT_TRUE(environment);
    addBook(environment->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
    environment->database().writer->closeLog();
  }
  struct Case {
    const char* name;
    QString readOnly;  // what is mounted read-only
    QString file;      // the file named as the one to mend; empty for the folder
  };
  for (const Case& c : {Case{"the folder", root(), {}}, Case{"only the catalog file", catalogPath(), catalogPath()}}) {
    SCOPED_TRACE(c.name);
    const QByteArray before = catalogBytes();
    ReadOnlyMount mount(c.readOnly);
    if (!mount.readOnly()) GTEST_SKIP() << "this machine doesn't let the test mount a folder read-only";

    AppModel::Services services;
    services.clock = clock_;
    services.launch = [this] { return launch(); };
    auto model = std::make_unique<AppModel>(launch(), services);
    processEvents();
    ASSERT_TRUE(model->launchProblem());
    EXPECT_EQ(model->launchProblem()->kind, LaunchProblem::Kind::readOnly) << model->launchProblem()->text.toStdString();
    EXPECT_EQ(model->launchProblem()->folder, root());
    EXPECT_EQ(model->launchProblem()->file, c.file) << model->launchProblem()->text.toStdString();
    EXPECT_EQ(model->scenario(), library::Scenario::recovery);
    model->reopenLibrary();  // still read-only
    EXPECT_EQ(model->launchProblem()->kind, LaunchProblem::Kind::readOnly);

    mount.release();
    EXPECT_EQ(catalogBytes(), before);
    model->reopenLibrary();
    EXPECT_FALSE(model->launchProblem());
    ASSERT_TRUE(model->environment());
    EXPECT_EQ(model->environment()->database().writer->read(
                  [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT title FROM book"); }),
              QStringLiteral("Emma"));
    EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("damaged-*")}, QDir::Dirs).isEmpty());

    // What the opened library set off (its folder monitor, its preparation queue, the look for
    // its originals) ends with it before the next case opens it again.
    const std::weak_ptr<AppEnvironment> opened = model->environment();
    model.reset();
    EXPECT_TRUE(processEventsUntil([&] { return opened.expired(); })) << "background work still holds the library";
  }
}

TEST_F(Launch, LockHeldElsewhereIsInUseAndTouchesNothing) {
  makeCatalog();
  const QByteArray before = catalogBytes();
  library::LibraryLock held(root());
  EXPECT_EQ(problemOf(launch()), LaunchProblem::inUse());
  EXPECT_EQ(catalogBytes(), before);
}

// A copy that is quitting lets the library go within moments: a start waits for it a little and
// opens the library rather than send the person away. One that isn't quitting, or doesn't let go
// within the wait, is named as in use.
TEST_F(Launch, AStartWaitsBrieflyForACopyThatIsQuitting) {
  using namespace std::chrono_literals;
  makeCatalog();
  // The other copy, letting go of the library after the start's `letGoAfter`th look.
  struct OtherCopy : ManualClock {
    std::unique_ptr<library::LibraryLock> lock;
    int letGoAfter = 0;  // 0: never
    int looks = 0;
    void wait(Duration delay) override {
      ManualClock::wait(delay);
      if (++looks == letGoAfter) lock.reset();
    }
  };
  struct Case {
    const char* name;
    bool quitting;
    int letGoAfter;
    bool opens;
  };
  for (const Case& c : {Case{"running on", false, 0, false}, Case{"quitting, and still there after the wait", true, 0, false},
                        Case{"quitting, and gone at the third look", true, 3, true}}) {
    SCOPED_TRACE(c.name);
    const auto other = std::make_shared<OtherCopy>();
    other->lock = std::make_unique<library::LibraryLock>(root());
    if (c.quitting) other->lock->markClosing();
    other->letGoAfter = c.letGoAfter;
    const LaunchResult result = launchLibrary({other, {.watchSystem = false}, {}});
    if (!c.opens) {
      EXPECT_EQ(problemOf(result), LaunchProblem::inUse());
      if (!c.quitting) EXPECT_EQ(other->looks, 0) << "no wait for a copy that goes on";
      else EXPECT_GE(other->monotonic(), 2s) << "a wait before it is named";
      EXPECT_LE(other->monotonic(), 10s) << "a brief one";
      continue;
    }
    std::weak_ptr<AppEnvironment> opened = environmentOf(result);
    ASSERT_FALSE(opened.expired());
    EXPECT_EQ(other->looks, 3);
    // The lock taken carries no mark of the copy that quit: a start now is sent away at once.
    const auto next = std::make_shared<OtherCopy>();
    EXPECT_EQ(problemOf(launchLibrary({next, {.watchSystem = false}, {}})), LaunchProblem::inUse());
    EXPECT_EQ(next->looks, 0);
  }
}

// Another program holds the catalog as vesk starts: the start waits only a moment before its
// window says so, and the library opens at a later look once the program lets go, without Try
// Again; while it holds on, the page stays.
TEST_F(Launch, ACatalogHeldByAnotherProgramOpensOnceItLetsGo) {
  const LaunchSettings settings{clock_, {.watchSystem = false}, {}};
  const QByteArray catalog = catalogPath().toUtf8();
  const auto run = [&](const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(catalog.constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    return db;
  };
  const struct {
    const char* name;
    const char* held;
  } cases[] = {
      {"a reader", "BEGIN; SELECT COUNT(*) FROM book;"},
      {"a writer", "BEGIN IMMEDIATE; UPDATE book SET title = title;"},
      {"a lock kept", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"},
  };
  AppModel::Services services;
  services.clock = clock_;
  services.launch = [settings] { return launchLibrary(settings); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(environmentOf(launch()));
    // As a clean quit leaves it: the log folded back, the file in rollback mode.
    sqlite3_close(run("PRAGMA journal_mode = DELETE"));
    sqlite3* other = run(c.held);
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(launchLibrary(settings), services);
    ASSERT_TRUE(model->launchProblem());
    EXPECT_EQ(model->launchProblem()->kind, LaunchProblem::Kind::busy);
    for (int i = 0; i < 3; ++i) {
      clock_->advance(std::chrono::milliseconds(250));
      processEvents();
      WorkThreads::runs()->waitForDone();
      processEvents();
    }
    EXPECT_TRUE(model->launchProblem()) << "opened while the other program held the catalog";
    EXPECT_FALSE(model->environment());

    sqlite3_close(other);
    clock_->advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(processEventsUntil([&] { return !model->launchProblem() && model->environment(); }));
    std::shared_ptr<AppEnvironment> environment = model->environment();
    close(model, environment);
  }
}

// Another program reading or writing the catalog as vesk opens holds a lock on it: the start waits
// for it, opens the library whole when it lets go within the wait, and names the catalog busy when
// it doesn't, changing nothing. Only a file that isn't a catalog, or isn't whole, is damage.
TEST_F(Launch, ACatalogAnotherProgramHoldsIsWaitedForAndNeverDamage) {
  // The other program's connection to the catalog, letting go after the start's `letGoAfter`th wait.
  struct OtherProgram : ManualClock {
    sqlite3* db = nullptr;
    int letGoAfter = 0;  // 0: never
    int waits = 0;
    void letGo() { sqlite3_close(std::exchange(db, nullptr)); }
    void wait(Duration delay) override {
      ManualClock::wait(delay);
      if (++waits == letGoAfter) letGo();
    }
    ~OtherProgram() override { letGo(); }
  };
  enum class Found { opens, busy, damage };
  struct Case {
    const char* name;
    const char* held;  // what the other program runs, keeping what it took; none: the file is spoiled
    int letGoAfter;
    Found found;
  };
  const std::vector<Case> cases = {
      {"busy by a reader", "BEGIN; SELECT COUNT(*) FROM book;", 0, Found::busy},
      {"busy by a writer", "BEGIN IMMEDIATE; UPDATE book SET title = title;", 0, Found::busy},
      {"locked for good", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", 0, Found::busy},
      {"a reader that lets go during the wait", "BEGIN; SELECT COUNT(*) FROM book;", 5, Found::opens},
      {"a writer that lets go during the wait", "BEGIN IMMEDIATE; UPDATE book SET title = title;", 5, Found::opens},
      {"a lock let go during the wait", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", 5, Found::opens},
      {"not a database", nullptr, 0, Found::damage},
      {"cut short", nullptr, 0, Found::damage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(root()).removeRecursively();
    {
      auto environment = environmentOf(launch());
      ASSERT_TRUE(environment);
      addBook(environment->database(), QStringLiteral("b1"), QStringLiteral("Emma"), 1);
      for (int i = 0; i < 20; ++i)
        addBook(environment->database(), QStringLiteral("f%1").arg(i), QStringLiteral("Filler %1").arg(i), i + 2);
    }
    // As a clean quit leaves it: the log folded back, the file in rollback mode.
    exec("PRAGMA journal_mode = DELETE");
    const auto other = std::make_shared<OtherProgram>();
    if (c.held) {
      ASSERT_EQ(sqlite3_open(catalogPath().toUtf8().constData(), &other->db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other->db, c.held, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other->db);
      other->letGoAfter = c.letGoAfter;
    } else {
      QFile f(catalogPath());
      if (QLatin1StringView(c.name) == QLatin1StringView("cut short")) {
        ASSERT_TRUE(f.resize(f.size() / 2));
      } else {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(64 * 1024, 'x'));
      }
    }
    const QByteArray before = catalogBytes();

    const LaunchResult result = launchLibrary({other, {.watchSystem = false}, {}});
    const auto problem = problemOf(result);
    EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("damaged-*")}, QDir::Dirs).isEmpty());
    switch (c.found) {
      case Found::opens: {
        const auto environment = environmentOf(result);
        ASSERT_TRUE(environment) << (problem ? problem->text.toStdString() : "");
        EXPECT_EQ(environment->database().writer->read([](DatabaseConnection& db) {
          return db.fetchValue<QString>("SELECT title FROM book WHERE id = 'b1'");
        }),
                  QStringLiteral("Emma"));
        break;
      }
      case Found::busy: {
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, LaunchProblem::Kind::busy) << problem->text.toStdString();
        EXPECT_EQ(problem->file, catalogPath());
        EXPECT_FALSE(problem->text.isEmpty());
        EXPECT_GE(other->monotonic(), AppDatabase::busyWait) << "waited for before it is named";
        EXPECT_LE(other->monotonic(), 2 * AppDatabase::busyWait) << "a brief wait";
        EXPECT_EQ(catalogBytes(), before);
        EXPECT_TRUE(lockIsFree());
        // Once the other program lets go, the library opens as it was.
        other->letGo();
        const auto environment = environmentOf(launch());
        ASSERT_TRUE(environment);
        EXPECT_EQ(environment->database().writer->read([](DatabaseConnection& db) {
          return db.fetchValue<qint64>("SELECT COUNT(*) FROM book");
        }),
                  21);
        break;
      }
      case Found::damage:
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->kind == LaunchProblem::Kind::damaged || problem->kind == LaunchProblem::Kind::unreadable)
            << int(problem->kind);
        EXPECT_FALSE(backup::isNoRoom(*problem));
        break;
    }
  }
}

TEST_F(Launch, IntegrityProblemsAreDamagedWithTheFirstThreeJoined) {
  makeCatalog();
  exec("CREATE TABLE spoiled(a, b, c, d, e); INSERT INTO spoiled VALUES (NULL, NULL, NULL, NULL, NULL);"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = 'CREATE TABLE spoiled(a NOT NULL, b NOT NULL, c NOT NULL, d NOT NULL, "
       "e NOT NULL)' WHERE name = 'spoiled';");
  const LaunchResult result = launch();
  const auto problem = problemOf(result);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, LaunchProblem::damaged(
                          QStringLiteral("NULL value in spoiled.a; NULL value in spoiled.b; NULL value in spoiled.c")));
  EXPECT_TRUE(lockIsFree());

  // The model made from it shows the recovery screen and starts nothing on the damaged catalog.
  const QByteArray before = catalogBytes();
  AppModel model(result);
  processEvents();
  EXPECT_EQ(model.scenario(), library::Scenario::recovery);
  EXPECT_EQ(model.launchProblem(), problem);
  EXPECT_FALSE(model.environment());
  EXPECT_FALSE(model.hub());
  EXPECT_EQ(model.tasks().size(), 0);
  EXPECT_EQ(catalogBytes(), before);
  EXPECT_TRUE(lockIsFree());
}

TEST(LaunchProblem, EqualOnlyForTheSameCaseAndText) {
  EXPECT_EQ(LaunchProblem::damaged(QStringLiteral("x")), LaunchProblem::damaged(QStringLiteral("x")));
  EXPECT_NE(LaunchProblem::damaged(QStringLiteral("x")), LaunchProblem::unreadable(QStringLiteral("x")));
  EXPECT_NE(LaunchProblem::damaged(QStringLiteral("x")), LaunchProblem::damaged(QStringLiteral("y")));
  EXPECT_EQ(LaunchProblem::inUse(), LaunchProblem::inUse());
  EXPECT_NE(LaunchProblem::inUse(), LaunchProblem::newer());
}

TEST_F(Launch, TestHostOpensAFreshTemporaryLibraryWithoutALock) {
  qputenv("VESK_TEST_HOST", "1");
  auto first = environmentOf(launch());
  auto second = environmentOf(launch());
  qunsetenv("VESK_TEST_HOST");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->holdsLock());
  EXPECT_NE(first->location(), second->location());
  EXPECT_TRUE(QFileInfo(first->location().root).fileName().startsWith(QStringLiteral("vesk-test-host-")));
  EXPECT_FALSE(QFile::exists(first->location().root + QStringLiteral("/.lock")));
  for (const auto& e : {first, second}) QDir(e->location().root).removeRecursively();
}

}  // namespace
}  // namespace vesk::shell::test
