// A file copied back into the library slowly is read while it is short and still growing: the
// looks and the check judge it only once it is still, and a look's finding that it was gone
// outlasts a restart.
#include "vesk/shell/returning_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <filesystem>
#include <span>

#include "vesk/core/clock.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/missing_original.h"
#include "vesk/shell/library_check.h"

namespace vesk::shell {
namespace {

using library::ObjectStore;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three pieces of the reads' size and a little more: the read is told of each piece.
QByteArray bookBytes() {
  QByteArray bytes;
  for (int i = 0; bytes.size() < 3 * (1 << 20) + 4096; ++i)
    bytes += "line " + QByteArray::number(i) + " of the book\n";
  return bytes;
}

// A library of one original, of `bytes`, whose file a look or a check found gone.
struct ReturningLibrary {
  ReturningLibrary()
      : clock(std::make_shared<ManualClock>()),
        database(AppDatabase::open(dir.path())),
        objects(dir.path().toStdString()),
        bytes(bookBytes()) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    sha = QString::fromStdString(objects.put(span, ObjectStore::Kind::originals));
    database.writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::original(sha, "book.epub", bytes.size()));
      c.insert(library::testrows::book("b1", "Book", sha, library::testrows::at(2)));
    });
    fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(file());
  }
  fs::path file() const { return objects.url(ObjectStore::Kind::originals, sha.toStdString()); }
  QString path() const { return QString::fromStdString(file().string()); }
  void append(const QByteArray& more) const {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(f.write(more), more.size());
  }
  // What the catalog says of the original: "damaged", "whole" (read and matched since the row was
  // made) or "unread".
  std::string recorded() const {
    return database.writer->read([&](DatabaseConnection& c) {
      const bool damaged =
          c.fetchValue<qint64>("SELECT damaged_at IS NOT NULL FROM original WHERE sha256 = ?", sha) == 1;
      const bool verified =
          c.fetchValue<qint64>("SELECT verified_at IS NOT NULL FROM original WHERE sha256 = ?", sha) == 1;
      return std::string(damaged ? "damaged" : verified ? "whole" : "unread");
    });
  }
  void recordMissing() {
    database.writer->write(
        [&](DatabaseConnection& c) { library::recordMissingOriginal(c, sha, clock->now()); });
  }
  // One look, as the model's: what was missing, then what is gone; true when the file still counts
  // as gone or missing.
  bool look(ReturningFiles& returning, const QSet<QString>& toldGone = {}) {
    originalsBackInStore(database, objects, clock->now(), returning);
    const auto gone = absentOriginals(database, objects, clock->now(), returning, {}, toldGone);
    const bool missing = database.writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT missing_at IS NOT NULL FROM original WHERE sha256 = ?", sha) == 1;
    });
    return missing || (gone && std::find(gone->begin(), gone->end(), sha) != gone->end());
  }

  QTemporaryDir dir;
  std::shared_ptr<ManualClock> clock;
  AppDatabase database;
  ObjectStore objects;
  QByteArray bytes;
  QString sha;
};

enum class ToldBy { check, look };

