// Two reader rows of one device folded into one: rows move, collisions settle
// in favour of the surviving row or the live identity, one journal entry.
#include "vesk/database/app_database.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vesk {
namespace {

// value() throws on text that can't be parsed, so a mistyped stamp fails the test at once.
QDateTime mergeStamp(const char* text) { return parseDateText(text).value(); }

// Firmware and font set are derived from the id, so A and B differ and the survivor shows whose
// identity it took. Both sighting times are equal for all readers, and a test overrides them where
// they matter.
ReaderRecord reader(const char* id, const char* device, const char* name) {
  ReaderRecord r;
  r.id = QString::fromLatin1(id);
  r.deviceId = QString::fromLatin1(device);
  r.name = QString::fromUtf8(name);
  r.profileId = QStringLiteral("x4");
  r.firmware = QStringLiteral("fw-") + r.id;
  r.fontSet = r.id == QLatin1StringView("A") ? 15 : 16;
  r.firstSeen = mergeStamp("2024-01-01 00:00:00.000");
  r.lastSeen = mergeStamp("2024-02-01 00:00:00.000");
  return r;
}

// Opens a fresh database in a temporary folder for each test. Tests seed readers A and B with
// dependent rows, call merge() and compare the tables as lists of text.
class ReaderMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and keeps the test body from running, so no database is
    // opened in an unusable folder.
    ASSERT_TRUE(dir_.isValid());
    database_ = AppDatabase::open(dir_.path());
  }

  // Rows of A (absorbed) and B (into) in every table the merge touches.
  void seed(ReaderRecord a, ReaderRecord b) {
    database_.writer->write([&](DatabaseConnection& db) {
      // The readers go in before the rows that refer to them by id.
      db.insert(a);
      db.insert(b);
      // The rows are made to collide: both readers have a current position in d1, an event k1, a
      // cursor and settings for BK1. A alone has d2, k2 and BK2, which should move without loss.
      // BK3/XA ends in A's letter but belongs to another reader.
      db.executeScript(R"sql(
INSERT INTO place_application (op_id, reader_id, device_book_id, anchor, status, updated_at, from_reader_id)
  VALUES ('pa-a', 'A', 'd1', 'x', 'unknown', '2024-01-01 00:00:00.000', 'A'),
         ('pa-b', 'B', 'd1', 'x', 'prepared', '2024-01-01 00:00:00.000', NULL),
         ('pa-b-done', 'B', 'd1', 'x', 'applied', '2024-01-01 00:00:00.000', NULL);
INSERT INTO reader_position (id, reader_id, device_book_id, anchor, progress, observed_at, is_current)
  VALUES ('pos-a', 'A', 'd1', 'a', 10, '2024-01-01 00:00:00.000', 1),
         ('pos-b', 'B', 'd1', 'b', 20, '2024-01-01 00:00:00.000', 1),
         ('pos-a2', 'A', 'd2', 'a', 30, '2024-01-01 00:00:00.000', 1);
INSERT INTO reader_cursor (reader_id, epoch, offset, snapshot_generation) VALUES ('A', 1, 100, 1), ('B', 2, 200, 2);
INSERT INTO reader_event (reader_id, event_key, epoch, seq, type, payload, received_at)
  VALUES ('A', 'k1', 0, 1, 'passage', 'from A', '2024-01-01 00:00:00.000'),
         ('B', 'k1', 0, 1, 'passage', 'from B', '2024-01-01 00:00:00.000'),
         ('A', 'k2', 0, 2, 'passage', 'only A', '2024-01-01 00:00:00.000');
INSERT INTO reader_removal (id, reader_id, device_book_id, pack_sha256, size, hand_copy, requested_at)
  VALUES ('rm-a', 'A', 'd1', 'p', 1, 0, '2024-01-01 00:00:00.000'), ('rm-b', 'B', 'd1', 'p', 1, 0, '2024-01-01 00:00:00.000');
INSERT INTO appearance (scope, subject, size, updated_at)
  VALUES ('reader', 'A', 12, '2024-01-01 00:00:00.000'), ('reader', 'B', 14, '2024-01-01 00:00:00.000'),
         ('book-reader', 'BK1/A', 18, '2024-01-01 00:00:00.000'), ('book-reader', 'BK1/B', 21, '2024-01-01 00:00:00.000'),
         ('book-reader', 'BK2/A', 24, '2024-01-01 00:00:00.000'), ('book-reader', 'BK3/XA', 24, '2024-01-01 00:00:00.000');
INSERT INTO job (id, kind, state, reader_id, created_at, updated_at)
  VALUES ('job-a', 'prepare', 'complete', 'A', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');
)sql");
    });
  }

  // The fixed time lets the tests check exactly which stamps the merge wrote.
  void merge(const char* absorbed, const char* into, const char* keep) {
    database_.writer->write([&](DatabaseConnection& db) {
      AppDatabase::mergeReaders(QString::fromLatin1(absorbed), QString::fromLatin1(into),
                                QString::fromLatin1(keep), db, mergeStamp("2025-05-05 05:05:05.005"));
    });
  }

  // Expects one text column per row, so queries join several columns into one string.
  std::vector<QString> rows(const char* sql) {
    return database_.writer->read([&](DatabaseConnection& db) { return db.fetchValues<QString>(sql); });
  }
  ReaderRecord survivor() {
    const auto all =
        database_.writer->read([](DatabaseConnection& db) { return db.fetchAll<ReaderRecord>(); });
    // EXPECT lets the test go on after a failure, so the next line guards against calling front()
    // on an empty list.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ReaderRecord{} : all.front();
  }

  // Declared before the database so that it is destroyed after it: the files are closed before the
  // folder is deleted.
  QTemporaryDir dir_;
  AppDatabase database_;
};

