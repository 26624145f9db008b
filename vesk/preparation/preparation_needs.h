#pragma once

#include "vesk/library/engine_identity.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/prepare_options.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::preparation {

// One prepared copy still to be made for the books kept on readers.
struct Need {
  QString book;
  QString reader;  // the first reader, connected ones first, that wants the copy
  QString title;   // the job's title
  QString source;
  QString key;
  library::PrepareOptions options;
  bool urgent = false;           // wanted by a connected reader
  std::optional<QString> stale;  // the pack of an edition row whose file is gone: drop it first
  bool operator==(const Need&) const = default;
};

// The copies still to be made, each once, urgent ones first. `skipping` holds dedupe keys to
// leave alone (failed jobs, jobs cancelled since the library was opened); `hasPack` tells
// whether a pack file is present.
std::vector<Need> neededCopies(const library::LibrarySnapshot& snapshot, const QSet<QString>& connected,
                               const QSet<QString>& skipping, const library::EngineIdentity& engine,
                               const std::function<bool(const QString&)>& hasPack);

// Book id + ":" + current source of every book kept on readers: when this set changes, what
// readers should hold has changed.
QSet<QString> bookKeys(const library::LibrarySnapshot& snapshot);

// The packs of edition rows that nothing keeps. A pack stays while it is in `keeping` (used by
// an unsettled transfer), is the copy some reader wants of a book kept on readers, is listed in
// a reader's latest catalog, is its source's newest edition, or has a copy prepared less than an
// hour before `now`. The file's presence plays no part.
QSet<QString> unneededPacks(const library::LibrarySnapshot& snapshot, const QSet<QString>& keeping,
                            const library::EngineIdentity& engine, const QDateTime& now);

// "prepare:" + source + ":" + preparation key: at most one active job per copy.
QString dedupeKey(const QString& source, const QString& key);

}  // namespace vesk::preparation
