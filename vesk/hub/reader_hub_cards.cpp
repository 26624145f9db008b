/*
 * Lets a reader's card be synced in place of the reader itself. A mount goes through
 * volumeMounted, which asks readerForCard for an owner and then hands the card to addCard or lists
 * it as unknown until assignCard names one. cards_ holds at most one card per reader, and its busy
 * flag keeps a second run off the same entry; a request made meanwhile waits in again_ until the
 * run ends. The run is a coroutine that can outlive both the card and the hub, so it looks for
 * both again before it writes its result.
 */
#include "vesk/hub/reader_hub.h"

#include "vesk/library/library_assembler.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/sync/card_sync_runner.h"
#include "vesk/sync/card_volume.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QVariantMap>

#include <set>

namespace vesk::hub {

using library::SyncPhase;
using sync::TransferRunner;

namespace {

constexpr auto cardReadersKey = "cardReaders";

QCoro::Task<void> nothingForCards() { co_return; }

// Roots are compared as text, so mount and unmount paths both pass through here: "/media/CARD/"
// becomes "/media/CARD". A trailing slash would also make QFileInfo give an empty file name.
QString standardised(const QString& root) {
  const QString clean = QDir::cleanPath(root);
  return clean.isEmpty() ? root : clean;
}

// The remembered cards; anything but a map of texts counts as none.
QVariantMap cardReaders() {
  const QVariant stored = QSettings().value(QString::fromLatin1(cardReadersKey));
  if (stored.typeId() != QMetaType::QVariantMap) return {};
  QVariantMap map = stored.toMap();
  // One value of another type discards the whole map, and the next rememberCard then stores a map
  // holding just its own card.
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (it.value().typeId() != QMetaType::QString) return {};
  return map;
}

}  // namespace

const QString ReaderHub::cardRemovedText = QStringLiteral(
    "The card was removed while syncing. Its library is the one it had, or the new one: vesk reads it again when it’s "
    "back.");

void ReaderHub::startVolumes() {
  if (!platform_.volumes) return;
  QPointer<ReaderHub> self(this);
  // The platform object may call after the hub is gone, so the handlers hold a QPointer. They are
  // set before start so that a mount reported from then on finds them.
  platform_.volumes->onMounted = [self](const QString& root) {
    if (self) self->volumeMounted(root);
  };
  platform_.volumes->onUnmounted = [self](const QString& root) {
    if (self) self->volumeUnmounted(root);
  };
  platform_.volumes->start();
  // Volumes that were mounted earlier are taken up here; volumeMounted drops one whose root is
  // already listed.
  for (const QString& root : platform_.volumes->mounted())
    if (self) volumeMounted(root);
}

void ReaderHub::volumeMounted(const QString& mountPoint) {
  const QString root = standardised(mountPoint);
  if (!sync::CardVolume(root.toStdString()).hasIndex()) return;
  for (const Card& card : std::as_const(cards_))
    if (card.root == root) return;
  for (const UnknownCard& card : unknownCards_)
    if (card.root == root) return;
  std::optional<QString> name = platform_.volumes ? platform_.volumes->name(root) : std::nullopt;
  if (!name || name->isEmpty()) name = QFileInfo(root).fileName();
  // A known owner ends the search even when addCard declines because the reader is connected or
  // already has a card; such a volume is not listed as unknown.
  if (const std::optional<QString> reader = readerForCard(root)) {
    addCard(*reader, root, *name);
    return;
  }
  unknownCards_.push_back({root, *name});
  emit unknownCardsChanged();
  changed();
}

void ReaderHub::volumeUnmounted(const QString& mountPoint) {
  const QString root = standardised(mountPoint);
  const auto before = unknownCards_.size();
  std::erase_if(unknownCards_, [&](const UnknownCard& card) { return card.root == root; });
  if (unknownCards_.size() != before) emit unknownCardsChanged();
  QString reader;
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it)
    if (it->root == root) {
      reader = it.key();
      break;
    }
  if (reader.isEmpty()) {
    changed();
    return;
  }
  // The run is not stopped here; when it ends it finds no entry and leaves the card out.
  const bool busy = cards_.take(reader).busy;
  emit cardsChanged();
  touch(reader);
  if (busy) setNotice(reader, cardRemovedText);
  changed();
}