// Covers the three early returns: same id, unknown target, unknown source. Without the first,
// merging A with itself would supersede pa-a and delete A's row.
TEST_F(ReaderMerge, SameOrMissingReaderChangesNothing) {
  seed(reader("A", "da", "A"), reader("B", "db", "B"));
  merge("A", "A", "A");
  merge("A", "nobody", "A");
  merge("nobody", "B", "B");
  EXPECT_EQ(rows("SELECT id FROM reader ORDER BY id"), (std::vector<QString>{"A", "B"}));
  EXPECT_EQ(rows("SELECT op_id FROM library_op"), std::vector<QString>{});
  EXPECT_EQ(rows("SELECT status FROM place_application WHERE op_id = 'pa-a'"),
            std::vector<QString>{"unknown"});
}

// B is both the surviving row and the live identity, so A only fills the gaps: its name, MAC, key
// and earlier first sighting.
TEST_F(ReaderMerge, KeepingIntoMovesRowsAndSettlesCollisionsForInto) {
  ReaderRecord a = reader("A", "da", "Kitchen");
  a.mac = QStringLiteral("aa:aa:aa:aa:aa:aa");
  a.wirelessKey = QStringLiteral("key-a");
  a.firstSeen = mergeStamp("2023-01-01 00:00:00.000");
  a.removedAt = mergeStamp("2024-03-01 00:00:00.000");
  seed(a, reader("B", "db", "X4"));
  merge("A", "B", "B");

  const ReaderRecord b = survivor();
  EXPECT_EQ(b.id, QStringLiteral("B"));
  EXPECT_EQ(b.deviceId, QStringLiteral("db"));
  EXPECT_EQ(b.firmware, QStringLiteral("fw-B"));
  EXPECT_EQ(b.name, QStringLiteral("Kitchen"));  // B had the model's default name
  EXPECT_EQ(b.mac, a.mac);                       // only A knew it
  EXPECT_EQ(b.wirelessKey, a.wirelessKey);
  // 2023 from A is earlier than B's 2024, and the merged row spans both.
  EXPECT_EQ(b.firstSeen, a.firstSeen);
  EXPECT_FALSE(b.removedAt);  // B was not removed

  // In SQL, joining with NULL gives NULL, so COALESCE puts "-" for the empty columns. A is
  // retired, so its unknown pa-a is superseded, while B's prepared pa-b stays open. The source
  // reader of pa-a also changes from A to B.
  EXPECT_EQ(rows("SELECT op_id || ' ' || reader_id || ' ' || status || ' ' || COALESCE(result, '-') || ' ' ||"
                 " COALESCE(from_reader_id, '-') FROM place_application ORDER BY op_id"),
            (std::vector<QString>{"pa-a B superseded The reader’s firmware ID changed. B",
                                  "pa-b B prepared - -", "pa-b-done B applied - -"}));
  // In d1 both were current and A's gives way. In d2 A has no rival, so pos-a2 stays current after
  // the move.
  EXPECT_EQ(rows("SELECT id || ' ' || is_current FROM reader_position WHERE reader_id = 'B' ORDER BY id"),
            (std::vector<QString>{"pos-a 0", "pos-a2 1", "pos-b 1"}));
  // A's cursor at epoch 1 is dropped with its retired identity.
  EXPECT_EQ(rows("SELECT reader_id || ' ' || epoch FROM reader_cursor"), std::vector<QString>{"B 2"});
  // For k1 the payload of B remains and that of A is deleted; k2 existed only on A and moves over.
  EXPECT_EQ(
      rows("SELECT reader_id || ' ' || event_key || ' ' || payload FROM reader_event ORDER BY event_key"),
      (std::vector<QString>{"B k1 from B", "B k2 only A"}));
  // Both requests were open, so both get the time passed to merge().
  EXPECT_EQ(rows("SELECT reader_id || ' ' || cleared_at FROM reader_removal ORDER BY id"),
            (std::vector<QString>{"B 2025-05-05 05:05:05.005", "B 2025-05-05 05:05:05.005"}));
  // Sizes 12 and 18 from A lose to B's 14 and 21. BK2/A becomes BK2/B with its 24, and BK3/XA is
  // untouched because its tail is "XA", not "/A".
  EXPECT_EQ(rows("SELECT subject || ' ' || size FROM appearance ORDER BY subject"),
            (std::vector<QString>{"B 14", "BK1/B 21", "BK2/B 24", "BK3/XA 24"}));
  EXPECT_EQ(rows("SELECT reader_id FROM job"), std::vector<QString>{"B"});
  // The entry says "as X4", B's name before the merge, although the survivor is now called
  // Kitchen.
  EXPECT_EQ(rows("SELECT kind || ' ' || summary || ' ' || at FROM library_op"),
            std::vector<QString>{
                "reader Recognised Kitchen as X4: its firmware’s ID changed 2025-05-05 05:05:05.005"});
  // 32 hexadecimal digits and 4 hyphens make 36; the braces are left out. The cast is there
  // because rows() reads text.
  EXPECT_EQ(rows("SELECT CAST(length(op_id) AS TEXT) FROM library_op"), std::vector<QString>{"36"});
}

