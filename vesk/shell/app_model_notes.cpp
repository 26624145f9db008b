// Notes typed on this computer and the choice between versions of a note.
#include <QUuid>

#include <algorithm>

#include "vesk/database/database_pool.h"
#include "vesk/database/meta_record.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/model_undo.h"
#include "vesk/core/detached_task.h"

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {

QString newRevisionID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }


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
  // The first keystroke fixes what the draft is typed over: this model's own write while the
  // saved items don't hold it yet, else the note as the person sees it.
  if (!noteBases_.contains(itemID)) {
    const auto written = writtenNotes_.constFind(itemID);
    if (written != writtenNotes_.cend()) {
      noteBases_.insert(itemID, *written);
    } else {
      const library::SavedItem* item = savedItem(itemID);
      noteBases_.insert(itemID, item ? NoteBase{item->noteHeads, item->note} : NoteBase{});
    }
  }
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
  detach(saveNoteAfterPause(QPointer<AppModel>(this), environment_ ? environment_->clock() : services_.clock,
                                itemID, token));
}

QCoro::Task<> AppModel::saveNoteAfterPause(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                           QString itemID, TaskToken token) {
  auto pausing = pause(std::move(clock), 700ms, token);
  const bool waited = co_await std::move(pausing);
  if (!waited || !model) co_return;
  model->saveNote(itemID);
}

void AppModel::saveNote(const QString& itemID) {
  const auto draft = noteDrafts_.constFind(itemID);
  if (draft == noteDrafts_.cend()) return;
  const QString text = *draft;
  const NoteBase base = noteBases_.value(itemID);
  TextTable states = noteSaveState_;
  // Typed back to where it began: nothing to write, so nothing is put over a note that came from
  // elsewhere meanwhile. A write of ours not read back yet keeps its draft until it is.
  if (text == base.text) {
    if (!writtenNotes_.contains(itemID)) dropNoteDraft(itemID);
    states.insert(itemID, tr("Saved on this computer"));
    setNoteSaveState(states);
    return;
  }
  const QString replica = replicaID();
  const QDateTime at = now();

  NoteBase written;
  const std::optional<bool> saved = save([&](DatabaseConnection& c) {
    written = {{}, text};
    std::vector<NoteRevisionRecord> current = c.fetchAll<NoteRevisionRecord>(
        "SELECT * FROM note_revision WHERE saved_item_id = ? AND superseded = 0 ORDER BY at DESC", itemID);
    const auto typedOver = [&](const NoteRevisionRecord& r) { return std::ranges::count(base.heads, r.id) > 0; };
    const bool arrived = !std::ranges::all_of(current, typedOver);
    if (!arrived && current.size() == 1 && current.front().replicaId == replica &&
        current.front().at.msecsTo(at) < 600'000) {
      current.front().text = text;
      current.front().at = at;
      c.update(current.front());
      written.heads = {current.front().id};
      return;
    }
    // Only what the draft was typed over is replaced: a version that arrived since stays current
    // beside it, and the two show as versions to choose between.
    std::optional<QString> parent;
    for (NoteRevisionRecord& revision : current) {
      if (!typedOver(revision)) continue;
      revision.superseded = true;
      c.update(revision);
      if (!parent) parent = revision.id;
    }
    if (!parent && !base.heads.empty()) parent = base.heads.front();
    if (current.empty() && text.isEmpty()) return;
    written.heads = {newRevisionID()};
    c.insert(NoteRevisionRecord{written.heads.front(), itemID, parent, text, replica, QStringLiteral("mac"), at, false});
  });

  if (saved && written.heads.empty()) {
    // Nothing written: no reading back to wait for.
    dropNoteDraft(itemID);
    writtenNotes_.remove(itemID);
    states.insert(itemID, tr("Saved on this computer"));
  } else if (saved) {
    // The draft goes once the saved items hold the text: until the observation reads it back they
    // still carry the old note, and the field would show that under the person's typing. Typing
    // on follows this write.
    writtenNotes_.insert(itemID, written);
    noteBases_.insert(itemID, written);
    states.insert(itemID, tr("Saved on this computer"));
  } else {
    // The text stays in the drafts, where the note field keeps showing it.
    states.insert(itemID, tr("Not saved yet: the library couldn’t be written."));
  }
  setNoteSaveState(states);
}

const library::SavedItem* AppModel::savedItem(const QString& itemID) const {
  const auto item = std::ranges::find(savedItems_, itemID, &library::SavedItem::id);
  return item == savedItems_.end() ? nullptr : &*item;
}

void AppModel::dropNoteDraft(const QString& itemID) {
  noteBases_.remove(itemID);
  if (!noteDrafts_.contains(itemID)) return;
  TextTable drafts = noteDrafts_;
  drafts.remove(itemID);
  setNoteDrafts(drafts);
}

void AppModel::settleWrittenNotes() {
  for (auto written = writtenNotes_.begin(); written != writtenNotes_.end();) {
    const library::SavedItem* item = savedItem(written.key());
    // Read back when the item's current revisions hold the written one with its text, alone or
    // beside a version from elsewhere.
    const QString& id = written->heads.front();
    const bool readBack =
        !item || (std::ranges::count(item->noteHeads, id) > 0 &&
                  (item->versions.empty() ? item->note == written->text
                                          : std::ranges::any_of(item->versions, [&](const auto& v) {
                                              return v.id == id && v.text == written->text;
                                            })));
    if (!readBack) {
      ++written;
      continue;
    }
    // A newer draft waits for its own save.
    if (noteDrafts_.contains(written.key()) && noteDrafts_.value(written.key()) == written->text)
      dropNoteDraft(written.key());
    written = writtenNotes_.erase(written);
  }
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
  dropNoteDraft(itemID);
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
