/*
 * Reads the stored originals against their fingerprints, finds whole copies of the troubled ones
 * in backups, and words the result. checkLibraryFiles drives a full check: it sorts the files,
 * records the outcome in the catalog, inspects the latest backup and asks originalsHeld where
 * copies are. The OriginalsHeld it gets is split by waysOf into remedies, which the text functions
 * turn into sentences. absentOriginals and originalsBackInStore are lighter looks that keep the
 * same catalog dates. Lists of backups must come newest first, since the front one is taken as the
 * latest.
 */
#include "vesk/shell/library_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>

#include "vesk/backup/folder_backup.h"
#include "vesk/database/database_pool.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"

namespace vesk::shell {
namespace {

// The functions here belong to no QObject, so they name the translation context themselves.
QString tr(const char* text) { return QCoreApplication::translate("LibraryCheck", text); }

}  // namespace

// A problem hides the counts, since nothing could be counted. With both counts the noun is said
// once: 2 missing and 3 changed end in "3 changed", while 3 changed alone names the files. A check
// that found nothing gives an empty text.
QString snapshotFindingText(const SnapshotCheck& check) {
  if (check.problem) return tr("can’t be read as a backup");
  QStringList parts;
  if (check.missing > 0) parts << library::countText(check.missing, tr("file"), tr("files")) + tr(" missing");
  if (check.changed > 0)
    parts << (parts.isEmpty() ? library::countText(check.changed, tr("file"), tr("files")) : QString::number(check.changed)) +
                 tr(" changed");
  return parts.join(QStringLiteral(", "));
}

// Both keys are written even when their lists are empty, so a check that found nothing lost can be
// told from one whose files aren't known.
QString checkedFilesJson(const backup::FolderBackup::Damage& files) {
  QJsonObject object;
  for (const auto& [key, paths] : {std::pair("missing", &files.missing), std::pair("changed", &files.changed)}) {
    QJsonArray array;
    for (const QString& path : *paths) array.append(path);
    object.insert(QLatin1String(key), array);
  }
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that isn't a JSON object gives no value, meaning the files aren't known. A key that is
// absent gives an empty list instead, because an undefined value turns into an empty array.
std::optional<backup::FolderBackup::Damage> checkedFilesFromJson(const QString& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isObject()) return std::nullopt;
  backup::FolderBackup::Damage files;
  for (const auto& [key, paths] : {std::pair("missing", &files.missing), std::pair("changed", &files.changed)})
    for (const QJsonValue& value : document.object().value(QLatin1String(key)).toArray()) paths->push_back(value.toString());
  return files;
}

// Brings an earlier check up to date with a later partial read: `read` holds the paths read again
// and `lost` those of them not whole. With a and b missing before, a read again and whole, and c
// now changed, the result is b missing and c changed. Findings about paths not read again stand as
// they were.
SnapshotCheck snapshotCheckAfterRead(const std::optional<SnapshotCheck>& before, const QString& snapshot,
                                     const QSet<QString>& read, const backup::FolderBackup::Damage& lost) {
  SnapshotCheck after{snapshot, 0, 0, std::nullopt};
  // Findings of another snapshot say nothing about this one, so they are dropped and only `lost`
  // counts.
  const bool same = before && before->snapshot == snapshot;
  if (same) after.problem = before->problem;
  // Adding the counts could count one file twice: 3 missing before and 2 now stays 3. `files` is
  // left without a value, so the next update takes this path too.
  if (same && !before->files) {
    // No file of the earlier read can be told apart: the larger count stands.
    after.missing = std::max(qint64(lost.missing.size()), before->missing);
    after.changed = std::max(qint64(lost.changed.size()), before->changed);
    return after;
  }
  // Lost paths are joined in even if the caller left them out of `read`. A file that was missing
  // and is now changed thus leaves its old list and isn't counted in both.
  QSet<QString> readAgain = read;
  for (const auto* paths : {&lost.missing, &lost.changed}) readAgain.unite(QSet<QString>(paths->begin(), paths->end()));
  backup::FolderBackup::Damage files;
  if (same) {
    for (const QString& path : before->files->missing)
      if (!readAgain.contains(path)) files.missing.push_back(path);
    for (const QString& path : before->files->changed)
      if (!readAgain.contains(path)) files.changed.push_back(path);
  }
  files.missing.insert(files.missing.end(), lost.missing.begin(), lost.missing.end());
  files.changed.insert(files.changed.end(), lost.changed.begin(), lost.changed.end());
  // std::unique drops only equal neighbours, so the sort has to come first. The counts are taken
  // from the lists afterwards, which keeps the two in step.
  for (auto* paths : {&files.missing, &files.changed}) {
    std::sort(paths->begin(), paths->end());
    paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
  }
  after.missing = qint64(files.missing.size());
  after.changed = qint64(files.changed.size());
  after.files = std::move(files);
  return after;
}

// Needs a check that found something, as there is no wording for a whole snapshot. A problem's
// text goes in as it is, with its own punctuation, while the counts are joined and given a full
// stop: 1 missing and 2 changed become "1 of its files is missing and 2 of its files don’t match
// their fingerprints."
QString snapshotWarning(const SnapshotCheck& check) {
  QString finding;
  if (check.problem) {
    finding = *check.problem;
  } else {
    QStringList parts;
    if (check.missing > 0)
      parts << (check.missing == 1 ? tr("1 of its files is missing") : tr("%1 of its files are missing").arg(check.missing));
    if (check.changed > 0)
      parts << (check.changed == 1 ? tr("1 of its files doesn’t match its fingerprint")
                                   : tr("%1 of its files don’t match their fingerprints").arg(check.changed));
    finding = parts.join(tr(" and ")) + QLatin1Char('.');
  }
  return tr("The latest snapshot can’t be trusted: ") + finding + tr(" Back Up Now to make a new one.");
}

// Gives a time only when one backup holds all that can be restored. Copies in both the latest and
// an earlier backup, or in earlier ones of different times, give none, and sourceText then says
// just "a backup".
std::optional<QDateTime> OriginalsHeld::from() const {
  if (!latest.isEmpty()) return earlier.isEmpty() ? latestAt : std::nullopt;
  if (earlier.isEmpty()) return std::nullopt;
  const QDateTime first = *earlier.cbegin();
  for (const QDateTime& at : earlier)
    if (at != first) return std::nullopt;
  return first;
}

// Narrows the answer to some originals. What is known of the backups themselves is copied whole,
// since it doesn't depend on which originals are asked about. The order of the tests puts a hash
// into one group at most, and a hash in no group is left out, by which checkFindingsNow notices
// originals that haven't been looked for.
OriginalsHeld OriginalsHeld::of(const QSet<QString>& originals) const {
  OriginalsHeld part;
  part.foundDamaged = foundDamaged;
  part.latestAt = latestAt;
  part.madeAt = madeAt;
  part.madeElsewhere = madeElsewhere;
  part.latestCopiesRead = latestCopiesRead;
  part.latestCopiesLost = latestCopiesLost;
  for (const QString& sha : originals)
    if (lost.contains(sha)) part.lost.insert(sha);
    else if (latest.contains(sha)) part.latest.insert(sha);
    else if (const auto at = earlier.constFind(sha); at != earlier.cend()) part.earlier.insert(sha, *at);
    else if (const auto open = unfinished.constFind(sha); open != unfinished.cend()) part.unfinished.insert(sha, *open);
    else if (const auto there = away.constFind(sha); there != away.cend()) part.away.insert(sha, *there);
  // Kept apart from the chain above, because an original marked here may also be in one of those
  // groups.
  for (const QString& sha : originals)
    if (alsoUnfinished.contains(sha)) part.alsoUnfinished.insert(sha);
  return part;
}

// Copies in the latest, earlier and unfinished groups carry no folder ID and go in whatever
// `folderID` is; only those in folders away are picked by it.
QSet<QString> OriginalsHeld::onlyInFolder(const QString& folderID) const {
  QSet<QString> only = latest;
  for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) only.insert(it.key());
  for (auto it = unfinished.cbegin(); it != unfinished.cend(); ++it) only.insert(it.key());
  for (auto it = away.cbegin(); it != away.cend(); ++it)
    if (it->folderID == folderID) only.insert(it.key());
  return only;
}

