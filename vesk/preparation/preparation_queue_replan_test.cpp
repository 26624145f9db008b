// Keeping the stored packs in line with what readers need, on a real catalog: replanning drops
// exactly the packs no rule keeps, a dropped pack's file stays while an unsettled transfer uses
// it, content hashes are filled in for good packs only, hyphenation from the reports, and the
// copies left alone by enqueueing.
#include "vesk/preparation/preparation_queue.h"

#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/transfer_item_record.h"
#include "vesk/database/transfer_job_record.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/hyphenated_reports.h"
#include "vesk/library/preparation_report.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/preparation_needs.h"
#include "vesk/preparation/preparation_test_library.h"

#include <QFile>

#include <algorithm>
#include <filesystem>

namespace vesk::preparation {
namespace {

using library::EngineIdentity;
using library::ObjectStore;

class PreparationReplanTest : public test::PreparationLibrary {
 protected:
  const QDateTime now_{QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc()};

  std::unique_ptr<PreparationQueue> makeQueue() {
    return std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_);
  }

  // A pack file of its own bytes in the store.
  QString putPack(const std::string& text) {
    const std::string bytes = text + std::string(80, '.');
    return QString::fromStdString(
        objects_->put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      ObjectStore::Kind::packs));
  }

  void addEdition(const QString& source, const QString& key, const QString& pack, const QDateTime& preparedAt,
                  const QByteArray& report = "{}", std::optional<bool> hyphenated = std::nullopt) {
    EditionRecord e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    e.sourceSha256 = source;
    e.preparationKey = key;
    e.profileId = QStringLiteral("x4");
    e.options = QStringLiteral("{}");
    e.fontSet = 16;
    e.compiler = QStringLiteral("0.2.0");
    e.packSha256 = pack;
    e.packSize = 100;
    e.report = report;
    e.hyphenated = hyphenated;
    e.preparedAt = preparedAt;
    database_.writer->write([&](DatabaseConnection& c) { c.insert(e); });
  }

  void addTransfer(const QString& opId, TransferJobRecord::Status status, const QString& pack) {
    TransferJobRecord job;
    job.opId = opId;
    job.readerId = QStringLiteral("r-x4");
    job.status = status;
    job.reviewedAt = job.updatedAt = now_;
    TransferItemRecord item;
    item.opId = opId;
    item.kind = QStringLiteral("add");
    item.deviceBookId = opId.left(16);
    item.packSha256 = pack;
    item.title = QStringLiteral("A book");
    database_.writer->write([&](DatabaseConnection& c) {
      c.insert(job);
      c.insert(item);
    });
  }

  void addCatalogEntry(const QString& pack) {
    CatalogObservationRecord observation{1, QStringLiteral("r-x4"), 3, 1000, 2000, now_};
    CatalogEntryRecord entry;
    entry.observationId = 1;
    entry.deviceBookId = QStringLiteral("0123456789abcdef");
    entry.packSha256 = pack;
    database_.writer->write([&](DatabaseConnection& c) {
      c.insert(observation);
      c.insert(entry);
    });
  }

  bool hasFile(const QString& pack) const {
    return objects_->contains(ObjectStore::Kind::packs, pack.toStdString());
  }

  std::vector<QString> editionPacks() {
    std::vector<QString> packs;
    for (const EditionRecord& e : all<EditionRecord>()) packs.push_back(e.packSha256);
    std::sort(packs.begin(), packs.end());
    return packs;
  }

  static QString wantedKey(const QString& profile) {
    const EngineIdentity engine = EngineIdentity::current();
    return library::preparationKey(
        library::PrepareOptions::forProfile(*library::DeviceProfile::profile(profile), {}), engine.fontSet,
        engine.build);
  }
};

