// Reader operations: the reader page's detail, appearance descriptions, renaming, forgetting
// with an undo, status texts, Sync Now and Eject.
#include "vesk/database/database_pool.h"
#include "vesk/library/device_profile.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/model_undo.h"
#include "vesk/shell/reader_texts.h"
#include "vesk/sync/reader_store.h"

namespace vesk::shell {

// Returns nothing for an unknown reader or when no library is open. Capabilities may stay empty
// even for a known reader, for instance one that isn't connected when there is no hub.
std::optional<ReaderDetail> AppModel::readerDetail(const QString& id) {
  const std::optional<library::Reader> known = reader(id);
  if (!known || !environment_) return std::nullopt;
  std::optional<ReaderCapabilities> caps;
  if (hub_) {
    caps = hub_->capabilities(id);
  } else if (connectedReaderIDs().contains(id)) {
    // The sample reader stands in for a connection: what the library recorded of it.
    for (const ReaderRecord& record : snapshot().readers)
      if (record.id == id) caps = ReaderDetail::recordedCapabilities(record, snapshot());
  }
  return ReaderDetail::build(*known, snapshot(), caps, books_, [this](const QString& sha) { return hasPack(sha); });
}

// An id without a record in the snapshot gets the summary built from neither a record nor a
// profile, not an error.
AppearanceSummary AppModel::appearanceSummary(const QString& readerID) const {
  for (const ReaderRecord& record : snapshot().readers)
    if (record.id == readerID)
      return shell::appearanceSummary(snapshot(), &record, library::DeviceProfile::profile(record.profileId));
  return shell::appearanceSummary(snapshot(), nullptr, nullptr);
}

// Passing a profile but no record describes the settings for that device model, apart from any
// single reader.
AppearanceSummary AppModel::defaultAppearanceSummary(const library::DeviceProfile& profile) const {
  return shell::appearanceSummary(snapshot(), nullptr, &profile);
}

void AppModel::renameReader(const QString& readerID, const QString& name) {
  const QString trimmed = name.trimmed();
  // A name of nothing but spaces is ignored, so the reader keeps its old one.
  if (trimmed.isEmpty()) return;
  save([&](DatabaseConnection& c) { c.execute("UPDATE reader SET name = ? WHERE id = ?", trimmed, readerID); });
}

bool AppModel::canForget(const QString& readerID) const {
  // A reader being synced or having its firmware sent or restarted stays.
  if (sync(readerID).phase == library::SyncPhase::syncing) return false;
  if (!hub_) return true;
  // Kept in a local because the iterator found below points into it.
  const auto updates = hub_->firmware();
  const auto update = updates.constFind(readerID);
  if (update == updates.constEnd()) return true;
  using Kind = ReaderHubInterface::FirmwareUpdate::Kind;
  // An update of another kind, such as one that is neither being sent nor restarting the reader,
  // doesn't block forgetting.
  return update->kind != Kind::sending && update->kind != Kind::restarting;
}

// Forgetting keeps the reader's row and stamps removed_at, which is what lets undo bring it back.
// A connected reader is let go before the write.
void AppModel::forgetReader(const QString& readerID, QUndoStack* undo) {
  const std::optional<library::Reader> known = reader(readerID);
  if (!canForget(readerID) || !known) return;
  if (connectedReaderIDs().contains(readerID)) {
    if (hub_) hub_->eject(readerID);
    else disconnectSampleReader();
  }
  // This one timestamp goes into the row and into both closures, and so identifies this particular
  // forgetting.
  const QDateTime at = now();
  const std::optional<bool> saved = save([&](DatabaseConnection& c) {
    c.execute("UPDATE reader SET removed_at = ? WHERE id = ?", at, readerID);
    sync::ReaderStore::tidyNames(c);
    journal(c, QStringLiteral("reader"), tr("Forgot %1").arg(known->name));
  });
  // A failed write has shown its alert; the reader is still known, so nothing follows.
  if (!saved) return;
  // The sidebar can't stay on a reader that is no longer listed.
  if (sidebar_ == library::SidebarItem::ofReader(readerID)) setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  recordNotice(tr("Forgot %1. Plug it in again to bring it back.").arg(known->name), true);
  QPointer<AppModel> self(this);
  const QString name = known->name;
  ModelCommand::push(
      undo, tr("Forget Reader"),
      [self, readerID, at] {
        if (!self) return false;
        self->save([&](DatabaseConnection& c) {
          // Matching the exact time limits undo to its own forgetting. If the reader came back and
          // was forgotten again later, removed_at differs and the row is left alone.
          c.execute("UPDATE reader SET removed_at = NULL WHERE id = ? AND removed_at = ?", readerID, at);
          sync::ReaderStore::tidyNames(c);
        });
        return true;
      },
      [self, readerID, at, name] {
        // Forgotten again as the first time: let go of it first, and never while it syncs.
        if (!self || !self->canForget(readerID)) return false;
        // The reader may have been plugged in since the undo, so the connection is checked anew.
        if (self->connectedReaderIDs().contains(readerID)) {
          if (self->hub_) self->hub_->eject(readerID);
          else self->disconnectSampleReader();
        }
        const bool saved = self
                               ->save([&](DatabaseConnection& c) {
                                 // Writes the original time again, so that a further undo still
                                 // matches it. The NULL condition keeps a forgetting made in the
                                 // meantime from being overwritten.
                                 c.execute("UPDATE reader SET removed_at = ? WHERE id = ? AND removed_at IS NULL", at,
                                           readerID);
                                 sync::ReaderStore::tidyNames(c);
                                 self->journal(c, QStringLiteral("reader"), tr("Forgot %1").arg(name));
                               })
                               .has_value();
        if (saved && self->sidebar_ == library::SidebarItem::ofReader(readerID))
          self->setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
        // False after a failed save, so the command isn't taken as redone.
        return saved;
      });
}

QString AppModel::syncStatusText(int step, const QString& readerID) const {
  return shell::syncStatusText(step, sync(readerID));
}

QString AppModel::readerStatusLine(const QString& readerID) const {
  return shell::readerStatusLine(sync(readerID), reader(readerID), connectedReaderIDs().contains(readerID));
}

void AppModel::syncNow(const QString& readerID) {
  if (hub_) {
    hub_->unstop(readerID);
    hub_->sync(readerID);
    return;
  }
  // Without a hub the sample reader alone can sync, and only while connected; other ids are
  // ignored.
  if (readerID == sampleReaderID() && connected_) startSimulatedSync();
}

void AppModel::eject(const QString& readerID) {
  // Without a hub there is just the sample connection to end, so the id plays no part.
  if (hub_) hub_->eject(readerID);
  else setConnected(false);
}

}  // namespace vesk::shell