// True when the card's catalog is the one last observed on the reader: the same generation, and
// the same committed books by id, size and hash. Stored books that aren't committed are left out
// of the comparison.
bool ReaderHub::cardMatches(const ReaderRecord& reader, const library::LibrarySnapshot& snapshot,
                            const sync::CardCatalog& catalog) {
  auto it = snapshot.catalogs.constFind(reader.id);
  if (it == snapshot.catalogs.cend() || std::uint32_t(it->observation.generation) != catalog.generation) return false;
  std::set<std::tuple<QString, std::uint32_t, QString>> held, listed;
  std::size_t committed = 0;
  for (const DeviceBook& book : snapshot.deviceBooks(reader.id)) {
    if (!book.committed) continue;
    ++committed;
    held.insert({book.id, book.size, book.hash});
  }
  for (const CatalogEntry& entry : catalog.entries) listed.insert({entry.id, entry.size, entry.hash});
  // The sets drop duplicates, so the counts are compared too: two committed rows with the same id,
  // size and hash against one entry give equal sets, but 2 against 1.
  return held == listed && committed == catalog.entries.size();
}

// Looks for the owner by remembered volume UUID first, then by catalog. A database that can't be
// read, a missing catalog or a match with two readers gives none, and the card is then listed as
// unknown.
std::optional<QString> ReaderHub::readerForCard(const QString& root) {
  std::optional<library::LibrarySnapshot> snapshot;
  try {
    snapshot = env_.database.writer->read([](DatabaseConnection& db) { return library::LibrarySnapshot::load(db); });
  } catch (...) {
    return std::nullopt;
  }
  std::vector<const ReaderRecord*> candidates;
  for (const ReaderRecord& reader : snapshot->readers)
    if (!reader.removedAt) candidates.push_back(&reader);
  if (const std::optional<QString> uuid = platform_.volumes ? platform_.volumes->uuid(root) : std::nullopt) {
    // A remembered id counts just while its reader is among those not removed; otherwise the
    // catalog decides.
    const QString remembered = cardReaders().value(*uuid).toString();
    for (const ReaderRecord* reader : candidates)
      if (!remembered.isEmpty() && reader->id == remembered) return remembered;
  }
  const std::optional<sync::CardCatalog> catalog = sync::CardVolume(root.toStdString()).readCatalog();
  // Without the second test, a card at generation 0 with no entries would match a reader observed
  // at 0 with no books.
  if (!catalog || catalog->generation == 0) return std::nullopt;
  std::optional<QString> found;
  for (const ReaderRecord* reader : candidates) {
    if (!cardMatches(*reader, *snapshot, *catalog)) continue;
    // A second match makes the answer ambiguous, and a wrong guess would sync one reader's books
    // onto another's card.
    if (found) return std::nullopt;
    found = reader->id;
  }
  if (found) rememberCard(root, *found);
  return found;
}

void ReaderHub::rememberCard(const QString& root, const QString& reader) {
  const std::optional<QString> uuid = platform_.volumes ? platform_.volumes->uuid(root) : std::nullopt;
  if (!uuid) return;
  QVariantMap map = cardReaders();
  map.insert(*uuid, reader);
  QSettings().setValue(QString::fromLatin1(cardReadersKey), map);
}

void ReaderHub::addCard(const QString& reader, const QString& root, const QString& name) {
  if (connections_.count(reader) > 0 || cards_.contains(reader)) return;
  cards_.insert(reader, Card{root, name, false});
  emit cardsChanged();
  setNotice(reader, std::nullopt);
  stopped_.remove(reader);
  touch(reader);
  changed();
  sync(reader);
}

