/*
 * Checks how ReaderStore recognises a reader from what it reports and, when known, its MAC
 * address. The match helper only reads and names the outcome, while seen records the meeting, so
 * tests that use both ask match first and then compare the stored rows and the journal. Further
 * tests cover default names, which depend on the other readers of the same model, and the choice
 * of paired readers.
 */
#include "vesk/sync/sync_test_library.h"

namespace vesk::sync {
namespace {

using MatchKind = ReaderStore::Match::Kind;
using testing::at;

// Wraps the static store calls in a read or a write. The MAC is optional in both helpers, since a
// reader may be recognised with or without one.
class ReaderRecognition : public testing::SyncLibrary {
 protected:
  ReaderStore::Seen seen(const ReaderCapabilities& hello, const std::optional<QString>& mac = {}) {
    return write([&](DatabaseConnection& db) { return ReaderStore::recordSeen(db, hello, mac, time()); });
  }
  ReaderStore::Match match(const ReaderCapabilities& hello, const std::optional<QString>& mac = {}) {
    return read([&](DatabaseConnection& db) { return ReaderStore::match(db, hello, mac); });
  }
  std::optional<ReaderRecord> row(const QString& id) {
    return read([&](DatabaseConnection& db) { return db.fetchByKey<ReaderRecord>(id); });
  }
};

// A first meeting creates a row and one journal line; later meetings find the same row by device
// id.
TEST_F(ReaderRecognition, MeetsThenKnowsAReader) {
  const auto first = seen(hello("00000000000000d1"));
  EXPECT_FALSE(first.absorbed);
  auto r = row(first.id);
  ASSERT_TRUE(r);
  // A UUID with hyphens and no braces has 32 digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(r->id.size(), 36);
  EXPECT_EQ(r->id, r->id.toUpper());
  EXPECT_EQ(r->name, "X4");
  EXPECT_EQ(r->profileId, "x4");
  EXPECT_EQ(r->capabilities, "{}");
  EXPECT_EQ(journal("reader"), std::vector<QString>{"Met X4"});

  // A forgotten reader keeps its row with removed_at set. It must still match as known, and seeing
  // it again clears the mark without a second journal line.
  write([&](DatabaseConnection& db) { db.execute("UPDATE reader SET removed_at = ? WHERE id = ?", at(19), first.id); });
  setTime(at(21));
  EXPECT_EQ(match(hello("00000000000000d1")), (ReaderStore::Match{MatchKind::known, first.id, {}, {}, {}}));
  auto again = hello("00000000000000d1");
  again.firmware = "2.0.0";
  EXPECT_EQ(seen(again).id, first.id);
  r = row(first.id);
  EXPECT_EQ(r->lastSeen, at(21));
  EXPECT_EQ(r->firmware, "2.0.0");
  EXPECT_FALSE(r->removedAt);
  EXPECT_EQ(journal("reader").size(), 1u);
}

TEST_F(ReaderRecognition, UnknownModelIsAnX3NamedReader) {
  // Model 99 has no profile of its own, so the row falls back to x3 but takes the neutral name.
  const auto s = seen(hello("00000000000000d1", 99));
  EXPECT_EQ(row(s.id)->profileId, "x3");
  EXPECT_EQ(row(s.id)->name, "Reader");
}

// The same MAC with a new device id must keep the row, its id and its given name.
TEST_F(ReaderRecognition, RekeysByMacOrMeetsAnew) {
  addReader("A", "Kitchen");
  write([&](DatabaseConnection& db) {
    db.execute("UPDATE reader SET mac = 'aa:bb:cc:dd:ee:ff' WHERE id = 'A'");
    // A removal still waiting on the reader, which the change of device id is expected to clear.
    db.execute("INSERT INTO reader_removal (id, reader_id, device_book_id, pack_sha256, size, hand_copy, requested_at) "
               "VALUES ('R', 'A', 'b', 'p', 1, 0, ?)", at(2));
  });
  const QString mac = "aa:bb:cc:dd:ee:ff";
  // Must come before seen, which stores the new device id on A and so changes what match would
  // find.
  EXPECT_EQ(match(hello("00000000000000d2"), mac), (ReaderStore::Match{MatchKind::rekey, "A", {}, {}, {}}));
  EXPECT_EQ(seen(hello("00000000000000d2"), mac).id, "A");
  EXPECT_EQ(row("A")->deviceId, "00000000000000d2");
  EXPECT_EQ(row("A")->name, "Kitchen");
  EXPECT_EQ(all<ReaderRemovalRecord>("SELECT * FROM reader_removal")[0].clearedAt, time());
  EXPECT_EQ(journal("reader"), std::vector<QString>{QString::fromUtf8("Recognised Kitchen by its chip: its firmware’s ID changed")});

  // Without a MAC the same change is a new reader.
  EXPECT_NE(seen(hello("00000000000000d3")).id, "A");
  EXPECT_EQ(all<ReaderRecord>("SELECT * FROM reader").size(), 2u);
}

// The device id points to one row and the MAC to another, and the two must end up as one.
TEST_F(ReaderRecognition, MergesDeviceRowAndMacRow) {
  for (const bool sameMoment : {false, true}) {
    SCOPED_TRACE(sameMoment);
    // Empties the table so that the second round can use the ids A and B again.
    write([&](DatabaseConnection& db) { db.execute("DELETE FROM reader"); });
    addReader("A", "X4", "x4", 5);  // device D1, MAC M
    addReader("B", "X4", "x4", sameMoment ? 5 : 6);
    write([&](DatabaseConnection& db) {
      db.execute("UPDATE reader SET mac = 'aa:bb:cc:dd:ee:ff', device_id = '00000000000000d1' WHERE id = 'A'");
      db.execute("UPDATE reader SET device_id = '00000000000000d2' WHERE id = 'B'");
    });
    const QString mac = "aa:bb:cc:dd:ee:ff";
    // With days 5 and 6 the earlier row A stays. When both are 5, B stays, the row that the device
    // id matched.
    const QString into = sameMoment ? "B" : "A", absorbed = sameMoment ? "A" : "B";
    EXPECT_EQ(match(hello("00000000000000d2"), mac), (ReaderStore::Match{MatchKind::merge, {}, absorbed, into, "B"}));
    EXPECT_EQ(seen(hello("00000000000000d2"), mac), (ReaderStore::Seen{into, absorbed}));
    const auto rows = all<ReaderRecord>("SELECT * FROM reader");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, into);
    // The kept row has the reported device id in both rounds, even when it is A, which held a
    // different one.
    EXPECT_EQ(rows[0].deviceId, "00000000000000d2");
  }
}

// Default names get a suffix only while several readers of one model are present.
TEST_F(ReaderRecognition, TidiesDefaultNames) {
  addReader("A", "X4");
  addReader("B", "X4");
  addReader("C", "Kitchen");
  addReader("D", "X4 1a2b");  // lower case: the person's name
  addReader("P", "X4 Pro", "x4pro");
  write([&](DatabaseConnection& db) {
    // The suffix is the last four digits of the device id in capitals, so 1a2b gives X4 1A2B and
    // c3d4 gives X4 C3D4.
    db.execute("UPDATE reader SET device_id = '0000000000001a2b' WHERE id = 'A'");
    db.execute("UPDATE reader SET device_id = '000000000000c3d4' WHERE id = 'B'");
    ReaderStore::tidyNames(db);
  });
  EXPECT_EQ(row("A")->name, "X4 1A2B");
  EXPECT_EQ(row("B")->name, "X4 C3D4");
  EXPECT_EQ(row("C")->name, "Kitchen");
  EXPECT_EQ(row("D")->name, "X4 1a2b");
  EXPECT_EQ(row("P")->name, "X4 Pro");

  // Forgetting one leaves the other alone with its model: plain X4 again. The forgotten keeps its name.
  write([&](DatabaseConnection& db) {
    // A removed reader no longer counts towards its model and isn't renamed itself.
    db.execute("UPDATE reader SET removed_at = ? WHERE id = 'B'", at(3));
    ReaderStore::tidyNames(db);
  });
  EXPECT_EQ(row("A")->name, "X4");
  EXPECT_EQ(row("B")->name, "X4 C3D4");
}

TEST_F(ReaderRecognition, NamesAndPairing) {
  // A default name is the profile's base name, alone or followed by four capital hex digits. Lower
  // case or three digits make it a person's name, as does another model's base name; the unknown
  // profile x9 goes with Reader.
  const std::vector<std::tuple<QString, QString, bool>> names = {
      {"X4", "x4", true},          {"X4 1A2B", "x4", true},   {"X4 1a2b", "x4", false}, {"X4 1A2", "x4", false},
      {"X4 Pro 00FF", "x4pro", true}, {"X4", "x4pro", false}, {"Reader", "x9", true},   {"Kitchen", "x4", false}};
  for (const auto& [name, profile, isDefault] : names)
    EXPECT_EQ(ReaderStore::isDefaultName(name, profile), isDefault) << name.toStdString();
  EXPECT_EQ(ReaderStore::baseName("x4c"), "X4 Classic");

  addReader("A", "A");
  addReader("B", "B");
  addReader("C", "C");
  write([&](DatabaseConnection& db) {
    ReaderStore::setWirelessKey(db, QString("aa"), "A");
    ReaderStore::setWirelessKey(db, QString("bb"), "B");
    db.execute("UPDATE reader SET removed_at = ? WHERE id = 'B'", at(2));
    // Setting a key for an id with no row must not add a paired reader.
    ReaderStore::setWirelessKey(db, QString("cc"), "nobody");
    ReaderStore::touch(db, "C", at(9));
  });
  const auto paired = read([](DatabaseConnection& db) { return ReaderStore::pairedReaders(db); });
  // Only A is left: B has a key but was removed, and C never got one.
  ASSERT_EQ(paired.size(), 1u);
  EXPECT_EQ(paired[0].id, "A");
  EXPECT_EQ(row("C")->lastSeen, at(9));
}

}  // namespace
}  // namespace vesk::sync
