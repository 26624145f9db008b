/*
 * Matches a reader's hello to the rows of the reader table and writes what the match calls for.
 * recordSeen is the main path: it asks match, which only reads, then creates, re-keys or merges
 * rows, refreshes the surviving row and finally calls tidyNames. Everything runs on the connection
 * passed in, so the steps of one hello belong to whatever write the caller has opened. New and
 * re-keyed readers also leave a journal entry stamped with the caller's time.
 */
#include "vesk/sync/reader_store.h"

#include "vesk/database/library_op_record.h"
#include "vesk/library/device_profile.h"

#include <QHash>
#include <QUuid>

namespace vesk::sync {
namespace {

QString upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void journal(DatabaseConnection& db, const QString& summary, const QDateTime& at) {
  db.insert(LibraryOpRecord{std::nullopt, upperUuid(), QStringLiteral("reader"), summary, at});
}

}  // namespace

// Works on a copy of the table's name, so the profile itself keeps its prefix. tidyNames compares
// against this result to tell a plain default name from a suffixed one.
QString ReaderStore::baseName(const QString& profile) {
  const library::DeviceProfile* model = library::DeviceProfile::profile(profile);
  if (!model) return QStringLiteral("Reader");
  return QString(model->name).remove(QStringLiteral("Xteink "));
}

bool ReaderStore::isDefaultName(const QString& name, const QString& profile) {
  return isDefaultReaderName(name, profile);
}

// Looks the reader up twice, by device id and by mac, and the pair of results picks the kind. The
// mac lookup leaves out the row already found by device id, so a merge always names two different
// rows. If several rows share the mac, the one first seen earliest is taken. Without a mac the
// answer can only be known or newReader.
ReaderStore::Match ReaderStore::match(DatabaseConnection& db, const ReaderCapabilities& hello,
                                      const std::optional<QString>& mac) {
  const auto device = db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE device_id = ?", hello.deviceID);
  std::optional<ReaderRecord> byMac;
  if (mac)
    byMac = db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE mac = ? AND id != ? ORDER BY first_seen ASC LIMIT 1",
                                      *mac, device ? device->id : QString());
  Match m;
  if (!device && !byMac) return m;
  if (!device) {
    m.kind = Match::Kind::rekey;
    m.id = byMac->id;
  } else if (!byMac) {
    m.kind = Match::Kind::known;
    m.id = device->id;
  } else {
    // The row seen first stays, and on a tie the one with the device id does. If the device id row
    // dates from 10 May and the mac row from 3 May, the mac row stays and the other is absorbed.
    // In both cases live names the device id row, even when that is the one to go.
    const bool deviceStays = device->firstSeen <= byMac->firstSeen;
    m.kind = Match::Kind::merge;
    m.into = deviceStays ? device->id : byMac->id;
    m.absorbed = deviceStays ? byMac->id : device->id;
    m.live = device->id;
  }
  return m;
}

