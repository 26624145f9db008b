// The saved passages, bookmarks and notes: the lists the views show, removal with an undo,
// copying and exporting.
#include <QClipboard>
#include <QGuiApplication>
#include <QSaveFile>

#include "vesk/database/database_pool.h"
#include "vesk/library/saved_item_exports.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/model_undo.h"
#include "vesk/shell/saved_item_lists.h"

namespace vesk::shell {

// A null activeSavedItems_ means the list has yet to be built from the items and the note drafts;
// later calls hand out the same vector. Whoever holds the returned pointer keeps that vector alive
// after the model lets go of it.
std::shared_ptr<const std::vector<library::SavedItem>> AppModel::sharedActiveSavedItems() const {
  if (!activeSavedItems_)
    activeSavedItems_ = std::make_shared<const std::vector<library::SavedItem>>(
        shell::activeSavedItems(savedItems_, noteDrafts_));
  return activeSavedItems_;
}

// The pointers lead into the active list and own nothing: a caller that keeps them across a change
// of items or drafts must hold sharedActiveSavedItems() as well.
std::vector<const library::SavedItem*> AppModel::visibleSavedItemRefs() const {
  const auto& active = activeSavedItems();
  const SavedItemFilters filters{savedBook_, savedReader_, savedFilter_, savedToCheck_, savedSearch_};
  // Texts are folded on the first search of a list, then reused for every keystroke.
  if (!filters.search.isEmpty() && savedSearchTexts_.size() != active.size()) {
    // One text is pushed per active item, in the same order. Only a differing count is noticed
    // here, so a change that keeps the count, such as a new quote among three items, needs
    // savedSearchTexts_ emptied where it is made.
    savedSearchTexts_.clear();
    savedSearchTexts_.reserve(active.size());
    for (const library::SavedItem& item : active) savedSearchTexts_.push_back(savedSearchText(item));
  }
  return shell::visibleSavedItems(active, filters, savedSearchTexts_);
}

std::vector<library::SavedItem> AppModel::visibleSavedItems() const {
  std::vector<library::SavedItem> visible;
  for (const library::SavedItem* item : visibleSavedItemRefs()) visible.push_back(*item);
  return visible;
}

std::vector<SavedBookChoice> AppModel::savedItemBooks() const { return shell::savedItemBooks(activeSavedItems()); }

int AppModel::savedToCheckCount() const { return shell::savedToCheckCount(activeSavedItems()); }

// The selection is looked up among the visible items, so a selected id that the filters hide
// yields nothing.
std::vector<library::SavedItem> AppModel::selectedSavedItems() const {
  return shell::selectedSavedItems(visibleSavedItemRefs(), savedSelection_);
}

void AppModel::removeSavedItems(const QSet<QString>& given, QUndoStack* undo) {
  // Callers pass the selection itself, which the removal narrows below: the undo keeps a copy.
  const QSet<QString> ids = given;
  // One time marks the whole removal, and undo clears only rows that carry it. If b was removed
  // earlier and a and b are given now, the update skips b, and undoing brings back a alone.
  const QDateTime at = now();
  const std::optional<bool> saved = save([&](DatabaseConnection& c) {
    for (const QString& id : ids)
      c.execute("UPDATE saved_item SET removed_at = ? WHERE id = ? AND removed_at IS NULL", at, id);
  });
  // Nothing was removed: no notice, no undo, the selection stays.
  if (!saved) return;
  setSavedSelection(savedSelection_ - ids);
  recordNotice(tr("Removed here. It stays in your history and backups; the reader keeps its own copy."), true);
  const QString name = ids.size() == 1 ? tr("Remove Saved Item") : tr("Remove %1 Saved Items").arg(ids.size());
  // The commands may run after the model is gone; the guarded pointer is then null and they return
  // false without touching it.
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, name,
      [self, ids, at] {
        if (!self) return false;
        self->save([&](DatabaseConnection& c) {
          for (const QString& id : ids)
            c.execute("UPDATE saved_item SET removed_at = NULL WHERE id = ? AND removed_at = ?", id, at);
        });
        return true;
      },
      [self, ids, at] {
        if (!self) return false;
        // Writing the same time again lets the next undo find these rows.
        return self
            ->save([&](DatabaseConnection& c) {
              for (const QString& id : ids)
                c.execute("UPDATE saved_item SET removed_at = ? WHERE id = ? AND removed_at IS NULL", at, id);
            })
            .has_value();
      });
}

// Given ids are looked up among all active items, whatever the filters hide, and come out in list
// order. An empty set is not the same as none: only a missing set falls back to the selection.
void AppModel::copyPassage(const std::optional<QSet<QString>>& ids) {
  std::vector<library::SavedItem> items;
  if (ids) {
    for (const library::SavedItem& item : activeSavedItems())
      if (ids->contains(item.id)) items.push_back(item);
  } else {
    items = selectedSavedItems();
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(library::quotes(items));
  }
  recordNotice(items.size() == 1 ? tr("Copied the passage.") : tr("Copied %1 passages.").arg(items.size()), false);
}

void AppModel::exportSavedItems(bool webAnnotation) {
  // Taken before the dialog opens, so the count it shows and the items written agree even if the
  // selection changes meanwhile.
  const std::vector<library::SavedItem> items = selectedSavedItems();
  const int n = int(items.size());
  const QString name = webAnnotation ? library::kAnnotationExportName : library::kMarkdownExportName;
  if (!services_.hooks.chooseSaveFile) return;
  const std::optional<QString> path =
      services_.hooks.chooseSaveFile(name, tr("%1, with their notes.").arg(savedItemCountText(n)));
  if (!path || path->isEmpty()) return;

  const QByteArray bytes = webAnnotation ? library::webAnnotations(items) : library::markdown(items).toUtf8();
  QSaveFile file(*path);
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves an earlier export at that path intact.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    const QString text = tr("The export couldn’t be written: %1").arg(file.errorString());
    setProblemAlert(text);
    announce(text);
    return;
  }
  recordNotice(tr("Exported %1.").arg(savedItemCountText(n)), false);
}

}  // namespace vesk::shell