void ReaderHub::assignCard(const QString& path, const QString& reader) {
  const QString root = standardised(path);
  auto found = std::find_if(unknownCards_.begin(), unknownCards_.end(),
                            [&](const UnknownCard& card) { return card.root == root; });
  if (found == unknownCards_.end()) return;
  const UnknownCard card = *found;
  std::erase_if(unknownCards_, [&](const UnknownCard& c) { return c.root == root; });
  emit unknownCardsChanged();
  // Remembered even when the reader is connected now, so the choice holds at the next mount.
  rememberCard(card.root, reader);
  if (connections_.count(reader) > 0 || cards_.contains(reader)) {
    changed();
    return;
  }
  addCard(reader, card.root, card.name);
}

void ReaderHub::unmountAndEject(const QString& root, std::function<void(std::optional<QString>)> done) {
  if (!platform_.volumes) {
    if (done) done(std::nullopt);
    return;
  }
  QPointer<ReaderHub> self(this);
  platform_.volumes->unmountAndEject(root, [self, root, done](std::optional<QString> failure) {
    if (failure && self) self->ejectFailed(root, *failure);
    if (done) done(failure);
  });
}

void ReaderHub::ejectFailed(const QString& root, const QString& error) {
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
    if (it->root != root) continue;
    setNotice(it.key(), QStringLiteral("The card couldn’t be ejected: ") + error);
    changed();
    return;
  }
}

// A live connection answers with the capabilities the reader gave. With just a card they are
// pieced together from the stored row, the card's catalog generation and its capacity; a card
// without a catalog counts as generation 0. The card is read at each call, so the figures follow a
// sync.
std::optional<ReaderCapabilities> ReaderHub::knownCapabilities(const QString& reader) const {
  if (const Connection* c = connection(reader)) return c->caps;
  auto card = cards_.constFind(reader);
  if (card == cards_.constEnd()) return std::nullopt;
  std::optional<ReaderRecord> row;
  try {
    row = env_.database.writer->read([&](DatabaseConnection& db) {
      return db.fetchOne<ReaderRecord>("SELECT * FROM reader WHERE id = ?", reader);
    });
  } catch (...) {
    return std::nullopt;
  }
  if (!row) return std::nullopt;
  const sync::CardVolume volume(card->root.toStdString());
  const std::optional<sync::CardCatalog> catalog = volume.readCatalog();
  const sync::CardVolume::Capacity capacity = volume.capacity();
  // The clamp comes before the cast: a capacity of -1 would otherwise turn into
  // 18446744073709551615 bytes.
  return library::assumedReaderCapabilities(*row, catalog ? catalog->generation : 0,
                                            std::uint64_t(std::max<std::int64_t>(capacity.available, 0)),
                                            std::uint64_t(std::max<std::int64_t>(capacity.total, 0)));
}

void ReaderHub::syncCard(const QString& reader) {
  auto card = cards_.find(reader);
  if (card == cards_.end()) return;
  if (card->busy) {
    again_.insert(reader);
    return;
  }
  // Set before the run starts, because the coroutine runs at once up to its first wait.
  card->busy = true;
  emit cardsChanged();
  const QString root = card->root;
  const Running running = startRun(reader);
  [[maybe_unused]] auto task = runCardSync(reader, root, running);
}

