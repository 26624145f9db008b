/*
 * Edits to a book's record, written to the book table through save(). A title or author edit is
 * compared with the metadata readMetadata returns, and only text that differs from it stays in the
 * overrides JSON. The row and its journal entry go through one save; after that come a notice, a
 * sync request and an undo command that reuses the same write. A reading status change is just the
 * update.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/library/book_sort_keys.h"
#include "vesk/shell/model_undo.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace vesk::shell {

using namespace std::chrono_literals;

void AppModel::editBookInfo(const QString& bookId, const QString& titleText, const QString& authorText, QUndoStack* undo) {
  const BookRecord* found = nullptr;
  for (const auto& b : snapshot_->books)
    if (b.id == bookId) {
      found = &b;
      break;
    }
  if (!found) return;
  // Copied, because the undo command below keeps these old values after this call has returned.
  const BookRecord row = *found;
  const QString title = titleText.trimmed();
  const QString author = authorText.trimmed();
  if (title.isEmpty()) return;
  if (title == row.title && author == row.authors) return;

  const auto baseline = snapshot_->readMetadata(row);
  // With exceptions turned off, text that does not parse yields a discarded value. That is no
  // object either, so it too is replaced by an empty one.
  nlohmann::json overrides = nlohmann::json::parse(row.overrides.toStdString(), nullptr, false);
  if (!overrides.is_object()) overrides = nlohmann::json::object();

  QString newTitle, newSortTitle, newAuthors, newSortAuthor;
  // Entering the baseline title drops the override: with baseline “Emma” and a row saying “Emma
  // 1”, typing “Emma” erases the key. Without a baseline both fields become overrides, even one
  // left as it was.
  if (baseline && title == baseline->title) {
    overrides.erase("title");
    newTitle = baseline->title;
    newSortTitle = baseline->sortTitle;
  } else {
    overrides["title"] = title.toStdString();
    newTitle = title;
    newSortTitle = library::sortTitle(title);
  }
  if (baseline && author == baseline->authors) {
    overrides.erase("authors");
    newAuthors = baseline->authors;
    newSortAuthor = baseline->sortAuthor;
  } else {
    overrides["authors"] = author.toStdString();
    newAuthors = author;
    newSortAuthor = library::sortAuthor(author);
  }
  QString overridesText = QStringLiteral("{}");
  try {
    overridesText = QString::fromStdString(overrides.dump());
  } catch (const nlohmann::json::exception&) {
  }
  // An unchanged title means the author changed, since the case where neither did has already
  // returned. When both change, only the rename is told.
  const QString summary =
      newTitle == row.title
          ? QStringLiteral("Changed the author of “") + newTitle + QStringLiteral("” to ") +
                (newAuthors.isEmpty() ? QStringLiteral("none") : newAuthors)
          : QStringLiteral("Renamed “") + row.title + QStringLiteral("” to “") + newTitle + QStringLiteral("”");

  auto write = [this](const QString& id, const QString& t, const QString& st, const QString& a, const QString& sa,
                      const QString& o, const QString& journalText) {
    // Read on each call, so an undo or redo stamps its own time.
    const QDateTime at = now();
    return save([&](DatabaseConnection& c) {
             c.execute("UPDATE book SET title = ?, sort_title = ?, authors = ?, sort_author = ?, overrides = ?, "
                       "updated_at = ?\nWHERE id = ?",
                       t, st, a, sa, o, at, id);
             journal(c, QStringLiteral("book"), journalText);
           })
        .has_value();
  };
  if (!write(bookId, newTitle, newSortTitle, newAuthors, newSortAuthor, overridesText, summary)) return;
  recordNotice(QStringLiteral("“") + newTitle + QStringLiteral("” goes by its new name on your readers at their next sync."),
               true);
  if (hub_) hub_->syncSoon(connectedReaderIDs(), 5s, true);

  QPointer<AppModel> self(this);
  // Both lambdas hold write, which captured a plain this, so self has to be tested before write is
  // called.
  ModelCommand::push(
      undo, tr("Edit Book Information"),
      [self, row, write] {
        if (!self) return false;
        if (!write(row.id, row.title, row.sortTitle, row.authors, row.sortAuthor, row.overrides,
                   QStringLiteral("Put back “") + row.title + QStringLiteral("”")))
          return false;
        if (self->hub_) self->hub_->syncSoon(self->connectedReaderIDs(), 5s, true);
        return true;
      },
      [self, bookId, newTitle, newSortTitle, newAuthors, newSortAuthor, overridesText, summary, write] {
        if (!self || !write(bookId, newTitle, newSortTitle, newAuthors, newSortAuthor, overridesText, summary))
          return false;
        if (self->hub_) self->hub_->syncSoon(self->connectedReaderIDs(), 5s, true);
        return true;
      });
}

void AppModel::setReadingStatus(library::ReadingStatus status, const QString& bookId) {
  const QDateTime at = now();
  save([&](DatabaseConnection& c) {
    c.execute("UPDATE book SET reading_status = ?, reading_status_at = ?, updated_at = ? WHERE id = ?",
              library::rawText(status), at, at, bookId);
  });
}

}  // namespace vesk::shell