// The row id and the live identity come from different readers: B's row survives but takes A's
// device facts.
TEST_F(ReaderMerge, KeepingAbsorbedGivesIntoTheLiveIdentity) {
  ReaderRecord a = reader("A", "da", "X4 12AB");
  a.mac = QStringLiteral("aa:aa:aa:aa:aa:aa");
  a.lastSeen = mergeStamp("2024-09-01 00:00:00.000");
  a.removedAt = mergeStamp("2024-10-01 00:00:00.000");
  ReaderRecord b = reader("B", "db", "Hall");
  b.mac = QStringLiteral("bb:bb:bb:bb:bb:bb");
  b.wirelessKey = QStringLiteral("key-b");
  b.removedAt = mergeStamp("2024-04-01 00:00:00.000");
  seed(a, b);
  merge("A", "B", "A");

  const ReaderRecord s = survivor();
  EXPECT_EQ(s.id, QStringLiteral("B"));
  EXPECT_EQ(s.deviceId, QStringLiteral("da"));
  EXPECT_EQ(s.firmware, QStringLiteral("fw-A"));
  EXPECT_EQ(s.fontSet, 15);
  // Stays Hall although A is live, since B's own name was not a default one.
  EXPECT_EQ(s.name, QStringLiteral("Hall"));
  EXPECT_EQ(s.mac, a.mac);  // the live row's wins
  // A has no key, so B's fills in.
  EXPECT_EQ(s.wirelessKey, b.wirelessKey);
  EXPECT_EQ(s.lastSeen, a.lastSeen);
  EXPECT_EQ(s.removedAt, a.removedAt);  // both removed: the later time

  // Now B is retired, so pa-b is superseded and pa-a keeps its unknown status. pa-b-done is
  // already settled and is not touched.
  EXPECT_EQ(rows("SELECT op_id || ' ' || status FROM place_application ORDER BY op_id"),
            (std::vector<QString>{"pa-a unknown", "pa-b superseded", "pa-b-done applied"}));
  // The reverse of the other test: pos-b gives way in d1 to the live reader's pos-a.
  EXPECT_EQ(rows("SELECT id || ' ' || is_current FROM reader_position ORDER BY id"),
            (std::vector<QString>{"pos-a 1", "pos-a2 1", "pos-b 0"}));
  // B's cursor at epoch 2 is deleted and A's at epoch 1 takes over under B's id.
  EXPECT_EQ(rows("SELECT reader_id || ' ' || epoch FROM reader_cursor"), std::vector<QString>{"B 1"});
  // Settings follow the surviving row, not the live identity: B's 14 beats A's 12 even here.
  EXPECT_EQ(rows("SELECT subject || ' ' || size FROM appearance WHERE scope = 'reader'"),
            std::vector<QString>{"B 14"});
}