// Goes through the backups from the newest to the oldest and gives each original to the first that
// holds a whole copy. `latest` may carry what the caller already found in the newest backup;
// without a value it is worked out here. After a stop the answer is partial, and `lost` may name
// originals not yet looked for, so callers have to ask the token before relying on it.
OriginalsHeld originalsHeld(const QSet<QString>& originals, const std::vector<backup::FolderBackup::Snapshot>& backups,
                            std::optional<QSet<QString>> latest, const BackupTrust& trust,
                            const preparation::CancelToken& stop) {
  OriginalsHeld held;
  if (originals.isEmpty()) return held;
  if (backups.empty()) {
    held.lost = originals;
    return held;
  }
  held.latestAt = backups.front().created;
  for (const auto& backup : backups) held.madeAt.push_back(backup.created);
  // A damaged latest backup still holds its whole copies: read each, as an earlier one's.
  const bool latestDamaged = !latest && trust.damaged.contains(backups.front().url);
  // For a latest backup known to be damaged the set is left empty, which sends all the originals
  // into `wanted`, and the loop below then starts at 0 instead of 1 to test its copies one by one.
  // A manifest that can't be read also counts as holding nothing.
  if (!latest)
    latest = latestDamaged ? QSet<QString>() : originalsInBackup(backups.front().url).value_or(QSet<QString>());
  QSet<QString> wanted;
  for (const QString& sha : originals)
    if (latest->contains(sha)) held.latest.insert(sha);
    else wanted.insert(sha);
  const std::shared_ptr<BackupCopies> copies = trust.copies ? trust.copies : std::make_shared<BackupCopies>();
  // The slash at the end keeps out a folder whose name merely begins the same.
  const QString prefix = QStringLiteral("objects/") +
                         QString::fromLatin1(library::ObjectStore::rawText(library::ObjectStore::Kind::originals)) +
                         QLatin1Char('/');
  const auto stopped = [&] { return stop.isCancelled(); };
  // A copy of the latest backup that isn't whole is told as gone or as changed.
  const auto latestCopyLost = [&](const backup::FolderBackup::Manifest::Entry& entry) {
    held.latestCopiesRead.insert(entry.path);
    (QFileInfo::exists(QDir(backups.front().url).filePath(entry.path)) ? held.latestCopiesLost.changed
                                                                      : held.latestCopiesLost.missing)
        .push_back(entry.path);
  };
  // The latest's copies too are looked at before it is named: one deleted or changed since it was
  // made sends the person elsewhere.
  if (!held.latest.isEmpty()) {
    const auto manifest = backup::FolderBackup::manifest(backups.front().url);
    QSet<QString> whole;
    if (manifest)
      for (const auto& entry : manifest->objects) {
        if (!entry.path.startsWith(prefix) || !held.latest.contains(entry.sha256) || stop.isCancelled()) continue;
        // The read hears the stop too, so an answer of not whole counts as a loss only while the
        // token is clear. Otherwise a cancelled check would report good copies as damaged.
        if (copies->whole(backups.front().url, entry, false, stopped)) {
          whole.insert(entry.sha256);
          held.latestCopiesRead.insert(entry.path);
        } else if (!stop.isCancelled()) {
          latestCopyLost(entry);
        }
      }
    // Must come before the subtraction: after a stop `whole` lacks the copies not yet read, and
    // they would all be taken for damaged.
    if (stop.isCancelled()) return held;
    // With a and b in the latest and only a whole, b goes back to `wanted` and is looked for in
    // older backups. If the manifest can't be read, `whole` is empty and all of them go back.
    const QSet<QString> notWhole = held.latest - whole;
    if (!notWhole.isEmpty()) {
      held.foundDamaged.insert(backups.front().url);
      held.latest -= notWhole;
      wanted += notWhole;
    }
  }
  // The loop ends as soon as nothing is wanted, so older backups aren't read without need.
  for (std::size_t i = latestDamaged ? 0 : 1; i < backups.size() && !wanted.isEmpty() && !stop.isCancelled(); ++i) {
    const auto manifest = backup::FolderBackup::manifest(backups[i].url);
    if (!manifest) continue;
    // Gathered before a copy is read, so a backup with nothing wanted costs no more than its
    // manifest.
    std::vector<backup::FolderBackup::Manifest::Entry> wantedHere;
    for (const auto& entry : manifest->objects)
      if (entry.path.startsWith(prefix) && wanted.contains(entry.sha256)) wantedHere.push_back(entry);
    if (wantedHere.empty()) continue;
    // A backup that lost some files still gives back its whole copies by a merge, which needs
    // its catalog whole; each copy counts on its own.
    if (trust.damaged.contains(backups[i].url)) {
      // The catalog is read before the copies, because without it a merge can't give them back,
      // however whole they are.
      if (!copies->whole(backups[i].url, manifest->catalog, trust.reread, stopped)) {
        if (!stop.isCancelled()) {
          held.foundDamaged.insert(backups[i].url);
          if (i == 0) latestCopyLost(manifest->catalog);
        }
        continue;
      }
      if (i == 0) held.latestCopiesRead.insert(manifest->catalog.path);
    }
    for (const auto& entry : wantedHere) {
      if (stop.isCancelled()) break;
      if (!copies->whole(backups[i].url, entry, trust.reread, stopped)) {
        if (!stop.isCancelled()) {
          held.foundDamaged.insert(backups[i].url);
          if (i == 0) latestCopyLost(entry);
        }
        continue;
      }
      if (i == 0) held.latestCopiesRead.insert(entry.path);
      // Taken off the list at once, so that an older backup can't replace the newer one as the
      // source.
      wanted.remove(entry.sha256);
      held.earlier.insert(entry.sha256, backups[i].created);
    }
  }
  // What no backup gave back whole is lost, as far as these backups go.
  held.lost = wanted;
  return held;
}

