// An export of originals copies off the main thread: a file changed while it is read is read
// again once still, a name taken meanwhile is never written over, and a Stop or a quit leaves no
// part of a file behind, under the book's name or any other.

#include "vesk/shell/originals_export.h"
#include "vesk/shell/app_launch.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/shell_test_library.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

// More than three pieces of a copy.
QByteArray wholeBook() {
  QByteArray bytes;
  for (int i = 0; bytes.size() < (3 << 20) + 17; ++i) bytes += QByteArray::number(i) + ' ';
  return bytes;
}

QString sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file in `folder`, hidden ones too, with its bytes.
std::map<QString, QByteArray> filesIn(const QString& folder) {
  std::map<QString, QByteArray> found;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    QFile file(info.filePath());
    found[info.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  return found;
}

TEST(OriginalsExport, TellsWhatItReadOfAStillFileAndWritesOverNothing) {
  const QByteArray whole = wholeBook();
  QByteArray damaged = whole;
  damaged[10] = 'X';  // in the first piece read
  struct Case {
    const char* what;
    QByteArray before;  // the file as the export finds it; empty: there is none
    // At each piece copied (1, 2, …), with the original's path and the chosen folder.
    std::function<void(int piece, const QString& source, const QString& folder)> meanwhile;
    int stopAt = 0;  // Stop pressed once this many pieces are copied; 0: never
    std::map<QString, QByteArray> folderAfter;
    int exported = 0;
    std::vector<QString> damagedTitles;
    std::vector<std::pair<QString, QString>> failed;
    bool toldChanged = false, toldWhole = false, toldGone = false, stopped = false;
  };
  const Case cases[] = {
      {"a whole file", whole, {}, 0, {{"Emma.epub", whole}}, 1, {}, {}, false, true, false, false},
      {"a damaged file",
       damaged,
       {},
       0,
       {{"Emma.epub", damaged}},
       1,
       {"Emma"},
       {},
       true,
       false,
       false,
       false},
      // A copy put back whole (by a rename over it) while the export read the damaged one.
      {"replaced by a whole copy while it is read",
       damaged,
       [&](int piece, const QString& source, const QString&) {
         if (piece != 1) return;
         QSaveFile back(source);
         ASSERT_TRUE(back.open(QIODevice::WriteOnly));
         back.write(whole);
         ASSERT_TRUE(back.commit());
       },
       0,
       {{"Emma.epub", whole}},
       1,
       {},
       {},
       false,
       true,
       false,
       false},
      // Still being written to at every read: no read of it tells what it is.
      {"written to at every read",
       whole,
       [](int, const QString& source, const QString&) {
         QFile file(source);
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write("more");
       },
       0,
       {},
       0,
       {},
       {{"Emma", "it kept changing while it was being copied"}},
       false,
       false,
       false,
       false},
      // Another program takes the name while the copy is written: its file stays as it was.
      {"its name taken while it is copied",
       whole,
       [](int piece, const QString&, const QString& folder) {
         if (piece == 1) {
           ASSERT_TRUE(writeWhole(folder + "/Emma.epub", "theirs"));
         }
       },
       0,
       {{"Emma.epub", "theirs"}, {"Emma 2.epub", whole}},
       1,
       {},
       {},
       false,
       true,
       false,
       false},
      {"stopped in the middle of its copy", whole, {}, 2, {}, 0, {}, {}, false, false, false, true},
      {"its file gone", {}, {}, 0, {}, 0, {}, {}, false, false, true, false},
      // Removed while it is read: the copy stops being one of it.
      {"its file taken away while it is read",
       whole,
       [](int piece, const QString& source, const QString&) {
         if (piece == 1) QFile::remove(source);
       },
       0,
       {},
       0,
       {},
       {},
       false,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir store, out;
    const QString source = store.filePath("original");
    if (!c.before.isEmpty()) {
      ASSERT_TRUE(writeWhole(source, c.before));
    }
    const std::vector<OriginalsExport::Item> items{
        {"Emma", sha256Of(whole), "Emma.epub", source, true, false}};
    int pieces = 0;
    qint64 lastDone = -1, lastTotal = -1;
    const OriginalsExport::Result result = OriginalsExport::run(
        items, out.path(),
        [&](qint64 done, qint64 total) {
          ++pieces;
          lastDone = done;
          lastTotal = total;
          if (c.meanwhile) c.meanwhile(pieces, source, out.path());
        },
        [&] { return c.stopAt > 0 && pieces >= c.stopAt; });
    EXPECT_EQ(filesIn(out.path()), c.folderAfter);
    EXPECT_EQ(result.outcome.exported, c.exported);
    EXPECT_EQ(result.outcome.damaged, c.damagedTitles);
    EXPECT_EQ(result.outcome.failed, c.failed);
    EXPECT_EQ(result.stopped, c.stopped);
    const std::vector<QString> sha{sha256Of(whole)}, none;
    EXPECT_EQ(result.changed, c.toldChanged ? sha : none);
    EXPECT_EQ(result.readWhole, c.toldWhole ? sha : none);
    EXPECT_EQ(result.gone, c.toldGone ? sha : none);
    EXPECT_EQ(result.troubled.contains(sha.front()), c.toldChanged || c.toldGone);
    if (c.exported > 0 && !c.meanwhile) {
      EXPECT_EQ(lastDone, lastTotal);
    }
  }
}

// A file shorter than its original, still or growing as it is read, is one still being copied back:
// it is left out as such, never exported nor told changed; one that grows whole meanwhile is
// exported whole.
TEST(OriginalsExport, AFileStillBeingCopiedBackIsLeftOutAsShorterNeverDamaged) {
  const QByteArray whole = wholeBook();
  const qint64 third = whole.size() / 3;
  struct Case {
    const char* what;
    qint64 before;     // bytes there when the export reaches it
    qint64 whileRead;  // bytes written on once, as its first piece is copied
    bool incomplete;
  };
  const Case cases[] = {
      {"short and still", third, 0, true},
      {"growing as it is read, still short", third, third, true},
      {"growing whole as it is read", third, whole.size() - third, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir store, out;
    const QString source = store.filePath("original");
    ASSERT_TRUE(writeWhole(source, whole.left(c.before)));
    OriginalsExport::Item item{"Emma", sha256Of(whole), "Emma.epub", source, false, true};
    item.size = whole.size();
    bool grown = false;
    const std::vector<OriginalsExport::Item> items{item};
    const OriginalsExport::Result result = OriginalsExport::run(
        items, out.path(),
        [&](qint64, qint64) {
          if (c.whileRead == 0 || std::exchange(grown, true)) return;
          QFile file(source);
          ASSERT_TRUE(file.open(QIODevice::Append));
          file.write(whole.mid(c.before, c.whileRead));
        },
        {});
    const std::vector<QString> sha{sha256Of(whole)}, none;
    EXPECT_EQ(result.incomplete, c.incomplete ? sha : none);
    EXPECT_EQ(result.changed, none);
    EXPECT_TRUE(result.outcome.damaged.empty());
    EXPECT_EQ(result.readWhole, c.incomplete ? none : sha);
    EXPECT_EQ(result.outcome.exported, c.incomplete ? 0 : 1);
    using Failed = std::vector<std::pair<QString, QString>>;
    const Failed shorter{{"Emma", "it is shorter than its original: it may still be being copied"}};
    EXPECT_EQ(result.outcome.failed, c.incomplete ? shorter : Failed{});
    using Files = std::map<QString, QByteArray>;
    const Files written{{"Emma.epub", whole}};
    EXPECT_EQ(filesIn(out.path()), c.incomplete ? Files{} : written);
  }
}

// The drive under the chosen folder failing at one book, or that book's own original failing,
// at the first, a middle and the last book of a few and of many: a failure of the drive's that
// would fail every book after it ends the export there, said once; one of a book's own is that
// book's, and the rest go on.
TEST(OriginalsExport, EndsAtTheDrivesFirstFailureThatWouldFailTheRest) {
  enum class Cause { noRoom, driveGone, folderGone, noPermission, originalGone, originalChanged };
  const std::pair<Cause, const char*> causes[] = {{Cause::noRoom, "no room"},
                                                 {Cause::driveGone, "the drive gone"},
                                                 {Cause::folderGone, "the folder gone from its path"},
                                                 {Cause::noPermission, "no permission"},
                                                 {Cause::originalGone, "an original gone"},
                                                 {Cause::originalChanged, "an original changed"}};
  const std::pair<int, const char*> places[] = {{0, "first"}, {1, "middle"}, {2, "last"}};
  for (const int count : {3, 1000})
    for (const auto& [cause_, causeName] : causes)
      for (const auto& [place, placeName] : places) {
        const Cause cause = cause_;  // a lambda can't take a structured binding with clang 14
        SCOPED_TRACE(QStringLiteral("%1 at the %2 of %3 books").arg(causeName, placeName).arg(count).toStdString());
        const int at = place == 0 ? 0 : place == 1 ? count / 2 : count - 1;
        QTemporaryDir store, out;
        std::vector<OriginalsExport::Item> items;
        std::vector<QByteArray> bytes;
        for (int i = 0; i < count; ++i) {
          const QByteArray book = "book " + QByteArray::number(i) + ' ' + QByteArray(200, 'x');
          const QString source = store.filePath(QString::number(i));
          ASSERT_TRUE(writeWhole(source, book));
          bytes.push_back(book);
          items.push_back({QStringLiteral("Book %1").arg(i), sha256Of(book), QStringLiteral("Book %1.epub").arg(i),
                           source, false, false});
        }
        if (cause == Cause::originalGone) QFile::remove(items[at].source);
        if (cause == Cause::originalChanged) {
          bytes[at][3] = 'X';
          ASSERT_TRUE(writeWhole(items[at].source, bytes[at]));
        }
        // Room for the books before it and half of it; new files refused from it on.
        qint64 room = bytes[at].size() / 2;
        for (int i = 0; i < at; ++i) room += bytes[i].size();
        qint64 written = 0;
        int made = 0;
        const QString moved = out.path() + "-unmounted";
        OriginalsExport::setDisk(
            {[&] {
               if (cause == Cause::driveGone && made >= at) return ENOTCONN;
               if (cause == Cause::noPermission && made >= at) return EACCES;
               // Unmounted under it: what is written goes on reaching the folder held open.
               if (cause == Cause::folderGone && made == at) {
                 EXPECT_TRUE(QDir().rename(out.path(), moved));
               }
               ++made;
               return 0;
             },
             [&](int fd, const char* data, size_t size) -> ssize_t {
               if (cause != Cause::noRoom) return ::write(fd, data, size);
               const qint64 left = room - written;
               if (left <= 0) {
                 errno = ENOSPC;
                 return -1;
               }
               const ssize_t n = ::write(fd, data, std::min<size_t>(size, size_t(left)));
               if (n > 0) written += n;
               return n;
             }});
        const OriginalsExport::Result result = OriginalsExport::run(items, out.path(), {}, {});
        OriginalsExport::setDisk({});

        const bool halts = cause != Cause::originalGone && cause != Cause::originalChanged;
        std::map<QString, QByteArray> kept;
        std::vector<QString> notReached;
        for (int i = 0; i < count; ++i) {
          if (halts && i >= at) notReached.push_back(items[i].title);
          else if (!(cause == Cause::originalGone && i == at)) kept[items[i].name] = bytes[i];
        }
        // Whole files under the books' names and nothing else, hidden or not.
        const std::map<QString, QByteArray> found = filesIn(QDir(moved).exists() ? moved : out.path());
        const auto unmount = qScopeGuard([&] { QDir(moved).removeRecursively(); });
        QStringList foundNames, keptNames;
        for (const auto& [name, b] : found) foundNames << name;
        for (const auto& [name, b] : kept) keptNames << name;
        EXPECT_EQ(foundNames.mid(0, 12), keptNames.mid(0, 12));
        EXPECT_EQ(foundNames.size(), keptNames.size());
        EXPECT_TRUE(found == kept) << "a file written isn't the book's whole";
        const ExportOutcome& outcome = result.outcome;
        EXPECT_EQ(outcome.exported, int(kept.size()));
        EXPECT_EQ(outcome.notReached.size(), notReached.size());
        EXPECT_TRUE(outcome.notReached == notReached);
        EXPECT_EQ(outcome.failed, (std::vector<std::pair<QString, QString>>{}));
        EXPECT_EQ(outcome.notHere,
                  cause == Cause::originalGone ? std::vector<QString>{items[at].title} : std::vector<QString>{});
        EXPECT_EQ(outcome.damaged,
                  cause == Cause::originalChanged ? std::vector<QString>{items[at].title} : std::vector<QString>{});
        EXPECT_FALSE(result.stopped);
        const QString lead = QStringLiteral("Exported %1 of %2 originals").arg(outcome.exported).arg(count) +
                             (halts ? " to “" + QFileInfo(out.path()).fileName() + "”. " : QString(". "));
        const QString then = at == 0 ? "try again." : QStringLiteral("export the other %1.").arg(count - at);
        QString told;
        switch (cause) {
          case Cause::noRoom:
            told = "The drive holding it is full: free some space or choose another drive, then " + then;
            break;
          case Cause::driveGone:
          case Cause::folderGone: told = "The drive holding it went away: connect it, then " + then; break;
          case Cause::noPermission:
            told = "vesk can’t write there (Permission denied): choose another folder, then " + then;
            break;
          case Cause::originalGone: told = "“" + items[at].title + "” wasn’t exported: its file isn’t on this computer."; break;
          case Cause::originalChanged:
            told = "“" + items[at].title +
                   "” was exported as it is here, but that file doesn’t match its fingerprint: it changed on this "
                   "computer’s disk.";
            break;
        }
        if (at == count - 1 && count - at == 1 && halts && at > 0) told.replace(then, "export the one left.");
        EXPECT_EQ(outcome.alertText().value_or("(none)").toStdString(), (lead + told).toStdString());
      }
}

// A copy an export killed part-way left under its hidden name goes at the next export to that
// folder; one another export is writing now, and the person's own files, stay.
TEST(OriginalsExport, RemovesTheHiddenCopiesAKilledExportLeft) {
  QTemporaryDir store, out;
  const QByteArray book = "a book";
  ASSERT_TRUE(writeWhole(store.filePath("original"), book));
  const QString left = QString::fromLatin1(OriginalsExport::hiddenPrefix) + "k1ll3d";
  const QString writing = QString::fromLatin1(OriginalsExport::hiddenPrefix) + "a11ve0";
  ASSERT_TRUE(writeWhole(out.filePath(left), "part of a book"));
  ASSERT_TRUE(writeWhole(out.filePath(writing), "being written"));
  ASSERT_TRUE(writeWhole(out.filePath(".vesk-export-notes.txt"), "theirs"));
  ASSERT_TRUE(writeWhole(out.filePath("Emma.epub"), "theirs too"));
  const int held = ::open(QFile::encodeName(out.filePath(writing)).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const OriginalsExport::Result result = OriginalsExport::run(
      {{"Emma", sha256Of(book), "Emma.epub", store.filePath("original"), false, false}}, out.path(), {}, {});
  ::close(held);
  EXPECT_EQ(result.outcome.exported, 1);
  EXPECT_EQ(filesIn(out.path()), (std::map<QString, QByteArray>{{writing, "being written"},
                                                                 {".vesk-export-notes.txt", "theirs"},
                                                                 {"Emma.epub", "theirs too"},
                                                                 {"Emma 2.epub", book}}));
}

TEST(OriginalsExport, SaysWhatItDoesAndWhereItStopped) {
  std::vector<OriginalsExport::Item> items{{"Emma", {}, {}, {}, false, false}};
  EXPECT_EQ(OriginalsExport::activityTitle(items), "Exporting “Emma”");
  items.push_back(items.front());
  EXPECT_EQ(OriginalsExport::activityTitle(items), "Exporting 2 originals");
  EXPECT_EQ(OriginalsExport::stoppedText(1, 1000), "Stopped. Exported 1 of 1000 originals.");
  EXPECT_EQ(OriginalsExport::stoppedText(0, 1), "Stopped. Exported 0 of 1 original.");
}

// The disk is as slow as the test holds it: the first piece of the copy waits until the test
// has pressed Stop or begun to quit, while the window goes on answering.
class ExportOnASlowDisk : public ShellLibrary {
 protected:
  void TearDown() override {
    model_.reset();
    processEvents();
    ShellLibrary::TearDown();
  }
  std::unique_ptr<AppModel> model_;
};

TEST_F(ExportOnASlowDisk, AStopOrAQuitEndsItAtItsNextPieceLeavingNoPartOfAFile) {
  enum class End { stop, quit };
  for (const End end : {End::stop, End::quit}) {
    SCOPED_TRACE(end == End::stop ? "Stop" : "quit");
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    int steps = 0;
    LaunchSettings settings{clock_,
                            {.watchSystem = false,
                             .fileStep =
                                 [&] {
                                   std::unique_lock lock(mutex);
                                   ++steps;
                                   if (holding) return;
                                   holding = true;
                                   changed.notify_all();
                                   changed.wait(lock, [&] { return released; });
                                 }},
                            {}};
    auto launched = launchLibrary(settings);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AppEnvironment>>(launched));
    {
      auto environment = std::get<std::shared_ptr<AppEnvironment>>(launched);
      const auto store = [&](const QByteArray& bytes) {
        return QString::fromStdString(environment->objects().put(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
            library::ObjectStore::Kind::originals));
      };
      addBook(environment->database(), "emma", "Emma", 1, store(wholeBook()), "Emma.epub");
      addBook(environment->database(), "persuasion", "Persuasion", 2, store(wholeBook() + "2"),
              "Persuasion.epub");
    }
    QTemporaryDir out;
    AppModel::Services services;
    services.clock = clock_;
    services.hooks.chooseDestination = [&](const QString&, const QString&) {
      return std::optional(out.path());
    };
    model_ = std::make_unique<AppModel>(std::move(launched), services);
    ASSERT_TRUE(processEventsUntil([&] { return model_->books().size() == 2; }));

    model_->exportOriginals({"emma", "persuasion"});
    // Under way beside the window, as a line of work in progress that can be stopped.
    ASSERT_EQ(model_->exportsRunning().size(), 1u);
    EXPECT_EQ(model_->exportsRunning().front().title, "Exporting 2 originals");
    EXPECT_EQ(model_->notice(), std::nullopt);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return holding; }));
    }
    bool closed = false;
    if (end == End::stop)
      model_->stopExport(model_->exportsRunning().front().id);
    else
      model_->closeLibrary([&] { closed = true; });
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    if (end == End::stop) {
      ASSERT_TRUE(processEventsUntil([&] { return model_->exportsRunning().empty(); }));
      ASSERT_TRUE(model_->notice());
      EXPECT_EQ(model_->notice()->text, "Stopped. Exported 0 of 2 originals.");
      EXPECT_EQ(model_->problemAlert(), std::nullopt);
      // Told among the earlier work too: how many of how many went where.
      const std::vector<library::ActivityEntry> earlier = model_->recentActivity();
      ASSERT_FALSE(earlier.empty());
      EXPECT_EQ(earlier.front().title, "Exported 0 of 2 originals to “" + QFileInfo(out.path()).fileName() + "”");
      EXPECT_EQ(earlier.front().status, library::CopyStatus::library);
      EXPECT_EQ(earlier.front().detail, "Stopped · " + out.path() + " · " + library::timeText(clock_->now().toLocalTime().time()));
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return closed; }));
      EXPECT_EQ(model_->notice(), std::nullopt);
    }
    {
      const std::lock_guard lock(mutex);
      EXPECT_EQ(steps, 1) << "the copy went on past the stop";
    }
    EXPECT_EQ(filesIn(out.path()), (std::map<QString, QByteArray>{}));
    std::shared_ptr<AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(processEventsUntil([&] { return !environment || environment.use_count() == 1; }));
    environment.reset();
    QDir(root()).removeRecursively();
  }
}

}  // namespace
}  // namespace vesk::shell::test

