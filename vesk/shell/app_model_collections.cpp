/*
 * Creates, fills, renames and deletes collections, which callers name by their text. An operation
 * looks the name up in the current snapshot, then writes through `save` together with a journal
 * line. Only after a successful write does it touch the sidebar, post a notice or offer an undo.
 * Existing rows are addressed by id in the database, so a name serves only for finding them and
 * for the texts shown.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/shell/model_undo.h"

#include <QPointer>

// Each operation stops once its write failed: what didn't happen is neither announced nor undone.

namespace vesk::shell {

namespace {

// The result points into the snapshot, so it is good only as long as that snapshot is. The callers
// copy the id out before they save.
const CollectionRecord* collectionNamed(const library::LibrarySnapshot& snapshot, const QString& name) {
  for (const auto& c : snapshot.collections)
    if (c.name == name) return &c;
  return nullptr;
}

QString quoted(const QString& text) { return QStringLiteral("“") + text + QStringLiteral("”"); }

}  // namespace

// Names compare exactly, case included: with "Trip" there, "trip" still counts as free.
bool AppModel::hasCollection(const QString& name) const {
  return std::find(collections_.begin(), collections_.end(), name) != collections_.end();
}

std::optional<QString> AppModel::createCollection(const QString& nameText, const QSet<QString>& bookIds) {
  const QString name = nameText.trimmed();
  // Checked after trimming, so " Trip " is refused when "Trip" exists. A refused name and a failed
  // write both come back as nullopt.
  if (name.isEmpty() || hasCollection(name)) return std::nullopt;
  const QDateTime at = now();
  CollectionRecord row;
  row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  row.name = name;
  row.sortIndex = static_cast<qint64>(snapshot_->collections.size());
  row.createdAt = at;
  const bool written = save([&](DatabaseConnection& c) {
                         c.insert(row);
                         for (const auto& id : bookIds) c.insert(CollectionMemberRecord{row.id, id, at, {}});
                         journal(c, QStringLiteral("collection"), QStringLiteral("New collection ") + quoted(name));
                       }).has_value();
  if (!written) return std::nullopt;
  return name;
}

void AppModel::addToCollection(const QSet<QString>& bookIds, const QString& name) {
  const CollectionRecord* row = collectionNamed(*snapshot_, name);
  if (!row) return;
  const QString id = row->id;
  const QDateTime at = now();
  // A book that already has its row here is no error: the insert replaces that row, with the new
  // time.
  const bool written = save([&](DatabaseConnection& c) {
                         for (const auto& book : bookIds)
                           c.insert(CollectionMemberRecord{id, book, at, {}}, OnConflict::replace);
                         // Counts the books passed in, not the new ones: three books of which one
                         // was already a member are journaled as "Added 3".
                         journal(c, QStringLiteral("collect"),
                                 QStringLiteral("Added ") + QString::number(bookIds.size()) + QStringLiteral(" to ") +
                                     quoted(name));
                       }).has_value();
  if (!written) return;
  recordNotice(QStringLiteral("Added to ") + quoted(name) + u'.', false);
}

void AppModel::renameCollection(const QString& current, const QString& newText) {
  const QString name = newText.trimmed();
  if (name.isEmpty() || name == current || hasCollection(name)) return;
  const CollectionRecord* row = collectionNamed(*snapshot_, current);
  if (!row) return;
  const QString id = row->id;
  const bool written = save([&](DatabaseConnection& c) {
                         c.execute("UPDATE collection SET name = ? WHERE id = ?", name, id);
                         journal(c, QStringLiteral("collection"),
                                 QStringLiteral("Renamed ") + quoted(current) + QStringLiteral(" to ") + quoted(name));
                       }).has_value();
  if (!written) return;
  // The sidebar item holds the collection's name, so one showing the old name has to follow the
  // rename.
  if (sidebar_ == library::SidebarItem::ofCollection(current)) setSidebar(library::SidebarItem::ofCollection(name));
}

void AppModel::deleteCollection(const QString& name, QUndoStack* undo) {
  const CollectionRecord* found = collectionNamed(*snapshot_, name);
  if (!found) return;
  const QString id = found->id;
  const QDateTime at = now();
  const bool written = save([&](DatabaseConnection& c) {
                         // The row is only marked as removed and its members are left alone, so
                         // undo has just this one column to clear.
                         c.execute("UPDATE collection SET removed_at = ? WHERE id = ?", at, id);
                         journal(c, QStringLiteral("collection"), QStringLiteral("Deleted ") + quoted(name));
                       }).has_value();
  if (!written) return;
  if (sidebar_ == library::SidebarItem::ofCollection(name)) setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  recordNotice(QStringLiteral("Deleted ") + quoted(name) + QStringLiteral(". Its books are still in your library."), true);
  // The undo stack may outlive the model; both steps then find the pointer null and return false.
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, tr("Delete Collection"),
      [self, id, at] {
        if (!self) return false;
        self->save([&](DatabaseConnection& c) {
          // Matching `at` limits undo to this very deletion: a row removed at another time keeps
          // its mark.
          c.execute("UPDATE collection SET removed_at = NULL WHERE id = ? AND removed_at = ?", id, at);
        });
        return true;
      },
      [self, id, at, name] {
        if (!self) return false;
        return self
            ->save([&](DatabaseConnection& c) {
              // Redo sets the same `at` again, so that the next undo still matches, and leaves a
              // row already marked as removed untouched.
              c.execute("UPDATE collection SET removed_at = ? WHERE id = ? AND removed_at IS NULL", at, id);
              self->journal(c, QStringLiteral("collection"), QStringLiteral("Deleted ") + quoted(name));
            })
            .has_value();
      });
}

}  // namespace vesk::shell