// The parameters are taken by value: the card's entry, and the strings in it, can vanish while the
// run waits.
QCoro::Task<> ReaderHub::runCardSync(QString reader, QString root, Running running) {
  QPointer<ReaderHub> self(this);
  // The run ends on its own after the hub is gone: the library's services stay until then, and
  // its closing waits for the end.
  const std::shared_ptr<const void> services = env_.owner;
  const std::shared_ptr<const void> underWay = env_.beginRun ? env_.beginRun() : nullptr;
  sync::CardSyncRunner runner{sync::CardVolume(root.toStdString()), store_, *env_.objects, env_.database,
                              env_.preparation, reader, running.cancel.get()};
  sync::ReaderSyncRunner::Progress progress = [self, reader](const std::optional<TransferRunner::Step>& step) {
    if (self) self->setProgress(reader, step);
    return nothingForCards();
  };
  sync::ReaderSyncRunner::Log logLine = [self, reader](const QString& line) {
    if (self) self->log(line, reader);
    return nothingForCards();
  };
  std::optional<sync::ReaderSyncRunner::Outcome> outcome;
  std::exception_ptr error;
  // From the switch to the reading back, the card may hold either catalog.
  bool switching = false;
  sync::ReaderSyncRunner::Progress watching = [&switching, progress](const std::optional<TransferRunner::Step>& step) {
    if (step && step->kind == TransferRunner::Step::Kind::switching) switching = true;
    if (step && step->kind == TransferRunner::Step::Kind::readingBack) switching = false;
    return progress(step);
  };
  bool committed = false;  // the run failed after switching the card's library
  try {
    auto run = runner.run(watching, logLine);
    outcome = co_await std::move(run);
  } catch (const sync::ReaderSyncRunner::Interrupted& interrupted) {
    // Interrupted carries the original error, which is taken out here so that the handlers below
    // sort it like the others.
    error = interrupted.error;
    committed = true;
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;

  Sync s = syncState(reader);
  s.stage = 0;
  s.switched = committed;
  if (outcome) {
    showDone(s, *outcome);
  } else {
    // After the switch began the card may hold the new catalog: only reading it again tells.
    auto stopped = [&](const QString& description, bool unclear) {
      // unclear is asked before committed: a run broken off between the switch and the reading
      // back can't claim either library.
      s.phase = unclear ? SyncPhase::unknown : SyncPhase::idle;
      s.message = withReason(QStringLiteral("Syncing the card stopped: "), description, QString()) +
                  (unclear ? QStringLiteral(". Its library is the one it had, or the new one: vesk reads it again "
                                            "when it’s back.")
                           : committed ? QStringLiteral(". It has its new library; the rest waits for the next sync.")
                                       : QStringLiteral(". It keeps its previous library."));
    };
    try {
      std::rethrow_exception(error);
    } catch (const TransferRunner::Failure& failure) {
      if (failure.kind == TransferRunner::Failure::Kind::canceled) {
        s.phase = SyncPhase::canceled;
      } else if (failure.kind == TransferRunner::Failure::Kind::refused) {
        s.phase = SyncPhase::idle;
        s.message = failure.message;
      } else {
        stopped(QString::fromUtf8(failure.what()), switching || failure.kind == TransferRunner::Failure::Kind::unknown);
      }
    } catch (const links::Cancelled&) {
      s.phase = SyncPhase::canceled;
    } catch (const std::exception& e) {
      stopped(QString::fromUtf8(e.what()), switching);
    } catch (...) {
      stopped(QStringLiteral("an unknown error"), switching);
    }
  }
  setSync(reader, s);
  log(endLine(s), reader);
  // A card removed during the run has no entry any more, and none is put back.
  if (auto card = cards_.find(reader); card != cards_.end() && card->busy) {
    card->busy = false;
    emit cardsChanged();
  }
  // A later run may have taken the slot; its cancel flag is a different one, so its entry stays.
  if (auto it = tasks_.find(reader); it != tasks_.end() && it->cancel == running.cancel) tasks_.erase(it);
  if (onSynced) onSynced(reader);
  changed();
  // Requests made during the run come down to one sync a second later. busy is cleared above,
  // otherwise syncCard would just put the request back into again_.
  if (again_.remove(reader)) syncSoon({reader}, std::chrono::seconds(1), true);
}

}  // namespace vesk::hub