namespace vesk::shell::test {
namespace {

// An export that ends, whole or at a drive that is full, leaves its line among the earlier work,
// and the alert of one that couldn't finish names the books it didn't reach in a list of their own.
TEST_F(ExportOnASlowDisk, ItsEndIsALineOfEarlierWork) {
  struct Case {
    const char* what;
    bool full;
    QString title;  // after "Exported "
    library::CopyStatus status;
    QString cause;  // the detail's first part
    std::optional<QString> alert;
    std::optional<AppModel::AlertBooks> books;
  };
  QTemporaryDir out;
  const QString name = QFileInfo(out.path()).fileName();
  const QString full = "Exported 0 of 3 originals to “" + name +
                       "”. The drive holding it is full: free some space or choose another drive, then try again.";
  const Case cases[] = {
      {"whole", false, "3 originals to “" + name + "”", library::CopyStatus::on, {}, std::nullopt, std::nullopt},
      {"the drive full", true, "0 of 3 originals to “" + name + "”", library::CopyStatus::attention,
       "The drive holding it is full · ", full,
       AppModel::AlertBooks{full, {"Not exported yet:", "    Emma", "    Persuasion", "    Sanditon"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(out.path()).removeRecursively();
    QDir().mkpath(out.path());
    LaunchSettings settings{clock_, {.watchSystem = false}, {}};
    auto launched = launchLibrary(settings);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AppEnvironment>>(launched));
    {
      auto environment = std::get<std::shared_ptr<AppEnvironment>>(launched);
      int n = 0;
      for (const char* title : {"Emma", "Persuasion", "Sanditon"}) {
        const QByteArray bytes = QByteArray(title) + " " + QByteArray(1000, 'x');
        const QString sha = QString::fromStdString(environment->objects().put(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
            library::ObjectStore::Kind::originals));
        addBook(environment->database(), QString(title).toLower(), title, ++n, sha, QString(title) + ".epub");
      }
    }
    AppModel::Services services;
    services.clock = clock_;
    services.hooks.chooseDestination = [&](const QString&, const QString&) { return std::optional(out.path()); };
    model_ = std::make_unique<AppModel>(std::move(launched), services);
    ASSERT_TRUE(processEventsUntil([&] { return model_->books().size() == 3; }));
    if (c.full)
      OriginalsExport::setDisk({{}, [](int, const char*, size_t) -> ssize_t {
                                  errno = ENOSPC;
                                  return -1;
                                }});
    model_->exportOriginals({"emma", "persuasion", "sanditon"});
    ASSERT_TRUE(processEventsUntil([&] { return model_->exportsRunning().empty(); }));
    OriginalsExport::setDisk({});
    const std::vector<library::ActivityEntry> earlier = model_->recentActivity();
    ASSERT_FALSE(earlier.empty());
    EXPECT_EQ(earlier.front().title, "Exported " + c.title);
    EXPECT_EQ(earlier.front().status, c.status);
    EXPECT_EQ(earlier.front().detail,
              c.cause + out.path() + " · " + library::timeText(clock_->now().toLocalTime().time()));
    EXPECT_EQ(model_->problemAlert(), c.alert);
    EXPECT_EQ(model_->problemAlertBooks(), c.books);
    std::shared_ptr<AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(processEventsUntil([&] { return !environment || environment.use_count() == 1; }));
    environment.reset();
    QDir(root()).removeRecursively();
  }
}

}  // namespace
}  // namespace vesk::shell::test