TEST(ReturningFiles, AFileStillBeingCopiedInIsJudgedOnceItIsStill) {
  const QByteArray whole = bookBytes();
  QByteArray changed = whole;
  changed[whole.size() - 10] = 'X';
  struct Case {
    const char* name;
    QByteArray putBack;     // in the store when the first look reads it
    QByteArray whileRead;   // written on while that look reads it
    QByteArray afterwards;  // written on after it, before the file is still
    bool firstLookTells;    // the first look records what it read
    std::string recorded;   // once the file has been still a while and is read again
  };
  const qint64 half = whole.size() / 2, quarter = whole.size() / 4;
  const Case cases[] = {
      {"copied in whole, read half-way", whole.left(half), whole.mid(half, quarter),
       whole.mid(half + quarter), false, "whole"},
      {"copied in whole, read as it ends", whole.left(half), whole.mid(half), {}, false, "whole"},
      {"copied in changed, read half-way", changed.left(half), changed.mid(half, quarter),
       changed.mid(half + quarter), false, "damaged"},
      {"a short copy that stays short", whole.left(half), {}, {}, false, "unread"},
      {"a whole-length copy that is changed and still", changed, {}, {}, true, "damaged"},
      {"a whole copy", whole, {}, {}, true, "whole"},
  };
  for (const ToldBy toldBy : {ToldBy::check, ToldBy::look}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(toldBy == ToldBy::check ? "missing by a check: " : "gone at a look: ") +
                   c.name);
      ReturningLibrary library;
      ReturningFiles returning(library.clock);
      if (toldBy == ToldBy::check)
        library.recordMissing();
      else
        ASSERT_TRUE(library.look(returning));
      library.append(c.putBack);
      bool grown = false;
      returning.whileReading = [&] {
        if (std::exchange(grown, true) || c.whileRead.isEmpty()) return;
        library.append(c.whileRead);
      };
      const bool goneStill = library.look(returning);
      returning.whileReading = {};
      if (!c.firstLookTells) {
        // Nothing is told of a file on its way in: it still counts as gone, and a look at once
        // after tells no more.
        EXPECT_EQ(library.recorded(), "unread");
        EXPECT_TRUE(goneStill);
        EXPECT_TRUE(returning.anySettling());
        library.append(c.afterwards);
        if (c.whileRead.isEmpty()) {
          // Short, and as it was a moment ago: too soon to tell.
          EXPECT_TRUE(library.look(returning));
          EXPECT_EQ(library.recorded(), "unread");
        }
        for (int look = 0; look < 3 && returning.anySettling(); ++look) {
          library.clock->advance(ReturningFiles::settleTime);
          library.look(returning);
        }
      }
      EXPECT_EQ(library.recorded(), c.recorded);
      // A short one is incomplete, and followed until it is whole or has stood still for long.
      EXPECT_EQ(returning.anySettling(), c.recorded == "unread");
    }
  }
}

// Check Every File Now waits for a file still being copied in, on the clock, and reads it then.
TEST(ReturningFiles, TheCheckReadsAFileStillBeingCopiedInOnceItIsStill) {
  const QByteArray whole = bookBytes();
  struct Case {
    const char* name;
    qint64 putBack;  // bytes in the store when the check reaches it
    bool grows;      // the rest is written while the check reads it
    int damaged;
    std::size_t incomplete;
  };
  const Case cases[] = {
      {"copied in while checked", whole.size() / 3, true, 0, 0},
      {"short and still", whole.size() / 3, false, 0, 1},
      {"whole", whole.size(), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReturningLibrary library;
    library.append(whole.left(c.putBack));
    ReturningFiles returning(library.clock);
    bool grown = false;
    returning.whileReading = [&] {
      if (c.grows && !std::exchange(grown, true)) library.append(whole.mid(c.putBack));
    };
    const LibraryCheckResult result =
        checkLibraryFiles(library.database, library.objects, library.clock->now(), {}, {}, {}, &returning);
    EXPECT_EQ(result.damaged, c.damaged);
    EXPECT_EQ(result.missing, 0);
    EXPECT_EQ(result.incompleteOriginals.size(), c.incomplete);
    EXPECT_EQ(library.recorded(), c.damaged ? "damaged" : c.incomplete ? "unread" : "whole");
  }
}

// A look found the file gone; vesk quit; a copy was put back. The next start's look, which never
// saw it gone, reads it.
TEST(ReturningFiles, AFileFoundGoneIsReadWhenBackAfterARestart) {
  const QByteArray whole = bookBytes();
  QByteArray changed = whole;
  changed[3] = 'X';
  for (const auto& [name, putBack, recorded] :
       {std::tuple("whole", whole, "whole"), std::tuple("changed", changed, "damaged")}) {
    SCOPED_TRACE(name);
    ReturningLibrary library;
    {
      ReturningFiles returning(library.clock);
      ASSERT_TRUE(library.look(returning));
    }
    library.clock->advance(10min);
    library.append(putBack);
    ReturningFiles afterRestart(library.clock);
    EXPECT_FALSE(library.look(afterRestart));
    EXPECT_EQ(library.recorded(), recorded);
    // Once read, it is no longer told gone: a copy changed later is the check's to find.
    EXPECT_EQ(library.database.writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT COUNT(*) FROM original WHERE gone_at IS NOT NULL");
    }),
              0);
  }
}