// Runs after originalsHeld, as it starts from `held.lost`: an original found whole in an
// unfinished backup moves from there to `held.unfinished`. Complete backups in the list are passed
// over, and the first unfinished one with a whole copy wins. After a stop, what has been moved
// stays moved.
void lookInUnfinished(OriginalsHeld& held, const std::vector<backup::FolderBackup::Snapshot>& unfinishedBackups,
                      const BackupTrust& trust, const preparation::CancelToken& stop) {
  const std::shared_ptr<BackupCopies> copies = trust.copies ? trust.copies : std::make_shared<BackupCopies>();
  const QString prefix = QStringLiteral("objects/") +
                         QString::fromLatin1(library::ObjectStore::rawText(library::ObjectStore::Kind::originals)) +
                         QLatin1Char('/');
  const auto stopped = [&] { return stop.isCancelled(); };
  for (const auto& backup : unfinishedBackups) {
    if (held.lost.isEmpty() || stop.isCancelled()) return;
    if (backup.complete) continue;
    const auto manifest = backup::FolderBackup::manifest(backup.url);
    if (!manifest) continue;
    for (const auto& entry : manifest->objects) {
      if (!entry.path.startsWith(prefix) || !held.lost.contains(entry.sha256) || stop.isCancelled()) continue;
      // Told only once it is read whole: the backup that would carry it reads it so too.
      if (!copies->whole(backup.url, entry, trust.reread, stopped)) continue;
      held.lost.remove(entry.sha256);
      held.unfinished.insert(entry.sha256, backup.created);
    }
  }
}

