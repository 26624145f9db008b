#include "vesk/preparation/preparation_needs.h"

#include "vesk/library/copy_planner.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/reader_forecast.h"

#include <utility>

namespace vesk::preparation {

QString dedupeKey(const QString& source, const QString& key) {
  return QStringLiteral("prepare:") + source + QLatin1Char(':') + key;
}

std::vector<Need> neededCopies(const library::LibrarySnapshot& snapshot, const QSet<QString>& connected,
                               const QSet<QString>& skipping, const library::EngineIdentity& engine,
                               const std::function<bool(const QString&)>& hasPack) {
  std::vector<const ReaderRecord*> readers;
  for (const ReaderRecord& reader : snapshot.readers)
    if (connected.contains(reader.id)) readers.push_back(&reader);
  for (const ReaderRecord& reader : snapshot.readers)
    if (!connected.contains(reader.id)) readers.push_back(&reader);

  const library::CopyPlanner planner(snapshot, engine);
  QSet<QString> taken;
  std::vector<Need> urgent, others;
  for (const BookRecord* book : planner.booksForReaders()) {
    for (const ReaderRecord* reader : readers) {
      const library::DeviceProfile* model = library::DeviceProfile::profile(reader->profileId);
      if (!model) continue;
      const library::PlannedCopy copy = planner.copy(*book, *reader, *model);
      const EditionRecord* edition = snapshot.edition(book->currentSource, copy.key);
      if (edition && hasPack(edition->packSha256)) continue;
      const QString dedupe = dedupeKey(book->currentSource, copy.key);
      if (skipping.contains(dedupe) || taken.contains(dedupe)) continue;
      taken.insert(dedupe);
      const bool isUrgent = connected.contains(reader->id);
      Need need{book->id,
                reader->id,
                QStringLiteral("Preparing “") + book->title + QStringLiteral("” for ") + reader->name,
                book->currentSource,
                copy.key,
                copy.options,
                isUrgent,
                edition ? std::optional(edition->packSha256) : std::nullopt};
      (isUrgent ? urgent : others).push_back(std::move(need));
    }
  }
  urgent.insert(urgent.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  return urgent;
}

QSet<QString> bookKeys(const library::LibrarySnapshot& snapshot) {
  QSet<QString> keys;
  for (const BookRecord* book : library::booksForReaders(snapshot)) keys.insert(book->id + u':' + book->currentSource);
  return keys;
}

QSet<QString> unneededPacks(const library::LibrarySnapshot& snapshot, const QSet<QString>& keeping,
                            const library::EngineIdentity& engine, const QDateTime& now) {
  QSet<QString> spared = keeping;

  const library::CopyPlanner planner(snapshot, engine);
  for (const BookRecord* book : planner.booksForReaders()) {
    for (const ReaderRecord& reader : snapshot.readers) {
      const library::DeviceProfile* model = library::DeviceProfile::profile(reader.profileId);
      if (!model) continue;
      const library::PlannedCopy copy = planner.copy(*book, reader, *model);
      if (const EditionRecord* edition = snapshot.edition(book->currentSource, copy.key))
        spared.insert(edition->packSha256);
    }
  }

  for (const library::LibrarySnapshot::Catalog& catalog : snapshot.catalogs)
    for (const CatalogEntryRecord& entry : catalog.entries) spared.insert(entry.packSha256);

  // Each source's newest edition stays, the first of equally new ones.
  QHash<QString, const EditionRecord*> newest;
  for (const EditionRecord& edition : snapshot.editions) {
    const EditionRecord*& kept = newest[edition.sourceSha256];
    if (!kept || edition.preparedAt > kept->preparedAt) kept = &edition;
  }
  for (const EditionRecord* edition : std::as_const(newest)) spared.insert(edition->packSha256);

  // Youth belongs to the pack: one recent copy keeps it even when an older copy shares it.
  constexpr qint64 youngMilliseconds = 3'600'000;
  for (const EditionRecord& edition : snapshot.editions)
    if (edition.preparedAt.msecsTo(now) < youngMilliseconds) spared.insert(edition.packSha256);  // future: young

  QSet<QString> unneeded;
  for (const EditionRecord& edition : snapshot.editions)
    if (!spared.contains(edition.packSha256)) unneeded.insert(edition.packSha256);
  return unneeded;
}

}  // namespace vesk::preparation