// A copy back that pauses half-way (a network share, a file manager asking a question) for longer
// than the stillness rule is incomplete, never damaged, and whole once the copy ends; only a short
// file that stands still for long is judged, and that finding goes once the copy moves on.
TEST(ReturningFiles, AFileThatPausesHalfWayIsIncompleteUntilTheCopyEnds) {
  const QByteArray whole = bookBytes();
  struct Case {
    const char* name;
    Clock::Duration pause;     // how long the copy stands half-way, looked at every settle time
    const char* duringPause;   // what the catalog says by the pause's end
  };
  const Case cases[] = {
      {"a pause of 8 s", 8s, "unread"},
      {"a pause of a minute", 1min, "unread"},
      {"a pause longer than a short file is waited for", ReturningFiles::incompleteTime + 4s, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReturningLibrary library;
    ReturningFiles returning(library.clock);
    ASSERT_TRUE(library.look(returning));
    library.append(whole.left(whole.size() / 2));
    for (Clock::Duration waited{0}; waited <= c.pause; waited += ReturningFiles::settleTime) {
      library.look(returning);
      library.clock->advance(ReturningFiles::settleTime);
    }
    EXPECT_EQ(library.recorded(), c.duringPause);
    EXPECT_EQ(returning.incompleteFiles().contains(library.sha), c.duringPause == std::string("unread"));
    library.append(whole.mid(whole.size() / 2));
    for (int look = 0; look < 3; ++look) {
      library.look(returning);
      library.clock->advance(ReturningFiles::settleTime);
    }
    EXPECT_FALSE(library.look(returning));
    EXPECT_EQ(library.recorded(), "whole");
    EXPECT_FALSE(returning.anySettling());
  }
}

// A file found damaged is so for the bytes that were read: put back whole while vesk runs, or
// while it is closed, the next look reads it again and the mark goes; one that still looks as it
// did is not read again, and one an earlier version marked without its look is read once.
TEST(ReturningFiles, AFileFoundDamagedIsReadAgainOnceItLooksOtherwise) {
  const QByteArray whole = bookBytes();
  QByteArray changed = whole;
  changed[whole.size() / 2] = 'X';
  struct Case {
    const char* name;
    bool restart;      // vesk is closed while the file is put back
    bool putBack;      // the whole file replaces the damaged one
    bool lookless;     // marked by an earlier version, which kept no look
    const char* recorded;
    int reads;         // of the file's pieces by the look after it
  };
  const Case cases[] = {
      {"put back whole while vesk runs", false, true, false, "whole", 4},
      {"put back whole while vesk is closed", true, true, false, "whole", 4},
      {"left as it was", false, false, false, "damaged", 0},
      {"left as it was, marked by an earlier version", true, false, true, "damaged", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReturningLibrary library;
    library.append(changed);
    auto returning = std::make_unique<ReturningFiles>(library.clock);
    // The whole check finds it changed, and keeps how it looked.
    checkLibraryFiles(library.database, library.objects, library.clock->now(), {}, {}, {}, returning.get());
    ASSERT_EQ(library.recorded(), "damaged");
    if (c.lookless)
      library.database.writer->write([&](DatabaseConnection& db) {
        db.execute("UPDATE original SET damaged_size = NULL, damaged_changed_ns = NULL, damaged_status_ns = NULL");
      });
    if (c.putBack) {
      fs::remove(library.file());
      library.clock->advance(1s);
      library.append(whole);
    }
    if (c.restart) returning = std::make_unique<ReturningFiles>(library.clock);
    int reads = 0;
    returning->whileReading = [&] { ++reads; };
    library.look(*returning);
    EXPECT_EQ(library.recorded(), c.recorded);
    EXPECT_EQ(reads, c.reads);
    // What was read holds: a second look reads nothing.
    reads = 0;
    library.look(*returning);
    EXPECT_EQ(reads, 0);
  }
}

}  // namespace
}  // namespace vesk::shell