ReaderStore::Seen ReaderStore::recordSeen(DatabaseConnection& db, const ReaderCapabilities& hello,
                                          const std::optional<QString>& mac, const QDateTime& at) {
  const library::DeviceProfile* model = library::DeviceProfile::profile(int(hello.profileNum));
  const QString profile = model ? model->id : QStringLiteral("x3");
  const Match m = match(db, hello, mac);
  Seen seen;
  switch (m.kind) {
    case Match::Kind::known:
      seen.id = m.id;
      break;
    case Match::Kind::rekey: {
      const QString name = db.fetchValue<QString>("SELECT name FROM reader WHERE id = ?", m.id).value_or(QString());
      // The row keeps its id and only its device id changes, so data stored under the row's id
      // stays attached to this reader.
      db.execute("UPDATE reader SET device_id = ? WHERE id = ?", hello.deviceID, m.id);
      db.execute("UPDATE reader_removal SET cleared_at = ? WHERE reader_id = ? AND cleared_at IS NULL", at, m.id);
      journal(db, QStringLiteral("Recognised ") + name + QStringLiteral(" by its chip: its firmware\u2019s ID changed"),
              at);
      seen.id = m.id;
      break;
    }
    case Match::Kind::merge:
      AppDatabase::mergeReaders(m.absorbed, m.into, m.live, db, at);
      seen.id = m.into;
      seen.absorbed = m.absorbed;
      break;
    case Match::Kind::newReader: {
      ReaderRecord row;
      row.id = upperUuid();
      row.name = model ? baseName(profile) : QStringLiteral("Reader");
      row.deviceId = hello.deviceID;
      row.profileId = profile;
      row.firmware = hello.firmware;
      row.fontSet = hello.fontSet;
      row.firstSeen = at;
      row.lastSeen = at;
      row.mac = mac;
      db.insert(row);
      journal(db, QStringLiteral("Met ") + row.name, at);
      tidyNames(db);
      // Returns early because the new row already holds everything the refresh below would write.
      return {row.id, std::nullopt};
    }
  }
  // Read after the switch on purpose: a copy fetched before the re-key would still carry the old
  // device id, and the update below would start from it.
  auto row = db.fetchByKey<ReaderRecord>(seen.id);
  if (!row) return seen;
  row->profileId = profile;
  row->firmware = hello.firmware;
  row->fontSet = hello.fontSet;
  row->lastSeen = at;
  // A hello brings a forgotten reader back. This has to be stored before tidyNames runs, since
  // that looks only at rows without a removal date.
  row->removedAt.reset();
  // A hello without a mac leaves the stored one in place, so later matching by mac still works.
  if (mac) row->mac = mac;
  db.update(*row);
  tidyNames(db);
  return seen;
}

std::vector<ReaderRecord> ReaderStore::pairedReaders(DatabaseConnection& db) {
  return db.fetchAll<ReaderRecord>("SELECT * FROM reader WHERE wireless_key IS NOT NULL AND removed_at IS NULL");
}

// Passing no key clears the column, which also takes the reader out of pairedReaders.
void ReaderStore::setWirelessKey(DatabaseConnection& db, const std::optional<QString>& key, const QString& reader) {
  db.execute("UPDATE reader SET wireless_key = ? WHERE id = ?", key, reader);
}

void ReaderStore::touch(DatabaseConnection& db, const QString& reader, const QDateTime& at) {
  db.execute("UPDATE reader SET last_seen = ? WHERE id = ?", at, reader);
}

// Counts the default-named readers of each profile first and renames afterwards, since no name can
// be settled before the count is complete. Names a person chose are neither counted nor changed.
void ReaderStore::tidyNames(DatabaseConnection& db) {
  struct Row {
    QString id, name, profile, device;
  };
  std::vector<Row> rows;
  QHash<QString, int> perModel;
  db.forEachRow("SELECT id, name, profile_id, device_id FROM reader WHERE removed_at IS NULL",
                [&](const SqlStatement& s) {
                  Row r{s.text(0), s.text(1), s.text(2), s.text(3)};
                  if (!isDefaultName(r.name, r.profile)) return;
                  ++perModel[r.profile];
                  rows.push_back(std::move(r));
                });
  for (const Row& r : rows) {
    const QString base = baseName(r.profile);
    QString target = r.name;
    // A lone default name goes back to the plain form. With two readers called "X4 Pro" whose
    // device ids end in a1b2 and c3d4, the count is 2 and they become "X4 Pro A1B2" and "X4 Pro
    // C3D4". A default name that already differs from the plain form is kept while the count is
    // above 1.
    if (perModel.value(r.profile) == 1)
      target = base;
    else if (r.name == base)
      target = base + QLatin1Char(' ') + r.device.right(4).toUpper();
    if (target != r.name) db.execute("UPDATE reader SET name = ? WHERE id = ?", target, r.id);
  }
}

}  // namespace vesk::sync