// A default name is the model's name, alone or followed by one space and four upper-case
// hexadecimal digits. mergeReaders relies on this to decide whether the absorbed reader's name is
// worth keeping.
TEST(DefaultReaderName, ModelNamesAndFourHexCharacters) {
  struct Case {
    const char* name;
    const char* profile;
    bool isDefault;
  };
  // The refused cases each break one part of the pattern: lower-case digits, a G, three digits,
  // two spaces, another model's name, a chosen name. The unlisted-looking profile x9 is matched
  // with "Reader" as its model name.
  for (const Case& c :
       {Case{"X4", "x4", true}, Case{"X4 Pro 09AF", "x4pro", true}, Case{"X4 Classic", "x4c", true},
        Case{"Reader 1A2B", "x9", true}, Case{"X4 1a2b", "x4", false}, Case{"X4 1A2G", "x4", false},
        Case{"X4 1A2", "x4", false}, Case{"X4  1A2B", "x4", false}, Case{"X3", "x4", false},
        Case{"Kitchen", "x4", false}}) {
    EXPECT_EQ(isDefaultReaderName(QString::fromUtf8(c.name), QString::fromUtf8(c.profile)), c.isDefault)
        << c.name;
  }
}

// Colons, hyphens or no separators all lead to the same lower-case form with colons. Ten or
// fourteen digits, an empty text and an address of zeros give no value.
TEST(MacAddress, NormalisesAnyWritingOfTwelveDigits) {
  struct Case {
    const char* text;
    const char* mac;  // nullptr: none
  };
  for (const Case& c :
       {Case{"AA:BB:CC:DD:EE:0F", "aa:bb:cc:dd:ee:0f"}, Case{"aabbccddee0f", "aa:bb:cc:dd:ee:0f"},
        Case{"aa-bb-cc-dd-ee-0f", "aa:bb:cc:dd:ee:0f"}, Case{"00:00:00:00:00:00", nullptr},
        Case{"aa:bb:cc:dd:ee", nullptr}, Case{"aa:bb:cc:dd:ee:0f:01", nullptr}, Case{"", nullptr}}) {
    // Replacing a missing result by "none" lets one comparison cover both kinds of case.
    const auto mac = normalizedMacAddress(QString::fromLatin1(c.text));
    EXPECT_EQ(mac.value_or(QStringLiteral("none")),
              c.mac ? QString::fromLatin1(c.mac) : QStringLiteral("none"))
        << c.text;
  }
}