TEST_F(PreparationReplanTest, ReplanDropsExactlyThePacksNoRuleKeeps) {
  addReader("r-x4", "Desk", "x4", 1);
  const QString kept = addBook("B1", "Kept", fixtureBook("Kept on readers."));
  const QString trashed = addBook("B2", "Trashed", fixtureBook("In the Trash."));
  database_.writer->write(
      [&](DatabaseConnection& c) { c.execute("UPDATE book SET trashed_at = ? WHERE id = 'B2'", now_); });
  const QDateTime day = now_.addDays(-2);

  struct Case {
    const char* why;
    QString source;
    QString key;
    QDateTime preparedAt;
    bool stays;
    QString pack = {};
  };
  std::vector<Case> cases = {
      {"the copy the reader wants", kept, wantedKey("x4"), now_.addDays(-1), true},
      {"an older copy nobody wants", kept, "k-old", day, false},
      {"listed in the reader's catalog", kept, "k-listed", day, true},
      {"used by an unsettled transfer", kept, "k-moving", day, true},
      {"used only by a committed transfer", kept, "k-committed", day, false},
      {"prepared 3599 seconds ago", kept, "k-young", now_.addSecs(-3599), true},
      {"prepared 3600 seconds ago", kept, "k-hour", now_.addSecs(-3600), false},
      {"prepared in the future", kept, "k-future", now_.addDays(1), true},
      {"an old copy whose pack a recent one shares", kept, "k-shared-old", day, true},
      // A book in the Trash wants nothing: only its source's newest edition stays, the first of
      // the two equally new ones.
      {"the trashed book's oldest copy", trashed, wantedKey("x4"), day.addSecs(-3600), false},
      {"the trashed book's first newest copy", trashed, "k-a", day, true},
      {"the trashed book's second newest copy", trashed, "k-b", day, false},
  };
  for (Case& c : cases) {
    c.pack = putPack(c.why);
    addEdition(c.source, c.key, c.pack, c.preparedAt);
  }
  addEdition(kept, "k-shared-recent", cases[8].pack, now_.addSecs(-60));
  addCatalogEntry(cases[2].pack);
  addTransfer(QString(32, QLatin1Char('1')), TransferJobRecord::Status::unknown, cases[3].pack);
  addTransfer(QString(32, QLatin1Char('2')), TransferJobRecord::Status::committed, cases[4].pack);

  auto queue = makeQueue();
  const qint64 dropped = QCoro::waitFor(queue->replan(now_));
  EXPECT_EQ(dropped, std::count_if(cases.begin(), cases.end(), [](const Case& c) { return !c.stays; }));
  const std::vector<QString> left = editionPacks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(std::binary_search(left.begin(), left.end(), c.pack), c.stays);
    EXPECT_EQ(hasFile(c.pack), c.stays);
  }
  EXPECT_EQ(QCoro::waitFor(queue->replan(now_)), 0);
}

TEST_F(PreparationReplanTest, ADroppedPacksFileStaysWhileAnUnsettledTransferUsesIt) {
  const QString source = addBook("B1", "Book", fixtureBook("Text."));
  addReader("r-x4", "Desk", "x4", 1);
  const struct {
    const char* name;
    std::optional<TransferJobRecord::Status> transfer;
    bool fileStays;
  } cases[] = {
      {"prepared", TransferJobRecord::Status::prepared, true},
      {"unknown", TransferJobRecord::Status::unknown, true},
      {"committed", TransferJobRecord::Status::committed, false},
      {"not committed", TransferJobRecord::Status::notCommitted, false},
      {"no transfer", std::nullopt, false},
  };
  auto queue = makeQueue();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pack = putPack(c.name);
    addEdition(source, QStringLiteral("k-%1").arg(n), pack, now_);
    if (c.transfer) addTransfer(QString(32, QLatin1Char('a' + n)), *c.transfer, pack);
    ++n;
    queue->discardPack(pack);
    EXPECT_TRUE(editionPacks().empty());
    EXPECT_EQ(hasFile(pack), c.fileStays);
  }
  // A pack whose file is already gone still loses its rows.
  const QString gone = putPack("gone");
  addEdition(source, QStringLiteral("k-gone"), gone, now_);
  std::filesystem::remove(objects_->url(ObjectStore::Kind::packs, gone.toStdString()));
  queue->discardPack(gone);
  EXPECT_TRUE(editionPacks().empty());
}

