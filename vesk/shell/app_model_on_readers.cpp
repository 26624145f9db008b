/*
 * Switches books on or off for readers and marks a single book for removal from one reader.
 * setOnReaders hands its ids to changeOnReaders, which writes the flag, the journal row and the
 * notice and returns the ids it really changed. Undo and redo send that list back through the same
 * function, so a replay journals and announces itself too. toggleRemoval stands apart: it writes
 * to the database directly and pushes no undo command.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/shell/model_undo.h"
#include "vesk/sync/reader_store.h"

#include <QPointer>

namespace vesk::shell {

using namespace std::chrono_literals;

// An empty result means that no row needed changing or that the save failed; neither gets a
// notice.
std::vector<QString> AppModel::changeOnReaders(const std::vector<QString>& ids, bool on) {
  const QDateTime at = now();
  QHash<QString, QString> titles;
  for (const auto& b : books_) titles.insert(b.id, b.title);
  auto subject = [&](const std::vector<QString>& changed) {
    if (changed.size() == 1) return QStringLiteral("“") + titles.value(changed.front(), QStringLiteral("It")) + QStringLiteral("”");
    return QString::number(changed.size()) + QStringLiteral(" books");
  };
  const auto changed = save([&](DatabaseConnection& c) {
                         std::vector<QString> done;
                         for (const auto& id : ids) {
                           // The filter makes a row count above 0 mean a real switch. Unknown ids,
                           // trashed books and books already in the wanted state match nothing and
                           // keep their timestamps.
                           if (c.execute("UPDATE book SET on_readers = ?, on_readers_at = ?, updated_at = ?\n"
                                         "WHERE id = ? AND on_readers != ? AND trashed_at IS NULL",
                                         on, at, at, id, on) > 0)
                             done.push_back(id);
                         }
                         if (!done.empty()) {
                           if (on)
                             journal(c, QStringLiteral("on-readers"), QStringLiteral("Put ") + subject(done) + QStringLiteral(" on readers"));
                           else
                             journal(c, QStringLiteral("off-readers"), QStringLiteral("Took ") + subject(done) + QStringLiteral(" off readers"));
                         }
                         return done;
                       }).value_or(std::vector<QString>{});
  if (changed.empty()) return changed;
  const bool one = changed.size() == 1;
  const QString text =
      on ? subject(changed) + (one ? QStringLiteral(" goes") : QStringLiteral(" go")) +
               QStringLiteral(" onto your readers at their next sync.")
         : subject(changed) + (one ? QStringLiteral(" comes") : QStringLiteral(" come")) +
               QStringLiteral(" off your readers at their next sync; ") +
               (one ? QStringLiteral("it stays") : QStringLiteral("they stay")) + QStringLiteral(" in your library.");
  recordNotice(text, true);
  return changed;
}

void AppModel::setOnReaders(const QSet<QString>& ids, bool on, QUndoStack* undo) {
  auto changed = changeOnReaders(std::vector<QString>(ids.begin(), ids.end()), on);
  if (changed.empty()) return;
  auto state = std::make_shared<std::vector<QString>>(std::move(changed));
  // The undo stack may outlive the model; the command then reports failure instead of touching it.
  QPointer<AppModel> self(this);
  // Each direction runs the other on exactly the books the last run changed.
  auto run = [self, state](bool flag) {
    if (!self) return false;
    *state = self->changeOnReaders(*state, flag);
    return !state->empty();
  };
  ModelCommand::push(
      undo, on ? tr("Put on Readers") : tr("Take Off Readers"), [run, on] { return run(!on); },
      [run, on] { return run(on); });
}

void AppModel::toggleRemoval(const QString& readerID, const QString& deviceBookID, bool remove) {
  if (!environment_) return;
  const auto phase = sync(readerID).phase;
  // A mark can't change during a sync, nor while the reader's phase is unknown.
  if (phase == library::SyncPhase::syncing || phase == library::SyncPhase::unknown) return;
  const QDateTime at = now();
  bool changed = false;
  try {
    changed = environment_->database().writer->write([&](DatabaseConnection& c) {
      return sync::ReaderStore::setRemoval(c, remove, readerID, deviceBookID, at);
    });
  } catch (...) {
    alertSaveFailure(std::current_exception());
    return;
  }
  // No change in the store means no notice and no sync request.
  if (!changed) return;
  recordNotice(remove ? QStringLiteral("The book comes off this reader at its next sync.") : QStringLiteral("Removal canceled."),
               false);
  if (hub_) hub_->syncSoon({readerID}, 5s, true);
}

}  // namespace vesk::shell
