// Folding two reader rows that prove to be one device, and the migration that
// finds such rows by MAC address.
#include "vesk/database/app_database.h"

#include "vesk/database/firmware_backup_record.h"
#include "vesk/database/reader_record.h"

#include <QUuid>

#include <map>

namespace vesk {

namespace {

// On a tie both helpers return a.
QDateTime earlier(const QDateTime& a, const QDateTime& b) { return b < a ? b : a; }
QDateTime later(const QDateTime& a, const QDateTime& b) { return b > a ? b : a; }

}  // namespace

// Folds the row `absorbed` into the row `into`, whose id survives. `keep` has to be one of those
// two ids and names the live identity, which supplies the device id, firmware and other device
// facts. Dependent rows are moved first, then the absorbed row is deleted and the survivor
// rewritten.
void AppDatabase::mergeReaders(const QString& absorbed, const QString& into, const QString& keep,
                               DatabaseConnection& db, const QDateTime& now) {
  // These three early returns come before the first write, so merging a reader with itself or with
  // an unknown id leaves the database as it was.
  if (absorbed == into) return;
  const auto rowA = db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE id = ?", absorbed);
  if (!rowA) return;
  const auto rowB = db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE id = ?", into);
  if (!rowB) return;

  // With absorbed A, into B and keep A, live is A's row and retired is B, although B's id is the
  // one that survives.
  const bool keepInto = keep == into;
  const ReaderRecord& live = keepInto ? *rowB : *rowA;
  const ReaderRecord& other = keepInto ? *rowA : *rowB;
  const QString& retired = keepInto ? absorbed : into;

  // Has to run before the rows are repointed: afterwards both readers' rows carry the same
  // reader_id and the retired ones can't be told apart.
  db.execute(
      "UPDATE place_application SET status = 'superseded', result = 'The reader’s firmware ID changed.', "
      "updated_at = ?\n"
      "WHERE reader_id = ? AND status IN ('prepared', 'unknown')",
      now, retired);

  // Table names below are fixed texts of this file, never values.
  for (const char* table :
       {"firmware_backup", "catalog_observation", "saved_item", "transfer_job", "job", "place_application"}) {
    // migrateReaderMAC also calls this, on a schema that may not have all of these tables.
    if (!db.tableExists(table)) continue;
    db.execute("UPDATE " + quotedIdentifier(table) + " SET reader_id = ? WHERE reader_id = ?", into,
               absorbed);
  }
  db.execute("UPDATE place_application SET from_reader_id = ? WHERE from_reader_id = ?", into, absorbed);
  if (db.tableExists("book_place")) {
    db.execute("UPDATE book_place SET reader_id = ? WHERE reader_id = ?", into, absorbed);
  }

  // At most one current position per book: the live identity's wins.
  db.execute(
      "UPDATE reader_position SET is_current = 0 WHERE reader_id = ? AND is_current AND device_book_id IN\n"
      "  (SELECT device_book_id FROM reader_position WHERE reader_id = ? AND is_current)",
      retired, keep);
  // Safe to move only after the clearing above, or a book current on both readers would end with
  // two current positions.
  db.execute("UPDATE reader_position SET reader_id = ? WHERE reader_id = ?", into, absorbed);

  for (const char* table : {"reader_event", "reader_stream", "reader_selection"}) {
    if (!db.tableExists(table)) continue;
    // OR IGNORE skips a row whose key `into` already has; the DELETE below then drops what was
    // left behind. On a collision the row of `into` wins, whichever identity is live.
    db.execute("UPDATE OR IGNORE " + quotedIdentifier(table) + " SET reader_id = ? WHERE reader_id = ?", into,
               absorbed);
    db.execute("DELETE FROM " + quotedIdentifier(table) + " WHERE reader_id = ?", absorbed);
  }

  if (db.tableExists("reader_removal")) {
    // Closes the open requests of both readers at `now`; requests cleared earlier keep their own
    // time.
    db.execute("UPDATE reader_removal SET cleared_at = ? WHERE reader_id IN (?, ?) AND cleared_at IS NULL",
               now, absorbed, into);
    db.execute("UPDATE reader_removal SET reader_id = ? WHERE reader_id = ?", into, absorbed);
  }

  // Deleting first leaves one cursor at most, so the move can't collide. If `into` is the live
  // one, the move finds nothing, because the absorbed cursor has just gone.
  db.execute("DELETE FROM reader_cursor WHERE reader_id = ?", retired);
  db.execute("UPDATE reader_cursor SET reader_id = ? WHERE reader_id = ?", into, absorbed);

  db.execute("UPDATE OR IGNORE appearance SET subject = ? WHERE scope = 'reader' AND subject = ?", into,
             absorbed);
  // Subjects here end in "/" and a reader id. For A into B, "BK2/A" loses its last character and
  // gains "B", giving "BK2/B". Comparing one character more than the id takes in the slash, so
  // "BK3/XA" is left alone.
  db.execute(
      "UPDATE OR IGNORE appearance SET subject = substr(subject, 1, length(subject) - length(?)) || ?\n"
      "WHERE scope = 'book-reader' AND substr(subject, -length(?) - 1) = '/' || ?",
      absorbed, into, absorbed, absorbed);
  // Removes the settings that could not be moved because `into` already had its own for the same
  // subject.
  db.execute(
      "DELETE FROM appearance WHERE (scope = 'reader' AND subject = ?)\n"
      "  OR (scope = 'book-reader' AND substr(subject, -length(?) - 1) = '/' || ?)",
      absorbed, absorbed, absorbed);

  // The name does not follow `keep`: the name of `into` stays unless it is a default one and the
  // absorbed reader's is not.
  const QString name =
      isDefaultReaderName(rowB->name, rowB->profileId) && !isDefaultReaderName(rowA->name, rowA->profileId)
          ? rowA->name
          : rowB->name;
  // The merged reader counts as removed only if both rows were; one row still in use keeps it
  // present.
  std::optional<QDateTime> removedAt;
  if (rowA->removedAt && rowB->removedAt) removedAt = later(*rowA->removedAt, *rowB->removedAt);

  // Deleted first so that its device_id (unique) is free for the survivor.
  db.execute("DELETE FROM reader WHERE id = ?", absorbed);
  // COALESCE takes the live row's key and falls back to the other's, so a key known to one row
  // only is not lost.
  if (db.columnExists("reader", "wireless_key")) {
    db.execute("UPDATE reader SET wireless_key = COALESCE(?, ?) WHERE id = ?", live.wirelessKey,
               other.wirelessKey, into);
  }
  db.execute(
      "UPDATE reader SET device_id = ?, mac = COALESCE(?, ?), name = ?, profile_id = ?, firmware = ?, "
      "font_set = ?,\n"
      "  capabilities = ?, first_seen = ?, last_seen = ?, removed_at = ?\n"
      "WHERE id = ?",
      live.deviceId, live.mac, other.mac, name, live.profileId, live.firmware, live.fontSet,
      live.capabilities, earlier(rowA->firstSeen, rowB->firstSeen), later(rowA->lastSeen, rowB->lastSeen),
      removedAt, into);

  // Both names are those from before the merge, even where the survivor has just taken the
  // absorbed reader's name.
  db.execute("INSERT INTO library_op (op_id, kind, summary, at) VALUES (?, 'reader', ?, ?)",
             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
             QStringLiteral("Recognised ") + rowA->name + QStringLiteral(" as ") + rowB->name +
                 QStringLiteral(": its firmware’s ID changed"),
             now);
}

// Gives each reader the MAC from its newest firmware backup, then merges the readers that share
// one. In each group the first-seen row survives and takes the identity of the last-seen row.
void AppDatabase::migrateReaderMAC(DatabaseConnection& db) {
  db.executeScript("ALTER TABLE reader ADD COLUMN mac TEXT");
  for (const QString& id : db.fetchValues<QString>("SELECT id FROM reader")) {
    // Only the newest backup counts: if its MAC is unusable, older backups are not tried and the
    // reader's mac stays NULL.
    const auto newest = db.fetchValue<QString>(
        "SELECT mac FROM firmware_backup WHERE reader_id = ? ORDER BY captured_at DESC LIMIT 1", id);
    if (!newest) continue;
    // Normalising makes different spellings of one address equal, which the grouping below depends
    // on.
    if (const auto mac = normalizedMacAddress(*newest))
      db.execute("UPDATE reader SET mac = ? WHERE id = ?", *mac, id);
  }
  // Not a unique index, as several readers may still share a MAC until the merges below have run.
  db.executeScript("CREATE INDEX reader_mac ON reader(mac)");

  struct Row {
    QString id;
    QDateTime firstSeen;
    QDateTime lastSeen;
  };
  std::map<QString, std::vector<Row>> groups;
  std::vector<QString> order;  // macs in the order first met
  // Rows are gathered before any merge, so the table is not changed while it is being read.
  db.forEachRow("SELECT id, mac, first_seen, last_seen FROM reader WHERE mac IS NOT NULL",
                [&](const SqlStatement& row) {
                  const auto firstSeen = parseDateText(row.text(2).toStdString());
                  const auto lastSeen = parseDateText(row.text(3).toStdString());
                  if (!firstSeen || !lastSeen) {
                    // Fail the migration whole rather than merge on a guess.
                    throw DatabaseError(DatabaseError::Kind::decoding,
                                        QStringLiteral("A reader’s first or last sighting can’t be read."));
                  }
                  const QString mac = row.text(1);
                  auto& group = groups[mac];
                  if (group.empty()) order.push_back(mac);
                  group.push_back({row.text(0), *firstSeen, *lastSeen});
                });

  for (const QString& mac : order) {
    std::vector<Row>& group = groups[mac];
    if (group.size() < 2) continue;
    const Row* target = &group.front();
    const Row* live = &group.front();
    // Strict comparisons, so on equal times the row met first stays chosen.
    for (const Row& row : group) {
      if (row.firstSeen < target->firstSeen) target = &row;
      if (row.lastSeen > live->lastSeen) live = &row;
    }
    // Copied out before the sort, which moves rows between slots and would leave the two pointers
    // on other rows.
    const QString targetId = target->id;
    const QString liveId = live->id;
    // Oldest sighting first. With R1 first seen earliest and R2 last seen latest, the order is R1,
    // R3, R2: R3 merges into R1 keeping R1's identity, then R2 merges into R1 and passes on its
    // own.
    std::stable_sort(group.begin(), group.end(),
                     [](const Row& a, const Row& b) { return a.lastSeen < b.lastSeen; });
    for (const Row& row : group) {
      if (row.id == targetId) continue;
      mergeReaders(row.id, targetId, row.id == liveId ? row.id : targetId, db);
    }
  }
}

}  // namespace vesk
