/*
 * Drives the hub's card handling through volumes that the test mounts and unmounts itself, and
 * checks the resulting cards, notices, log lines, syncs and remembered settings. A test stores its
 * observations first, then makes the hub, then mounts. Recognition is finished by the time mount
 * returns; a sync ends later, so its results are awaited through synced_.
 */
#include "vesk/hub/hub_test_library.h"

#include "vesk/sync/card_volume.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vesk::hub {
namespace {

using testing::at;

using library::SyncPhase;
namespace fs = std::filesystem;

// Readers known by their last catalogs, and a card in a temporary folder.
class HubCards : public testing::HubLibrary {
 protected:
  void SetUp() override {
    HubLibrary::SetUp();
    root_ = dir_.filePath(QStringLiteral("CARD"));
    fs::create_directories(fs::path(root_.toStdString()) / "vesk");
    // A plain file at vesk/index is what makes the folder count as a card.
    std::ofstream(fs::path(root_.toStdString()) / "vesk" / "index") << "reader";
  }
  // A reader whose last observation was `generation` with no books.
  void addObserved(const QString& id, std::uint32_t generation) {
    addReader(id, id, QStringLiteral("x3"));
    write([&](DatabaseConnection& db) { sync::ReaderStore::recordObservation(db, id, generation, 1, 2, at(3), {}); });
  }
  // No books are written, so a reader observed at the same generation without books matches: both
  // sets are empty and both counts are 0.
  void writeCardCatalog(std::uint32_t generation) {
    sync::CardVolume(root_.toStdString()).writeCatalog(generation, {}, std::nullopt);
  }
  QString remembered(const QString& uuid) const {
    // Read from the settings themselves, so the key the hub stores under is checked too.
    return QSettings().value(QStringLiteral("cardReaders")).toMap().value(uuid).toString();
  }

  QString root_;
};

TEST_F(HubCards, ACardMatchingOneReaderIsRememberedAndSynced) {
  addObserved("R", 3);
  writeCardCatalog(3);
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  volumes_->names[root_] = QStringLiteral("READER");
  volumes_->mount(root_, QStringLiteral("1234-ABCD"));
  ASSERT_EQ(hub.cardIds(), QSet<QString>{"R"});
  EXPECT_TRUE(hub.hasCardOnly("R"));
  EXPECT_EQ(hub.cards().value("R").name, "READER");
  EXPECT_EQ(remembered("1234-ABCD"), "R");
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_EQ(hub.syncState("R").phase, SyncPhase::done);
  EXPECT_EQ(logOf("R").back(), "Up to date: 1 added.");
  EXPECT_FALSE(hub.cards().value("R").busy);
  const auto caps = hub.knownCapabilities("R");
  ASSERT_TRUE(caps && caps->features);
  EXPECT_EQ(caps->maxPayload, 4112);
  EXPECT_EQ(caps->window, 4);
  EXPECT_EQ(caps->features->flags, 0x4Fu);
  // Up from 3: the sync that added the book wrote a new catalog, and the capabilities are read off
  // the card afresh.
  EXPECT_EQ(caps->generation, 4u) << "the card's catalog now";

  // Ejecting a card-only reader unmounts its volume; a refusal becomes its notice.
  volumes_->ejectFailure = QStringLiteral("The device is busy.");
  hub.eject("R");
  EXPECT_EQ(volumes_->ejected, std::vector<QString>{root_});
  EXPECT_EQ(hub.notices().value("R"), QString::fromUtf8("The card couldn’t be ejected: The device is busy."));

  volumes_->unmount(root_);
  EXPECT_TRUE(hub.cardIds().isEmpty());
  EXPECT_FALSE(hub.isReachable("R"));

  // Its catalog changed, yet its UUID still names it; its name falls back to the folder's.
  volumes_->names.clear();
  volumes_->mount(root_, QStringLiteral("1234-ABCD"));
  EXPECT_EQ(hub.cards().value("R").name, "CARD");
  ASSERT_TRUE(until([&] { return synced_.size() == 2; }));
  // The book is on the card already, so nothing is added this time.
  EXPECT_EQ(logOf("R").back(), "Up to date.");
}

TEST_F(HubCards, RemovedWhileSyncingLeavesTheCardNotice) {
  addObserved("R", 3);
  writeCardCatalog(3);
  addPrepared("B1", "Emma", "e1", 3000);
  ReaderHub& hub = makeHub();
  QObject::connect(&hub, &ReaderHub::syncsChanged, [&] {
    // The signal can come again after the unmount; asking whether the card is still there keeps it
    // to one.
    if (hub.syncState("R").stage == 2 && hub.cards().contains("R")) volumes_->unmount(root_);
  });
  volumes_->mount(root_, QStringLiteral("1234-ABCD"));
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_EQ(hub.notices().value("R"), ReaderHub::cardRemovedText);
  EXPECT_TRUE(hub.cards().isEmpty()) << "the end of the run doesn't bring it back";
}

TEST_F(HubCards, ACardMatchingTwoReadersIsUnknownUntilAssigned) {
  addObserved("R", 3);
  addObserved("S", 3);
  // T differs by its generation alone, so the ambiguity comes from R and S.
  addObserved("T", 2);
  writeCardCatalog(3);
  ReaderHub& hub = makeHub();
  volumes_->mount(root_, QStringLiteral("1234-ABCD"));
  volumes_->mount(root_, QStringLiteral("1234-ABCD"));
  ASSERT_EQ(hub.unknownCards().size(), 1u) << "reported twice, listed once";
  EXPECT_TRUE(hub.cardIds().isEmpty());
  // An ambiguous match stores nothing.
  EXPECT_EQ(remembered("1234-ABCD"), "");

  // Assigning remembers the choice and starts the sync without another mount.
  hub.assignCard(root_, "S");
  EXPECT_TRUE(hub.unknownCards().empty());
  EXPECT_EQ(remembered("1234-ABCD"), "S");
  EXPECT_EQ(hub.cardIds(), QSet<QString>{"S"});
  ASSERT_TRUE(until([&] { return synced_.size() == 1; }));
  EXPECT_EQ(synced_.front(), "S");
}

TEST_F(HubCards, NotACard) {
  // Observed at generation 0 with no books, the nearest thing to a card without a catalog, which
  // still must not be taken for this reader's.
  addObserved("R", 0);
  ReaderHub& hub = makeHub();
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"an index folder", [](const fs::path& r) { fs::create_directories(r / "vesk" / "index"); }},
      {"no catalog", [](const fs::path& r) { std::ofstream(r / "vesk" / "index") << "reader"; }},
  };
  for (const auto& c : cases) {
    const QString root = dir_.filePath(QString::fromUtf8(c.name));
    fs::create_directories(fs::path(root.toStdString()) / "vesk");
    c.make(fs::path(root.toStdString()));
    // The case's name serves as the UUID too, which keeps the two volumes apart.
    volumes_->mount(root, QString::fromUtf8(c.name));
  }
  EXPECT_TRUE(hub.cardIds().isEmpty());
  ASSERT_EQ(hub.unknownCards().size(), 1u) << "the folder isn't a card; the card without a catalog is unknown";
  EXPECT_TRUE(hub.unknownCards().front().root.endsWith("no catalog"));
}

}  // namespace
}  // namespace vesk::hub
