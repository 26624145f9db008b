// The upgrade journeys on the program a person runs: the vesk executable of this build is
// started on libraries at every earlier catalog version, left to finish what the opening does in
// the background, ended as a desktop ends it when the session ends, and started again.

#include "tests/support/library/copies_settled.h"
#include "tests/support/library/earlier_library.h"
#include "vesk/app/clean_quit.h"
#include "vesk/app/library_let_go.h"
#include "vesk/app/vesk_process.h"
#include "vesk/database/database_migrator.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vesk::app {
namespace {

using namespace std::chrono_literals;

// Each edition's filled answers, by id.
using Answers = std::map<QString, std::pair<std::optional<QString>, std::optional<bool>>>;

class ExecutableUpgradeJourney : public ::testing::TestWithParam<std::string> {
 protected:
  QString root() const { return data_.filePath(QStringLiteral("vesk")); }
  QString catalog() const { return QDir(root()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

  // A look at the catalog beside the running program, on a connection of its own that is closed
  // again at once: none is left open when vesk closes its log. Absent while the catalog can't
  // answer yet (it is still being migrated).
  template <class T>
  std::optional<T> look(const std::function<T(DatabaseConnection&)>& body) {
    try {
      DatabaseConnection c(catalog(), DatabaseConnection::Access::readOnly, 5'000);
      return body(c);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  bool holds(const std::function<bool(DatabaseConnection&)>& body) { return look(body).value_or(false); }
  qint64 count(const char* sql) {
    return look<qint64>([&](DatabaseConnection& c) { return c.fetchValue<qint64>(sql).value_or(-1); }).value_or(-1);
  }
  qint64 editionsOfPack(const QString& pack) {
    return look<qint64>([&](DatabaseConnection& c) {
             return c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE pack_sha256 = ?", pack).value_or(-1);
           })
        .value_or(-1);
  }
  bool copiesSettled() {
    return holds([&](DatabaseConnection& c) {
      return vesk::test::copiesSettled(c, [&](const QString& sha) { return QFile::exists(root() + "/packs/" + sha); });
    });
  }
  Answers answers() {
    return look<Answers>([](DatabaseConnection& c) {
             Answers all;
             c.forEachRow("SELECT id, content_sha256, hyphenated FROM edition", [&](const SqlStatement& row) {
               all[row.text(0)] = {row.isNull(1) ? std::nullopt : std::optional(row.text(1)),
                                   row.isNull(2) ? std::nullopt : std::optional(row.integer(2) != 0)};
             });
             return all;
           })
        .value_or(Answers{});
  }

  // Waits until `done`, looking again every moment, while vesk runs.
  template <class P>
  bool until(vesk::test::VeskProcess& vesk, P done, std::chrono::milliseconds bound = 300s) {
    const QDeadlineTimer deadline(bound);
    while (!done()) {
      if (deadline.hasExpired() || vesk.ended(100ms)) return done();
    }
    return true;
  }

  // Ends vesk as the desktop does when the session ends; answers whether it quit cleanly.
  bool endSession(vesk::test::VeskProcess& vesk) {
    vesk.signal(SIGTERM);
    const bool ended = vesk.ended(30s);
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_EQ(vesk.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vesk.process().exitCode(), 0) << vesk.process().readAllStandardError().toStdString();
    EXPECT_TRUE(lockFree(root())) << "the library is still locked";
    return ended && vesk.process().exitStatus() == QProcess::NormalExit && vesk.process().exitCode() == 0;
  }

  QTemporaryDir data_, config_, outside_;
};

// Every migration but the newest: the catalog versions an earlier vesk can have left.
std::vector<std::string> earlierVersions() {
  std::vector<std::string> versions;
  for (const QString& identifier : AppDatabase::migrator().identifiers()) versions.push_back(identifier.toStdString());
  versions.pop_back();
  return versions;
}

TEST_P(ExecutableUpgradeJourney, FillsWhatItMustEndsWithTheSessionAndStartsAgainWithNothingLeftToDo) {
  const QDateTime quitAt = QDateTime::currentDateTimeUtc().addSecs(-12 * 3600);
  const vesk::test::EarlierLibrary::Made made =
      vesk::test::EarlierLibrary::build({root(), outside_.path(), QString::fromStdString(GetParam()), 0, quitAt});
  const qint64 liveBooks = made.bookIds.size();
  const auto before = vesk::test::revisionReasons(root());

  {
    vesk::test::VeskProcess vesk(data_.path(), config_.path());
    ASSERT_TRUE(vesk.startWithLibrary()) << vesk.process().readAllStandardError().toStdString();
    // What the opening does by itself: the answers and hashes earlier versions didn't keep are
    // filled in, the copies nothing keeps are dropped, the copies the readers want from this
    // engine are made, and the monitored folder is looked at again.
    ASSERT_TRUE(until(vesk, [&] {
      return count("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL OR content_sha256 IS NULL") == 0 &&
             editionsOfPack(made.unneededPack) == 0;
    })) << "hyphenation unknown: " << count("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL")
        << ", content unknown: " << count("SELECT COUNT(*) FROM edition WHERE content_sha256 IS NULL");
    ASSERT_TRUE(until(vesk, [&] { return copiesSettled(); }));
    if (!made.monitoredFolder.isEmpty()) {
      ASSERT_TRUE(until(vesk, [&] {
        return holds([&](DatabaseConnection& c) {
          const auto scanned = c.fetchValue<QDateTime>("SELECT last_scan FROM monitored_folder");
          return scanned && *scanned > quitAt;
        });
      }));
    }
    EXPECT_FALSE(QFile::exists(root() + "/packs/" + made.unneededPack));
    ASSERT_TRUE(endSession(vesk));
  }
  vesk::test::expectQuitCleanly(root(), liveBooks);
  auto after = vesk::test::revisionReasons(root());
  EXPECT_EQ(std::count(after.begin(), after.end(), QString(backup::CatalogRevisions::beforeUpdating)), 1);
  EXPECT_GE(after.size(), before.size() + 1);
  const Answers filled = answers();
  EXPECT_EQ(editionsOfPack(made.supersededPack), 1) << "the desk reader's old copy stays until the next opening";

  // Started again, there is nothing left to fill; the replanning that follows the fills drops
  // the reader's copy that this engine's has replaced, which says the fills have been looked for.
  {
    vesk::test::VeskProcess vesk(data_.path(), config_.path());
    ASSERT_TRUE(vesk.startWithLibrary()) << vesk.process().readAllStandardError().toStdString();
    ASSERT_TRUE(until(vesk, [&] { return editionsOfPack(made.supersededPack) == 0; }));
    ASSERT_TRUE(until(vesk, [&] { return copiesSettled(); }));
    ASSERT_TRUE(endSession(vesk));
  }
  vesk::test::expectQuitCleanly(root(), liveBooks);
  after = vesk::test::revisionReasons(root());
  EXPECT_EQ(std::count(after.begin(), after.end(), QString(backup::CatalogRevisions::beforeUpdating)), 1);
  const Answers again = answers();
  for (const auto& [id, answer] : again) {
    SCOPED_TRACE(id.toStdString());
    ASSERT_TRUE(filled.contains(id)) << "no copy is made at the second opening";
    EXPECT_EQ(answer, filled.at(id));
  }

  // The catalog is whole, up to date, and holds what the person had.
  DatabaseConnection c(catalog(), DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(c.fetchValues<QString>("PRAGMA quick_check"), std::vector<QString>{QStringLiteral("ok")});
  EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(c), AppDatabase::migrator().identifiers());
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE removed_at IS NULL"), liveBooks);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE hyphenated IS NULL OR content_sha256 IS NULL"), 0);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM note_revision"), 3);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM reader_position WHERE is_current"), 1);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM book_place WHERE book_id = 'B-road' AND progress = 40"), 1);
  EXPECT_EQ(c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE state IN ('queued', 'running')"), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryEarlierCatalog, ExecutableUpgradeJourney, ::testing::ValuesIn(earlierVersions()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace vesk::app