// "v3-reader-mac" on readers with backups: three of one device, and a reader
// whose newest backup has no usable MAC.
TEST(ReaderMacMigration, MergesEachDeviceIntoItsFirstSeenReader) {
  QTemporaryDir dir;
  // Uses a bare pool with the program's own configuration, so that the migrations can be stopped
  // halfway.
  DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
  // Stops just before the migration under test, so the rows below are written to a reader table
  // that has no mac column yet.
  AppDatabase::migrator().migrate(pool, QStringLiteral("v2-place-baselines"));
  pool.write([](DatabaseConnection& db) {
    // R1, R2 and R3 have one address in three spellings. An older backup of Z has it too, but its
    // newest holds only zeros, so Z must not join the group.
    db.executeScript(R"sql(
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen) VALUES
  ('R1', 'd1', 'X4', 'x4', '2024-01-01 00:00:00.000', '2024-03-01 00:00:00.000'),
  ('R2', 'd2', 'X4', 'x4', '2024-02-01 00:00:00.000', '2024-09-01 00:00:00.000'),
  ('R3', 'd3', 'X4', 'x4', '2024-04-01 00:00:00.000', '2024-05-01 00:00:00.000'),
  ('Z', 'dz', 'X4', 'x4', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');
INSERT INTO firmware_backup (id, reader_id, chip, mac, flash_size, coverage, sha256, captured_at) VALUES
  ('b1', 'R1', 'ESP32-C3', 'AA:BB:CC:00:11:22', 1, 'full-flash', 's', '2024-01-01 00:00:00.000'),
  ('b2', 'R2', 'ESP32-C3', 'aabbcc001122', 1, 'full-flash', 's', '2024-02-01 00:00:00.000'),
  ('b3', 'R3', 'ESP32-C3', 'aa-bb-cc-00-11-22', 1, 'full-flash', 's', '2024-04-01 00:00:00.000'),
  ('z1', 'Z', 'ESP32-C3', 'aa:bb:cc:00:11:22', 1, 'full-flash', 's', '2024-01-01 00:00:00.000'),
  ('z2', 'Z', 'ESP32-C3', '00:00:00:00:00:00', 1, 'full-flash', 's', '2024-06-01 00:00:00.000');
)sql");
  });
  AppDatabase::migrator().migrate(pool, QStringLiteral("v3-reader-mac"));
  pool.read([](DatabaseConnection& db) {
    // R1 was seen first and keeps its id; R2 was seen last and gives d2 and the September
    // sighting. Z stays separate with no MAC.
    EXPECT_EQ(db.fetchValues<QString>(
                  "SELECT id || ' ' || device_id || ' ' || COALESCE(mac, '-') || ' ' || first_seen"
                  " || ' ' || last_seen FROM reader ORDER BY id"),
              (std::vector<QString>{"R1 d2 aa:bb:cc:00:11:22 2024-01-01 00:00:00.000 2024-09-01 00:00:00.000",
                                    "Z dz - 2024-01-01 00:00:00.000 2024-01-01 00:00:00.000"}));
    // A group of three takes two merges, R3 and then R2 into R1, with one journal entry each.
    EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM library_op WHERE kind = 'reader'"), 2);
    // b1, b2 and b3 now all belong to R1; the two backups of Z are not counted.
    EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM firmware_backup WHERE reader_id = 'R1'"), 3);
  });
}

}  // namespace
}  // namespace vesk
