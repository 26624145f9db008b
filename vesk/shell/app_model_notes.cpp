// Notes typed on this computer and the choice between versions of a note.
#include <QUuid>

#include <algorithm>

#include "vesk/database/database_pool.h"
#include "vesk/database/meta_record.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/model_undo.h"

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {

QString newRevisionID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void detachTask(QCoro::Task<> task) { [[maybe_unused]] auto dropped = std::move(task); }

}  // namespace

QString AppModel::replicaID() {
  if (cachedReplica_) return *cachedReplica_;
  const std::optional<QString> id = save([](DatabaseConnection& c) -> QString {
    if (auto value = c.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'replica_id'")) return *value;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    c.insert(MetaRecord{QStringLiteral("replica_id"), made});
    return made;
  });
  // "local" is not kept: the next note tries the catalog again.
  if (!id) return QStringLiteral("local");
  cachedReplica_ = *id;
  return *id;
}

void AppModel::editNote(const QString& itemID, const QString& text) {
  TextTable drafts = noteDrafts_;
  drafts.insert(itemID, text);
  setNoteDrafts(drafts);
  TextTable states = noteSaveState_;
  states.insert(itemID, tr("Saving…"));
  setNoteSaveState(states);

  const QString name = QStringLiteral("note-") + itemID;
  tasks_.cancel(name);
  TaskToken token;
  tasks_.store(name, token);
  emit tasksChanged();
  detachTask(saveNoteAfterPause(QPointer<AppModel>(this), environment_ ? environment_->clock() : services_.clock,
                                itemID, token));
}

QCoro::Task<> AppModel::saveNoteAfterPause(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                           QString itemID, TaskToken token) {
  const bool waited = co_await pause(std::move(clock), 700ms, token);
  if (!waited || !model) co_return;
  model->saveNote(itemID);
}

void AppModel::saveNote(const QString& itemID) {
  const auto draft = noteDrafts_.constFind(itemID);
  if (draft == noteDrafts_.cend()) return;
  const QString text = *draft;
  TextTable states = noteSaveState_;
  const auto item = std::find_if(savedItems_.begin(), savedItems_.end(),
                                 [&](const library::SavedItem& i) { return i.id == itemID; });
  const QString stored = item == savedItems_.end() ? QString() : item->note;
  // Typed back to the note the library holds: nothing to write, and the draft goes now, so it
  // can't stand in for a note that comes from elsewhere later. A write of ours not read back
  // yet keeps its draft until it is.
  if (text == stored && !writtenNotes_.contains(itemID)) {
    TextTable drafts = noteDrafts_;
    drafts.remove(itemID);
    setNoteDrafts(drafts);
    states.insert(itemID, tr("Saved on this computer"));
    setNoteSaveState(states);
    return;
  }
  const QString replica = replicaID();
  const QDateTime at = now();

  bool wrote = true;
  const std::optional<bool> saved = save([&](DatabaseConnection& c) {
    wrote = true;
    std::vector<NoteRevisionRecord> current = c.fetchAll<NoteRevisionRecord>(
        "SELECT * FROM note_revision WHERE saved_item_id = ? AND superseded = 0 ORDER BY at DESC", itemID);
    if (current.size() == 1 && current.front().replicaId == replica && current.front().at.msecsTo(at) < 600'000) {
      current.front().text = text;
      current.front().at = at;
      c.update(current.front());
      return;
    }
    for (NoteRevisionRecord& revision : current) {
      revision.superseded = true;
      c.update(revision);
    }
    if (current.empty() && text.isEmpty()) {
      wrote = false;
      return;
    }
    c.insert(NoteRevisionRecord{newRevisionID(), itemID,
                                current.empty() ? std::nullopt : std::optional<QString>(current.front().id), text,
                                replica, QStringLiteral("mac"), at, false});
  });

  if (saved && !wrote) {
    // Nothing written: no reading back to wait for.
    TextTable drafts = noteDrafts_;
    drafts.remove(itemID);
    setNoteDrafts(drafts);
    writtenNotes_.remove(itemID);
    states.insert(itemID, tr("Saved on this computer"));
  } else if (saved) {
    // The draft goes once the saved items hold the text: until the observation reads it back they
    // still carry the old note, and the field would show that under the person's typing.
    writtenNotes_.insert(itemID, text);
    states.insert(itemID, tr("Saved on this computer"));
  } else {
    // The text stays in the drafts, where the note field keeps showing it.
    states.insert(itemID, tr("Not saved yet: the library couldn’t be written."));
  }
  setNoteSaveState(states);
}

void AppModel::settleWrittenNotes() {
  if (writtenNotes_.isEmpty()) return;
  TextTable drafts = noteDrafts_;
  for (auto written = writtenNotes_.begin(); written != writtenNotes_.end();) {
    const auto item = std::find_if(savedItems_.begin(), savedItems_.end(),
                                   [&](const library::SavedItem& i) { return i.id == written.key(); });
    const auto draft = drafts.constFind(written.key());
    // A newer draft waits for its own save.
    const bool newer = draft == drafts.cend() || *draft != written.value();
    if (!newer && item != savedItems_.end() && item->note != written.value()) {
      ++written;
      continue;
    }
    if (!newer) drafts.remove(written.key());
    written = writtenNotes_.erase(written);
  }
  setNoteDrafts(drafts);
}

void AppModel::savePendingNotes() {
  const QStringList pending = noteDrafts_.keys();
  for (const QString& itemID : pending) {
    tasks_.cancel(QStringLiteral("note-") + itemID);
    saveNote(itemID);
  }
}

void AppModel::chooseNoteVersion(const QString& itemID, const QString& version, const QString& noticeText,
                                 QUndoStack* undo) {
  const QString replica = replicaID();
  const QDateTime at = now();
  const QString made = newRevisionID();
  std::vector<QString> superseded;
  NoteRevisionRecord chosen;
  const std::optional<bool> saved = save([&](DatabaseConnection& c) {
    superseded.clear();
    std::vector<NoteRevisionRecord> current =
        c.fetchAll<NoteRevisionRecord>("SELECT * FROM note_revision WHERE saved_item_id = ? AND superseded = 0", itemID);
    for (NoteRevisionRecord& revision : current) {
      revision.superseded = true;
      c.update(revision);
      superseded.push_back(revision.id);
    }
    chosen = NoteRevisionRecord{made, itemID, current.empty() ? std::nullopt : std::optional<QString>(current.front().id),
                                version, replica, QStringLiteral("resolved"), at, false};
    c.insert(chosen);
  });
  if (!saved) return;
  // The chosen text replaces whatever was being typed.
  if (noteDrafts_.contains(itemID)) {
    TextTable drafts = noteDrafts_;
    drafts.remove(itemID);
    setNoteDrafts(drafts);
  }
  writtenNotes_.remove(itemID);
  recordNotice(noticeText, true);
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, tr("Choose Note Version"),
      [self, made, superseded] {
        if (!self) return false;
        self->save([&](DatabaseConnection& c) {
          c.execute("DELETE FROM note_revision WHERE id = ?", made);
          for (const QString& id : superseded) c.execute("UPDATE note_revision SET superseded = 0 WHERE id = ?", id);
        });
        return true;
      },
      [self, chosen, superseded] {
        if (!self) return false;
        return self
            ->save([&](DatabaseConnection& c) {
              for (const QString& id : superseded) c.execute("UPDATE note_revision SET superseded = 1 WHERE id = ?", id);
              c.insert(chosen);
            })
            .has_value();
      });
}

}  // namespace vesk::shell