TEST_F(PreparationReplanTest, ContentHashesAreFilledForGoodPacksOnly) {
  const QString source = addBook("B1", "Book", fixtureBook("Text."));
  const std::string goodBytes = std::string("VESK") + std::string(12, '\0') + "ABCD" + std::string(100, 'x');
  const QString good = QString::fromStdString(
      objects_->put(std::span(reinterpret_cast<const std::uint8_t*>(goodBytes.data()), goodBytes.size()),
                    ObjectStore::Kind::packs));
  const QString missing = QString(64, QLatin1Char('d'));
  // A file whose bytes no longer hash to its name.
  const QString damaged = QString(64, QLatin1Char('e'));
  {
    QFile file(
        QString::fromStdString(objects_->url(ObjectStore::Kind::packs, damaged.toStdString()).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not what the name says");
  }
  addEdition(source, "k1", good, now_);
  addEdition(source, "k2", good, now_);
  addEdition(source, "k3", missing, now_);
  addEdition(source, "k4", damaged, now_);

  QCoro::waitFor(makeQueue()->backfillContentHashes());

  // The engine version stamp doesn't count: the same content from another build hashes alike.
  std::string otherBuild = goodBytes;
  otherBuild[16] = 'Z';
  const QString expected = library::contentSha256(
      std::span(reinterpret_cast<const std::uint8_t*>(otherBuild.data()), otherBuild.size()));
  for (const EditionRecord& e : all<EditionRecord>()) {
    SCOPED_TRACE(e.preparationKey.toStdString());
    EXPECT_EQ(e.contentSha256, e.packSha256 == good ? std::optional(expected) : std::nullopt);
  }
}

// Editions stored before the answer was kept: read from their reports over several batches of
// rows, exactly as a snapshot would decode them; a row that has its answer keeps it.
TEST_F(PreparationReplanTest, HyphenationIsFilledInFromTheReports) {
  const QString source = addBook("B1", "Book", fixtureBook("Text."));
  library::PreparationReport hyphenated;
  hyphenated.hyphenated = {"en"};
  const library::PreparationReport plain;
  const struct {
    const char* name;
    QByteArray report;
    std::optional<bool> stored;
    bool expected;
  } cases[] = {
      {"hyphenated", hyphenated.toJson(), std::nullopt, true},
      {"not hyphenated", plain.toJson(), std::nullopt, false},
      {"a list but not a whole report", R"({"hyphenated": ["en"]})", std::nullopt, false},
      {"not JSON", R"({"hyphenated": ["en")", std::nullopt, false},
      {"answer already kept", hyphenated.toJson(), false, false},
  };
  constexpr int rows = 2'600;
  for (int i = 0; i < rows; ++i) {
    const auto& c = cases[i % std::size(cases)];
    addEdition(source, QStringLiteral("k%1").arg(i), putPack("p"), now_, c.report, c.stored);
  }

  QCoro::waitFor(makeQueue()->backfillHyphenation());

  const auto editions = all<EditionRecord>();
  ASSERT_EQ(editions.size(), std::size_t{rows});
  for (const EditionRecord& e : editions) {
    const auto& c = cases[e.preparationKey.mid(1).toInt() % std::size(cases)];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.hyphenated, std::optional(c.expected));
    if (!c.stored) {
      EXPECT_EQ(e.hyphenated, std::optional(library::HyphenatedReports::decode(e.report)));
    }
  }
}

TEST_F(PreparationReplanTest, CopiesThatFailedOrWereCancelledSinceTheOpeningAreNotQueuedAgain) {
  addReader("r-x4", "Desk", "x4", 1);
  const QDateTime since = now_;
  const struct {
    const char* name;
    const char* state;
    QDateTime finishedAt;
    bool queuedAgain;
  } cases[] = {
      {"failed long ago", "failed", since.addDays(-30), false},
      {"cancelled before the opening", "canceled", since.addSecs(-1), true},
      {"cancelled at the opening", "canceled", since, false},
      {"cancelled since", "canceled", since.addSecs(60), false},
      {"complete, its pack since lost", "complete", since.addSecs(-60), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString id = QStringLiteral("B%1").arg(n++);
    const QString source = addBook(id, c.name, fixtureBook(c.name));
    database_.writer->write([&](DatabaseConnection& db) {
      JobRecord job;
      job.id = id + "-job";
      job.kind = JobRecord::Kind::prepare;
      job.state = JobRecord::State::queued;
      job.bookId = id;
      job.dedupeKey = dedupeKey(source, wantedKey("x4"));
      job.params = QStringLiteral("{}");
      job.title = QStringLiteral("t");
      job.createdAt = job.updatedAt = since.addDays(-60);
      db.insert(job);
      db.execute("UPDATE job SET state = ?, finished_at = ? WHERE id = ?", QString::fromUtf8(c.state),
                 c.finishedAt, job.id);
    });
  }
  auto queue = makeQueue();
  const auto ids = QCoro::waitFor(queue->enqueueNeeded({"r-x4"}, since));
  std::vector<QString> queuedBooks;
  for (const QString& id : ids) queuedBooks.push_back(*job(id)->bookId);
  std::sort(queuedBooks.begin(), queuedBooks.end());
  std::vector<QString> expected;
  for (int i = 0; i < n; ++i)
    if (cases[i].queuedAgain) expected.push_back(QStringLiteral("B%1").arg(i));
  EXPECT_EQ(queuedBooks, expected);
  for (const QString& id : ids) EXPECT_EQ(job(id)->priority, 1);
}

TEST_F(PreparationReplanTest, AWantedCopyWhosePackFileIsGoneIsDroppedThenQueuedAgain) {
  addReader("r-x4", "Desk", "x4", 1);
  const QString source = addBook("B1", "Book", fixtureBook("Lost and found."));
  const QString lost = putPack("lost");
  addEdition(source, wantedKey("x4"), lost, now_.addDays(-1));
  std::filesystem::remove(objects_->url(ObjectStore::Kind::packs, lost.toStdString()));

  const auto ids = QCoro::waitFor(makeQueue()->enqueueNeeded({"r-x4"}, now_));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(job(ids[0])->dedupeKey, dedupeKey(source, wantedKey("x4")));
  EXPECT_TRUE(editionPacks().empty());
}

}  // namespace
}  // namespace vesk::preparation