namespace {

// "the backup of 1 Mar 2026", with its time where `madeAt` holds another backup of that day, and
// its seconds where one of that minute; with its time always when `timed`.
QString backupOfText(const QDateTime& from, const std::vector<QDateTime>& madeAt, bool timed = false) {
  const library::Calendar calendar = library::Calendar::current();
  const QString day = library::dayTextAmong(from, madeAt, calendar);
  // The day is worked out once more with no other backups beside it. If the two texts differ, the
  // first already carries a time, and adding one would say it twice.
  if (!timed || day != library::dayTextAmong(from, {}, calendar)) return tr("the backup of ") + day;
  return tr("the backup of ") + day + tr(" at ") + library::timeText(from.toTimeZone(calendar.zone).time(), calendar.locale);
}

QString sourceText(const OriginalsHeld& held) {
  const auto from = held.from();
  if (!from) return tr("a backup");
  return backupOfText(*from, held.madeAt);
}

// The one time of `times`, when they are all one.
std::optional<QDateTime> oneTime(const std::vector<QDateTime>& times) {
  // No times and differing times both give no value, so callers name a date only when it holds for
  // all the originals they speak of.
  if (times.empty()) return std::nullopt;
  for (const QDateTime& at : times)
    if (at != times.front()) return std::nullopt;
  return times.front();
}

// One way of having originals again, and the originals it serves.
struct Way {
  // `restore` is from the chosen folder and `restoreThere` from another folder within reach;
  // `connect` needs a drive attached first, and `lookThere` does too, but what that folder holds
  // isn't known yet. `carry` takes copies from an unfinished backup into a complete one, and `add`
  // is for originals with no known copy.
  enum class Kind { restore, restoreThere, connect, lookThere, carry, add } kind;
  QSet<QString> originals;
  QString folder;                 // restoreThere, connect: the folder's name
  std::optional<QDateTime> at;    // the one backup they are in, when it is one
  bool complete = true;           // restoreThere, connect: that backup is complete
};

// The order in which ways are added is the order they are told in: the chosen folder first, then
// folders away, then unfinished backups, and adding the file again last.
std::vector<Way> waysOf(const OriginalsHeld& held) {
  std::vector<Way> ways;
  QSet<QString> restorable = held.latest;
  for (auto it = held.earlier.cbegin(); it != held.earlier.cend(); ++it) restorable.insert(it.key());
  if (!restorable.isEmpty()) ways.push_back({Way::Kind::restore, restorable, {}, held.from(), true});
  // Each folder away, by the name the person knows it by, in name order.
  std::map<std::tuple<QString, bool, bool, bool>, std::pair<QSet<QString>, std::vector<QDateTime>>> away;
  // Originals share a way when the folder's name and its three states agree, so one folder can
  // give two ways, such as one for its complete backups and one for an unfinished one.
  for (auto it = held.away.cbegin(); it != held.away.cend(); ++it) {
    auto& group = away[{it->folderName, it->unread, it->reachable, it->complete}];
    group.first.insert(it.key());
    // An unread folder has no known backup time. Its list stays empty, and oneTime then gives no
    // date.
    if (!it->unread) group.second.push_back(it->at);
  }
  // Being unread is asked first and wins over being reachable, because a restore can't be promised
  // from a folder nobody has looked into.
  for (const auto& [key, group] : away)
    ways.push_back({std::get<1>(key)   ? Way::Kind::lookThere
                    : std::get<2>(key) ? Way::Kind::restoreThere
                                       : Way::Kind::connect,
                    group.first, std::get<0>(key), oneTime(group.second), std::get<3>(key)});
  if (!held.unfinished.isEmpty()) {
    Way carry{Way::Kind::carry, {}, {}, std::nullopt, false};
    std::vector<QDateTime> times;
    for (auto it = held.unfinished.cbegin(); it != held.unfinished.cend(); ++it) {
      carry.originals.insert(it.key());
      times.push_back(*it);
    }
    carry.at = oneTime(times);
    ways.push_back(carry);
  }
  if (!held.lost.isEmpty()) ways.push_back({Way::Kind::add, held.lost, {}, std::nullopt, true});
  return ways;
}

QString quotedName(const QString& name) { return u'“' + name + u'”'; }

// Every backup `held` knows the time of, here and in folders away: a backup named to the minute
// where another of these shares it couldn't be told apart from that one.
std::vector<QDateTime> knownBackupTimes(const OriginalsHeld& held) {
  std::vector<QDateTime> times = held.madeAt;
  times.insert(times.end(), held.madeElsewhere.begin(), held.madeElsewhere.end());
  for (const HeldAway& there : held.away)
    if (!there.unread) times.push_back(there.at);
  for (const QDateTime& at : held.unfinished) times.push_back(at);
  return times;
}

QString unfinishedText(const Way& way, const OriginalsHeld& held) {
  // The four characters dropped are the "the " that backupOfText begins with, giving "the
  // unfinished backup of …". A change to that opening has to be matched here.
  return way.at ? tr("the unfinished ") + backupOfText(*way.at, knownBackupTimes(held), true).mid(4)
                : tr("an unfinished backup");
}

// The backup a restore from a folder away would read.
QString awaySourceText(const Way& way, const OriginalsHeld& held) {
  return way.at ? backupOfText(*way.at, knownBackupTimes(held), true) : tr("a backup");
}

// The remedy of one way for all the originals asked about: `one` when that is a single original.
// `here`, where given, names the chosen folder the backups restored from are in.
QString wholeRemedy(const Way& way, const OriginalsHeld& held, bool one, const QString& here) {
  // The clauses begin in lower case and have no full stop, since they may stand in the middle of a
  // text; originalsRemedySentence adds both.
  const QString it = one ? tr("it") : tr("them");
  switch (way.kind) {
    case Way::Kind::restore:
      return tr("restore ") + it + tr(" from ") + sourceText(held) + (here.isEmpty() ? QString() : tr(" in ") + quotedName(here));
    case Way::Kind::restoreThere:
      if (!way.complete)
        return (one ? tr("a whole copy is in ") : tr("whole copies are in ")) + unfinishedText(way, held) + tr(" in ") +
               quotedName(way.folder) + tr(": Back Up Now carries ") + it + tr(" into a complete one");
      return tr("restore ") + it + tr(" from ") + awaySourceText(way, held) + tr(" in ") + quotedName(way.folder);
    case Way::Kind::lookThere:
      return (one ? tr("its backups are") : tr("their backups are")) + tr(" on a drive that isn’t connected; ") +
             tr("connect the drive holding ") + quotedName(way.folder) + tr(" to look for ") +
             (one ? tr("its copy") : tr("their copies")) + tr(" there");
    case Way::Kind::connect:
      return (one ? tr("its backups are") : tr("their backups are")) + tr(" on a drive that isn’t connected; ") +
             tr("connect the drive holding ") + quotedName(way.folder) + tr(", then ") +
             (way.complete ? tr("restore ") + it + tr(" from ") + awaySourceText(way, held)
                           : tr("Back Up Now carries ") + it + tr(" from ") + unfinishedText(way, held) +
                                 tr(" into a complete one"));
    case Way::Kind::carry:
      return (one ? tr("a whole copy is in ") : tr("whole copies are in ")) + unfinishedText(way, held) +
             tr(": Back Up Now carries ") + it + tr(" into a complete one");
    case Way::Kind::add: return one ? tr("add its file again") : tr("add their files again");
  }
  return {};
}

// The remedy of one way among others, for `what`: a count or the books' names.
QString partRemedy(const Way& way, const OriginalsHeld& held, const QString& what, const QString& here) {
  // Has the same cases as wholeRemedy, but each clause names what it is about, so that several can
  // stand side by side: with `what` as "3" the first begins "restore 3 from". A new kind of way
  // needs its words in both functions.
  switch (way.kind) {
    case Way::Kind::restore:
      return tr("restore ") + what + tr(" from ") + sourceText(held) +
             (here.isEmpty() ? QString() : tr(" in ") + quotedName(here));
    case Way::Kind::restoreThere:
      if (!way.complete)
        return tr("Back Up Now to carry ") + what + tr(" from ") + unfinishedText(way, held) + tr(" in ") +
               quotedName(way.folder) + tr(" into a complete one");
      return tr("restore ") + what + tr(" from ") + awaySourceText(way, held) + tr(" in ") + quotedName(way.folder);
    case Way::Kind::lookThere:
      return tr("connect the drive holding ") + quotedName(way.folder) + tr(" to look for ") + what + tr(" there");
    case Way::Kind::connect:
      return tr("connect the drive holding ") + quotedName(way.folder) +
             (way.complete ? tr(" to restore ") + what + tr(" from ") + awaySourceText(way, held)
                           : tr(" and Back Up Now to carry ") + what + tr(" from ") + unfinishedText(way, held) +
                                 tr(" into a complete one"));
    case Way::Kind::carry:
      return tr("Back Up Now to carry ") + what + tr(" from ") + unfinishedText(way, held) + tr(" into a complete one");
    case Way::Kind::add: return tr("add ") + what + tr(" again");
  }
  return {};
}

QString capitalized(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// The books of `originals` by title, and those without one as files.
QString namedOriginals(const QSet<QString>& originals, const QHash<QString, QString>& titles) {
  // A QSet has no order to rely on, so the titles are sorted to give the same text each time.
  // Originals without a title are only counted: with two titles and one untitled, the names are
  // followed by one other file; with no titles at all, the text is just the count of files.
  std::vector<QString> named;
  qint64 others = 0;
  for (const QString& sha : originals)
    if (const auto title = titles.constFind(sha); title != titles.cend()) named.push_back(*title);
    else ++others;
  std::sort(named.begin(), named.end());
  if (named.empty()) return library::countText(others, tr("file"), tr("files"));
  QString text = library::quotedTitles(named);
  if (others > 0) text += tr(" and ") + library::countText(others, tr("other file"), tr("other files"));
  return text;
}

}  // namespace

// One way for everything needs no counts and speaks of "it" or "them". With several ways, each
// clause carries the number of originals it serves, such as 2 to restore and 1 to add again.
QString originalsRemedy(const OriginalsHeld& held, const QString& chosenFolder) {
  const std::vector<Way> ways = waysOf(held);
  if (ways.empty()) return tr("add their files again");
  if (ways.size() == 1) return wholeRemedy(ways.front(), held, held.count() == 1, chosenFolder);
  QStringList parts;
  for (const Way& way : ways) parts << partRemedy(way, held, QString::number(way.originals.size()), chosenFolder);
  return parts.join(QStringLiteral(", "));
}

QString originalsRemedySentence(const OriginalsHeld& held, const QHash<QString, QString>& titles,
                                const QString& chosenFolder) {
  // Differs from originalsRemedy only when there are several ways: the books are then named
  // instead of counted, and semicolons part the clauses.
  const std::vector<Way> ways = waysOf(held);
  if (ways.size() <= 1) return capitalized(originalsRemedy(held, chosenFolder)) + QLatin1Char('.');
  QStringList parts;
  for (const Way& way : ways) parts << partRemedy(way, held, namedOriginals(way.originals, titles), chosenFolder);
  return capitalized(parts.join(QStringLiteral("; "))) + QLatin1Char('.');
}

// Works in a fixed order: list the originals, read the files, record the findings, inspect the
// latest backup, then look for copies. A stop while the originals are read leaves the catalog
// untouched; one during the backup steps comes after the dates have been written, and they stay.
// Both set `stopped`, and the rest of such a result is unfinished.
LibraryCheckResult checkLibraryFiles(const AppDatabase& database, const library::ObjectStore& objects,
                                     const QDateTime& now, const std::vector<backup::FolderBackup::Snapshot>& backups,
                                     const preparation::CancelToken& stop, BackupTrust trust,
                                     ReturningFiles* returning) {
  LibraryCheckResult result;
  result.at = now;
  std::vector<QString> hashes;
  QHash<QString, qint64> sizes;
  // The list is copied out before a file is read, so the catalog isn't in use during what can be
  // minutes of reading. Without the list there is nothing to check, and `catalogRead` says so,
  // which keeps the empty result from passing for a library with no originals.
  try {
    database.writer->read([&](DatabaseConnection& c) {
      c.forEachRow("SELECT sha256, size FROM original", [&](const SqlStatement& row) {
        hashes.push_back(row.text(0));
        sizes.insert(hashes.back(), row.integer(1));
      });
    });
  } catch (const std::exception&) {
    result.catalogRead = false;
    return result;
  }
  result.checked = int(hashes.size());

  std::vector<QString> intact, missing;
  QHash<QString, library::FileLook> damagedLooks;  // how each file found changed looked then
  for (const QString& hash : hashes) {
    if (stop.isCancelled()) {
      result.stopped = true;
      return result;
    }
    std::error_code error;
    const auto file = objects.url(library::ObjectStore::Kind::originals, hash.toStdString());
    if (!std::filesystem::exists(file, error)) {
      missing.push_back(hash);
      continue;
    }
    // verify tells of trouble by throwing, so reaching the next line means the original is intact.
    // A cancelled read is caught first and ends the check; another exception counts the file as
    // damaged.
    try {
      // A large original from a slow disk takes seconds: a stop is heard between its pieces.
      const auto between = [&] { stop.check(); };
      if (!returning) {
        objects.verify(library::ObjectStore::Kind::originals, hash.toStdString(), between);
        intact.push_back(hash);
        continue;
      }
      // One still being copied in is read once it is still; one short and still is incomplete.
      library::FileLook looked;
      // A changed file leaves its look behind and falls through to be counted as damaged. One that
      // couldn't be read is counted there too but has no look, so absentOriginals will read it
      // again instead of comparing looks.
      switch (returning->readWhenStill(objects, hash, sizes.value(hash), between, &looked)) {
        case ReturningFiles::Found::whole: intact.push_back(hash); break;
        case ReturningFiles::Found::gone: missing.push_back(hash); break;
        case ReturningFiles::Found::incomplete: result.incompleteOriginals.push_back(hash); break;
        case ReturningFiles::Found::changed: damagedLooks.insert(hash, looked); [[fallthrough]];
        default:
          ++result.damaged;
          result.damagedOriginals.push_back(hash);
      }
    } catch (const preparation::Cancelled&) {
      result.stopped = true;
      return result;
    } catch (const std::exception&) {
      ++result.damaged;
      result.damagedOriginals.push_back(hash);
    }
  }
  result.missing = int(missing.size());
  result.missingOriginals = missing;

  try {
    database.writer->write([&](DatabaseConnection& c) {
      for (const QString& hash : intact) library::recordOriginalFound(c, hash, now);
      // Marking an original missing clears its damage date, as a file that isn't there can't be
      // said to differ from its fingerprint.
      for (const QString& hash : missing)
        c.execute("UPDATE original SET missing_at = ?, damaged_at = NULL WHERE sha256 = ?", now, hash);
      for (const QString& hash : result.damagedOriginals)
        library::recordDamagedOriginal(
            c, hash, now, damagedLooks.contains(hash) ? std::optional(damagedLooks.value(hash)) : std::nullopt);
      // Told gone meanwhile, so that the next look reads it once it is whole or has stood long.
      for (const QString& hash : result.incompleteOriginals) library::recordOriginalGone(c, hash, now);
    });
  } catch (const std::exception&) {
    // The dates stay as they were; what was found is still reported.
  }
  try {
    database.writer->read([&](DatabaseConnection& c) {
      // One original can have several books, or none outside the trash, so this list may be longer
      // or shorter than `damagedOriginals`.
      for (const QString& hash : result.damagedOriginals)
        for (const QString& title : c.fetchValues<QString>(
                 "SELECT title FROM book WHERE current_source = ? AND trashed_at IS NULL AND removed_at IS NULL", hash))
          result.damagedBooks.emplace_back(hash, title);
    });
  } catch (const std::exception&) {
    // Told by number alone.
  }
  for (const auto& book : result.damagedBooks) result.damagedTitles.push_back(book.second);
  std::sort(result.damagedTitles.begin(), result.damagedTitles.end());

  // Passed to originalsHeld as what the latest backup holds. It gets a value whenever there is a
  // backup and the check wasn't stopped.
  std::optional<QSet<QString>> latestHolds;
  if (!backups.empty()) {
    SnapshotCheck check;
    check.snapshot = backups.front().url;
    try {
      const auto [manifest, damage] =
          backup::FolderBackup::inspect(backups.front().url, {}, [&] { stop.check(); });
      check.missing = qint64(damage.missing.size());
      check.changed = qint64(damage.changed.size());
      check.files = damage;
      latestHolds.emplace();
      // What it lost is passed over; its whole copies can still be merged back, given its catalog.
      QSet<QString> lost(damage.missing.begin(), damage.missing.end());
      for (const QString& path : damage.changed) lost.insert(path);
      // If the catalog itself was lost the set stays empty: the latest backup then counts as
      // holding none of the originals, even those whose copies are whole.
      if (!lost.contains(QString(backup::FolderBackup::catalogName)))
        for (const auto& entry : manifest.objects)
          if (entry.path.startsWith(QStringLiteral("objects/originals/")) && !lost.contains(entry.path))
            latestHolds->insert(entry.sha256);
    } catch (const backup::FolderBackup::Problem& problem) {
      check.problem = problem.text();
      // An empty set rather than no value: given no value, originalsHeld would read this backup's
      // manifest itself and might name it as a source.
      latestHolds.emplace();
    } catch (const preparation::Cancelled&) {
      result.stopped = true;
      return result;
    }
    result.backup = check;
  }
  // Incomplete originals are left out, as they may only be still on their way in; they get a title
  // below but no search in the backups.
  QSet<QString> troubled(missing.begin(), missing.end());
  for (const QString& hash : result.damagedOriginals) troubled.insert(hash);
  // What a check says of an earlier backup it names is what it read just now.
  trust.reread = true;
  result.held = originalsHeld(troubled, backups, latestHolds, trust, stop);
  if (stop.isCancelled()) {
    result.stopped = true;
    return result;
  }
  if (!troubled.isEmpty() || !result.incompleteOriginals.empty()) {
    try {
      database.writer->read([&](DatabaseConnection& c) {
        QSet<QString> named = troubled;
        for (const QString& hash : result.incompleteOriginals) named.insert(hash);
        // `trashed_at IS NOT NULL` is 0 for a book outside the trash and sorts first, so a trashed
        // book gives the title only when there is no other.
        for (const QString& hash : named)
          if (const auto title = c.fetchValue<QString>(
                  "SELECT title FROM book WHERE current_source = ? AND removed_at IS NULL ORDER BY trashed_at IS NOT NULL "
                  "LIMIT 1",
                  hash))
            result.titles.insert(hash, *title);
      });
    } catch (const std::exception&) {
      // Unnamed, they are counted as files.
    }
  }
  return result;
}

// Brings an earlier check's findings up to date without reading files. Originals no longer
// troubled are dropped and the others sorted anew: with a and b found missing and c damaged, and
// now a damaged and c missing, the result is c missing, a damaged and b gone from the lists.
// Troubles that began after the check aren't added.
LibraryCheckResult checkFindingsNow(const LibraryCheckResult& found, const OriginalsNow& now) {
  LibraryCheckResult told = found;
  std::erase_if(told.missingOriginals, [&](const QString& sha) { return !now.missing.contains(sha) && !now.damaged.contains(sha); });
  std::erase_if(told.damagedOriginals, [&](const QString& sha) { return !now.missing.contains(sha) && !now.damaged.contains(sha); });
  // One found damaged and gone since is missing now, and the other way round.
  std::vector<QString> troubled = told.missingOriginals;
  troubled.insert(troubled.end(), told.damagedOriginals.begin(), told.damagedOriginals.end());
  told.missingOriginals.clear();
  told.damagedOriginals.clear();
  // One named in both sets of `now` is told as damaged, so no original is counted twice.
  for (const QString& sha : troubled)
    (now.damaged.contains(sha) ? told.damagedOriginals : told.missingOriginals).push_back(sha);
  std::erase_if(told.incompleteOriginals, [&](const QString& sha) { return !now.incomplete.contains(sha); });
  told.missing = int(told.missingOriginals.size());
  told.damaged = int(told.damagedOriginals.size());
  if (now.books) {
    told.damagedBooks.clear();
    for (const QString& sha : told.damagedOriginals)
      for (const auto& [title, trashed] : now.books->value(sha))
        if (!trashed) told.damagedBooks.emplace_back(sha, title);
    for (const QString& sha : troubled) {
      // The title of a book outside the trash is preferred, and a trashed one serves when there is
      // nothing else. With no books, the title from the check stays.
      const std::vector<std::pair<QString, bool>> books = now.books->value(sha);
      const auto outside = std::find_if(books.begin(), books.end(), [](const auto& b) { return !b.second; });
      if (outside != books.end()) told.titles.insert(sha, outside->first);
      else if (!books.empty()) told.titles.insert(sha, books.front().first);
    }
  }
  const QSet<QString> damaged(told.damagedOriginals.begin(), told.damagedOriginals.end());
  // Needed when `now.books` has no value: the list is then still the check's own and may name
  // originals that have since recovered or gone missing.
  std::erase_if(told.damagedBooks, [&](const auto& book) { return !damaged.contains(book.first); });
  told.damagedTitles.clear();
  for (const auto& book : told.damagedBooks) told.damagedTitles.push_back(book.second);
  std::sort(told.damagedTitles.begin(), told.damagedTitles.end());
  const QSet<QString> still(troubled.begin(), troubled.end());
  // Where they can be had is told as the backups are now, once each has been looked for.
  const bool looked = now.held && now.held->of(still).count() == still.size();
  // If some of the originals haven't been looked for, the places the check found stand instead,
  // narrowed to those still troubled.
  told.held = (looked ? *now.held : found.held).of(still);
  // Only good news is withdrawn when the backup may have changed; a finding of damage stays.
  if (!now.backupStillWhole && told.backup && told.backup->whole()) told.backup.reset();
  return told;
}

// Gives the originals that aren't there whole, out of those not yet recorded missing. No value
// means the catalog couldn't be read or the look was stopped, which is not the same as an empty
// list, where none is absent. Just a few files are opened: those told gone before and there again,
// and damaged ones that look different now.
std::optional<std::vector<QString>> absentOriginals(const AppDatabase& database, const library::ObjectStore& objects,
                                                    const QDateTime& readFrom, ReturningFiles& returning,
                                                    const preparation::CancelToken& stop, const QSet<QString>& toldGone) {
  struct Row {
    QString sha256;
    qint64 size = 0;
    bool damaged = false;
    bool toldGone = false;  // a look before this one found its file gone
    std::optional<library::FileLook> damagedLook;  // how it looked when found damaged
  };
  std::vector<Row> rows;
  try {
    database.writer->read([&](DatabaseConnection& c) {
      c.forEachRow("SELECT sha256, size, damaged_at IS NOT NULL, gone_at IS NOT NULL, damaged_size, damaged_changed_ns, "
                   "damaged_status_ns FROM original WHERE missing_at IS NULL",
                   [&](const SqlStatement& row) {
                     rows.push_back({row.text(0), row.integer(1), row.integer(2) != 0, row.integer(3) != 0, std::nullopt});
                     // A look counts only with all three of its parts. Without it there is nothing
                     // to compare the file with, so a damaged original is read again.
                     if (rows.back().damaged && !row.isNull(4) && !row.isNull(5) && !row.isNull(6))
                       rows.back().damagedLook = library::FileLook{row.integer(4), row.integer(5), row.integer(6)};
                   });
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::vector<QString> gone, newlyGone, changed, whole;
  QHash<QString, library::FileLook> changedLooks;
  for (const Row& row : rows) {
    const QString& hash = row.sha256;
    if (stop.isCancelled()) return std::nullopt;
    std::error_code error;
    const auto file = objects.url(library::ObjectStore::Kind::originals, hash.toStdString());
    // Only a file known to be absent counts: a look that fails tells nothing.
    if (!std::filesystem::exists(file, error)) {
      // `gone` is the answer to the caller, while `newlyGone` is what needs writing: an original
      // already recorded gone isn't recorded again at each look.
      if (!error) gone.push_back(hash);
      if (!error && !row.toldGone) newlyGone.push_back(hash);
      continue;
    }
    // A file put back since it was told gone (by this start's look or an earlier one's) is taken
    // back only once it is read whole: until then it is still missing as far as anyone knows, as
    // one recorded missing is. One a read since found there and changed is recorded damaged:
    // that is what is known of it now.
    // One found damaged is so only while it looks as it did when it was read: put back, or
    // still being copied in when it was read, it is read again before anything is said of it.
    if (row.damaged) {
      // Unchanged since it was found damaged, it is skipped without a read and isn't listed as
      // absent, for the file is there.
      if (row.damagedLook && library::lookAtFile(file) == row.damagedLook) continue;
    } else if (!(row.toldGone || toldGone.contains(hash))) {
      // A file that is there and was never told gone is taken as it is. This keeps the look quick,
      // since reading all the originals is the full check's work.
      continue;
    }
    try {
      library::FileLook looked;
      // A whole file and a changed one both stay out of `gone`: the first is back, and the second
      // is recorded as damaged instead.
      switch (returning.read(objects, hash, row.size, [&] { stop.check(); }, &looked)) {
        case ReturningFiles::Found::whole: whole.push_back(hash); break;
        // Read while still and changed, it is damaged, as a check would record it, and kept so
        // past a restart.
        case ReturningFiles::Found::changed:
          changed.push_back(hash);
          changedLooks.insert(hash, looked);
          break;
        // One found damaged that can't be read now is still damaged as far as anyone knows.
        case ReturningFiles::Found::unreadable:
          if (!row.damaged) gone.push_back(hash);
          break;
        // Still being copied in: unread, not here whole.
        default: gone.push_back(hash);
      }
    } catch (const preparation::Cancelled&) {
      return std::nullopt;
    }
  }
  // With nothing new to record, the catalog isn't written to at all.
  if (!changed.empty() || !whole.empty() || !newlyGone.empty()) {
    try {
      database.writer->write([&](DatabaseConnection& c) {
        for (const QString& hash : changed) library::recordOriginalReadDamaged(c, hash, readFrom, changedLooks.value(hash));
        for (const QString& hash : whole) library::recordOriginalReadWhole(c, hash, readFrom);
        for (const QString& hash : newlyGone) library::recordOriginalGone(c, hash, readFrom);
      });
    } catch (const std::exception&) {
      // Unrecorded, it is still missing as far as anyone knows.
      gone.insert(gone.end(), changed.begin(), changed.end());
    }
  }
  return gone;
}

// The counterpart of absentOriginals for originals already recorded missing: those whose file is
// there again are read, and the whole ones are returned. If the catalog can't be read or written
// the answer is empty, even when files were read whole, so an original is reported back only once
// that is recorded.
std::vector<QString> originalsBackInStore(const AppDatabase& database, const library::ObjectStore& objects,
                                          const QDateTime& at, ReturningFiles& returning,
                                          const preparation::CancelToken& stop) {
  std::vector<QString> back, changed;
  QHash<QString, library::FileLook> looks;
  try {
    std::vector<std::pair<QString, qint64>> missing;
    database.writer->read([&](DatabaseConnection& c) {
      c.forEachRow("SELECT sha256, size FROM original WHERE missing_at IS NOT NULL",
                   [&](const SqlStatement& row) { missing.emplace_back(row.text(0), row.integer(1)); });
    });
    for (const auto& [hash, size] : missing) {
      // A stop ends the reading but not the function: what was read before it is still recorded
      // and returned.
      if (stop.isCancelled()) break;
      std::error_code error;
      if (!std::filesystem::exists(objects.url(library::ObjectStore::Kind::originals, hash.toStdString()), error)) continue;
      try {
        // There again but changed: damaged, as a check would record it. One that couldn't be
        // read, or is still being copied in, is still missing as far as anyone knows.
        library::FileLook looked;
        switch (returning.read(objects, hash, size, [&] { stop.check(); }, &looked)) {
          case ReturningFiles::Found::whole: back.push_back(hash); break;
          case ReturningFiles::Found::changed:
            changed.push_back(hash);
            looks.insert(hash, looked);
            break;
          default: break;
        }
      } catch (const std::exception&) {
        // Stopped: still missing as far as anyone knows.
      }
    }
    if (!back.empty() || !changed.empty())
      database.writer->write([&](DatabaseConnection& c) {
        for (const QString& hash : back) library::recordOriginalReadWhole(c, hash, at);
        for (const QString& hash : changed) library::recordOriginalReadDamaged(c, hash, at, looks.value(hash));
      });
  } catch (const std::exception&) {
    return {};
  }
  return back;
}

// Tells one of three stories: only incomplete files, all in order, or originals in trouble, where
// an incomplete one is added as a further sentence. With `remedyToldBeside` the way out is left to
// the caller. One damaged without a title and two missing, none held, gives "1 original doesn’t
// match its fingerprint. 2 originals are missing. No backup holds them: add their files again."
QString libraryCheckMessage(const LibraryCheckResult& r, bool remedyToldBeside) {
  if (!r.catalogRead) return tr("The check couldn’t run: the library’s catalog couldn’t be read. Nothing was changed.");
  // False also when no backup was looked at. The message is then silent about the snapshot, as it
  // is when the snapshot isn't whole; snapshotWarning has the words for that.
  const bool backupWhole = r.backup && r.backup->whole();
  QStringList sentences;
  QString incomplete;
  if (!r.incompleteOriginals.empty()) {
    const QSet<QString> shorter(r.incompleteOriginals.begin(), r.incompleteOriginals.end());
    incomplete = capitalized(namedOriginals(shorter, r.titles)) +
                 (shorter.size() == 1 ? tr(" is shorter than its original: it may still be being copied.")
                                      : tr(" are shorter than their originals: they may still be being copied."));
  }
  if (r.damaged == 0 && r.missing == 0 && !incomplete.isEmpty()) {
    sentences << incomplete;
    if (backupWhole) sentences << tr("The latest snapshot is whole.");
  } else if (r.damaged == 0 && r.missing == 0) {
    sentences << (r.checked == 1 ? tr("The 1 original matches its fingerprint")
                                 : tr("All %1 originals match their fingerprints").arg(r.checked)) +
                     (backupWhole ? tr(", and the latest snapshot is whole") : QString()) + QStringLiteral(".");
  } else {
    const QString named =
        r.damagedTitles.empty() ? QString() : QStringLiteral(": ") + library::quotedTitles(r.damagedTitles);
    if (r.damaged == 1) sentences << tr("1 original doesn’t match its fingerprint") + named + u'.';
    else if (r.damaged > 1) sentences << tr("%1 originals don’t match their fingerprints").arg(r.damaged) + named + u'.';
    if (r.missing == 1) sentences << tr("1 original is missing.");
    else if (r.missing > 1) sentences << tr("%1 originals are missing.").arg(r.missing);
    if (!incomplete.isEmpty()) sentences << incomplete;
    // The short sentence is used only if all the troubled originals are lost. When even one has a
    // copy, the remedies are told way by way.
    const int troubled = r.damaged + r.missing;
    if (!remedyToldBeside)
      sentences << (r.held.lost.size() >= troubled ? (troubled == 1 ? tr("No backup holds it: add its file again.")
                                                                    : tr("No backup holds them: add their files again."))
                                                   : originalsRemedySentence(r.held, r.titles));
    if (backupWhole) sentences << tr("The latest snapshot is whole.");
  }
  return sentences.join(QLatin1Char(' '));
}

// Covers the catalog and the originals only; the state of the backup doesn't enter into it.
bool libraryCheckWarns(const LibraryCheckResult& r) {
  return !r.catalogRead || r.damaged > 0 || r.missing > 0 || !r.incompleteOriginals.empty();
}

// Goes by what the manifest lists and reads none of the copies, so a hash in the set may belong to
// a copy that is damaged or gone. No value means the manifest couldn't be read, while an empty set
// means it lists no originals.
std::optional<QSet<QString>> originalsInBackup(const QString& folder) {
  const auto manifest = backup::FolderBackup::manifest(folder);
  if (!manifest) return std::nullopt;
  const QString prefix = QStringLiteral("objects/") +
                         QString::fromLatin1(library::ObjectStore::rawText(library::ObjectStore::Kind::originals)) +
                         QLatin1Char('/');
  QSet<QString> held;
  for (const auto& entry : manifest->objects)
    if (entry.path.startsWith(prefix)) held.insert(entry.sha256);
  return held;
}

// Counts books, not originals: two books with the same source missing from `held` count as 2.
// Books in the trash are passed over, as are those whose original the snapshot doesn't know.
qint64 booksOutsideBackup(const library::LibrarySnapshot& snapshot, const QSet<QString>& held,
                          const QSet<QString>& absent) {
  qint64 outside = 0;
  for (const BookRecord& book : snapshot.books) {
    if (book.trashedAt) continue;
    const auto original = snapshot.originals.constFind(book.currentSource);
    // A missing or damaged original is no new book: the table says what it is instead.
    if (original == snapshot.originals.cend() || original->missingAt || original->damagedAt ||
        absent.contains(book.currentSource))
      continue;
    if (!held.contains(book.currentSource)) ++outside;
  }
  return outside;
}

// `absent` adds originals found gone that the snapshot may not yet show as missing. Only hashes
// the snapshot knows come back, so a stale entry in `absent` does no harm.
QSet<QString> troubledOriginals(const library::LibrarySnapshot& snapshot, const QSet<QString>& absent) {
  QSet<QString> troubled;
  for (const OriginalRecord& original : snapshot.originals)
    if (original.missingAt || original.damagedAt || absent.contains(original.sha256)) troubled.insert(original.sha256);
  return troubled;
}

QSet<QString> damagedOriginals(const library::LibrarySnapshot& snapshot) {
  QSet<QString> damaged;
  for (const OriginalRecord& original : snapshot.originals)
    if (original.damagedAt) damaged.insert(original.sha256);
  return damaged;
}

std::vector<QString> titlesOfOriginals(const library::LibrarySnapshot& snapshot, const QSet<QString>& originals) {
  std::vector<QString> titles;
  if (originals.isEmpty()) return titles;
  // Two books with the same title both stay in the list, so its length is the number of books
  // concerned.
  for (const BookRecord& book : snapshot.books)
    if (!book.trashedAt && originals.contains(book.currentSource)) titles.push_back(book.title);
  std::sort(titles.begin(), titles.end());
  return titles;
}

// A negative number counts as 0, so -5 and 7 give 7, and a sum too large for the type stays at its
// maximum instead of overflowing into a negative size.
qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (__builtin_add_overflow(std::max<qint64>(a, 0), std::max<qint64>(b, 0), &sum)) return std::numeric_limits<qint64>::max();
  return sum;
}

// `between` is called before each file, so a caller can end a long walk by throwing from it. A
// folder that doesn't exist has no files and gives 0.
qint64 folderSize(const QString& folder, const std::function<void()>& between) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    if (between) between();
    it.next();
    total = saturatingAdd(total, it.fileInfo().size());
  }
  return total;
}

// History takes in the catalog file as well as the snapshots folder, and a missing catalog adds
// nothing. Folders of the library not named here aren't part of the figures.
std::vector<std::pair<QString, qint64>> storageItems(const QString& root, const std::function<void()>& between) {
  const auto at = [&](const char* name) { return root + QLatin1Char('/') + QLatin1String(name); };
  const QFileInfo catalog(at("library.sqlite"));
  return {
      {tr("Originals"), folderSize(at("originals"), between)},
      {tr("Reader copies"), folderSize(at("packs"), between)},
      {tr("History"), saturatingAdd(folderSize(at("snapshots"), between), catalog.isFile() ? catalog.size() : 0)},
      {tr("Firmware recovery"), folderSize(at("firmware"), between)},
  };
}

// Counts entries strictly later than `since`, so one made at that very moment is left out. A
// catalog that can't be read gives 0 as well, which a caller can't tell from no changes.
qint64 changesSince(const AppDatabase& database, const QDateTime& since) {
  try {
    return database.writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT COUNT(*) FROM library_op WHERE at > ?", since).value_or(0);
    });
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vesk::shell
