/*
 * Puts an import into words: row titles and statuses, the summary, the panel's title and the next
 * steps, along with a few texts about the library. The functions work from the items they are
 * given and keep no import state between calls; a BookLookup resolves an item's book id when the
 * item alone can't answer. Small predicates for settled, refused and needing attention sit
 * underneath, so that rows, summary and title judge a file by the same rules.
 */
#include "vesk/window/import_texts.h"

#include "vesk/core/isolated_text.h"
#include "vesk/import/import_service.h"
#include "vesk/library/book_attention.h"
#include "vesk/window/sidebar_texts.h"

#include <QSet>

#include <algorithm>

namespace vesk::window {

using State = ImportItem::State;

namespace {

// Nothing comes back for an item without a book id, for an empty lookup or for an id the lookup
// doesn't know, so callers need a fallback for all three.
std::optional<library::Book> bookOf(const ImportItem& item, const BookLookup& book) {
  if (!item.book || !book) return std::nullopt;
  return book(*item.book);
}

}  // namespace

// Settled means no longer in progress, not successful: refused files count too, and so would any
// state added later unless it is named here.
bool importRowSettled(const ImportItem& item) { return item.state != State::reading && item.state != State::preparing; }

// An empty list passes the all_of test, so with no items the importing flag alone decides.
bool importFinished(const std::vector<ImportItem>& items, bool importing) {
  return !importing && std::all_of(items.begin(), items.end(), importRowSettled);
}

// Files still being read or prepared count as nothing added, and so does an empty list. The answer
// is therefore final only once the import has finished.
bool importAddedNothing(const std::vector<ImportItem>& items) {
  return std::none_of(items.begin(), items.end(), [](const ImportItem& item) {
    return item.state == State::prepared || item.state == State::originalBack || item.state == State::alreadyHere;
  });
}

bool importRefused(const ImportItem& item) {
  return item.state == State::unsupported || item.state == State::unreadable || item.state == State::noSpace;
}

// The item's own flag and state are tried first, so a refused file needs no lookup. The summary
// leaves refused files out of its attention count and reports them under their own headings.
bool importNeedsAttention(const ImportItem& item, const BookLookup& book) {
  if (item.attention || importRefused(item)) return true;
  // The book by the shelf's rule, so the summary counts what Needs Attention lists.
  const auto found = bookOf(item, book);
  return found && library::needsAttention(*found);
}

// The item's own title wins over the book's, and a title made from the file name is the last
// resort, so a row has a title before its book is known.
QString importRowTitle(const ImportItem& item, const BookLookup& book) {
  if (item.title) return *item.title;
  if (const auto found = bookOf(item, book)) return found->title;
  return import::ImportService::title(item.file);
}

// A note replaces the standard words for unreadable, reading and prepared files; the other states
// ignore it. Prepared leaves the switch because its text also depends on the book.
QString importStatusText(const ImportItem& item, const BookLookup& book) {
  switch (item.state) {
    case State::alreadyHere: return QStringLiteral("Already in your library");
    case State::originalBack: return QStringLiteral("Already in your library \u00B7 its original is back");
    case State::unsupported: return QStringLiteral("Not a book vesk reads: EPUB, Markdown or HTML");
    case State::unreadable: return item.note.value_or(QStringLiteral("Couldn\u2019t be read; nothing was added"));
    case State::noSpace: return QStringLiteral("The disk is full; nothing was added");
    case State::reading: return item.note.value_or(QStringLiteral("Reading and checking\u2026"));
    case State::preparing: return QStringLiteral("Kept on this computer \u00B7 preparing\u2026");
    case State::prepared: break;
  }
  if (item.note) return *item.note;
  const auto found = bookOf(item, book);
  if (!found) return QStringLiteral("Added");
  if (found->problem) return QStringLiteral("Kept, but can\u2019t be prepared: ") + *found->problem;
  QStringList parts{QStringLiteral("Added")};
  // The author is wrapped in Unicode isolates so that a right-to-left name can't reorder the words
  // and dots around it.
  if (!found->author.isEmpty()) parts << isolated(found->author);
  parts << library::attentionReason(*found).value_or(QStringLiteral("ready to preview"));
  return parts.join(QStringLiteral(" \u00B7 "));
}

// Three prepared files, two of them for the same book that needs attention, give "Added 3 · Needs
// attention 1": states are counted per file, attention per book. An added book can thus appear in
// both counts.
QString importSummaryText(const std::vector<ImportItem>& items, const BookLookup& book) {
  qsizetype added = 0, back = 0, already = 0, attention = 0, unsupported = 0, unreadable = 0, noSpace = 0;
  // A book is counted once however many of its files were chosen, as the shelf lists it once.
  QSet<QString> attentionBooks;
  for (const auto& item : items) {
    added += item.state == State::prepared;
    back += item.state == State::originalBack;
    already += item.state == State::alreadyHere;
    unsupported += item.state == State::unsupported;
    unreadable += item.state == State::unreadable;
    noSpace += item.state == State::noSpace;
    // A refused file is no book: Needs Attention never lists it, so it is told by what befell it.
    if (importRefused(item) || !importNeedsAttention(item, book)) continue;
    // Without a book to identify it, a flagged file can't be merged with others and counts by
    // itself.
    if (!item.book || !bookOf(item, book)) ++attention;
    else attentionBooks.insert(*item.book);
  }
  attention += attentionBooks.size();
  QStringList parts;
  if (added > 0) parts << QStringLiteral("Added %1").arg(added);
  if (back > 0) parts << QStringLiteral("Original put back %1").arg(back);
  if (already > 0) parts << QStringLiteral("Already here %1").arg(already);
  if (attention > 0) parts << QStringLiteral("Needs attention %1").arg(attention);
  if (unsupported > 0) parts << QStringLiteral("Not a book vesk reads %1").arg(unsupported);
  if (unreadable > 0) parts << QStringLiteral("Couldn\u2019t be read %1").arg(unreadable);
  if (noSpace > 0) parts << QStringLiteral("Disk full %1").arg(noSpace);
  // Only files refused or unreadable: no original was stored.
  if (importAddedNothing(items))
    return parts.join(QStringLiteral(" \u00B7 ")) + (parts.isEmpty() ? QString() : QStringLiteral(". ")) +
           QStringLiteral("Nothing was added. Your library is unchanged.");
  // Reached only when a file was added, put back or already here, so there is at least one part
  // before the full stop.
  return parts.join(QStringLiteral(" \u00B7 ")) + QStringLiteral(". Originals are stored on this computer.");
}

// Keeps the order of the import, which matters because importNextSteps offers the first item for
// preview.
std::vector<ImportItem> readyImportItems(const std::vector<ImportItem>& items, const BookLookup& book) {
  std::vector<ImportItem> ready;
  for (const auto& item : items) {
    // A row with a note was added but not prepared: there is no page to show yet.
    if (item.state != State::prepared || item.attention || item.note) continue;
    const auto found = bookOf(item, book);
    // Only a known problem rules the item out; a book the lookup can't find leaves it in.
    if (found && found->problem) continue;
    ready.push_back(item);
  }
  return ready;
}

// The title for nothing added needs at least one item, so an import that finished empty still gets
// the ordinary finished title.
QString importPanelTitle(const std::vector<ImportItem>& items, bool finished) {
  // Files that were all refused begin nothing: the library is as it was.
  if (finished && !items.empty() && importAddedNothing(items)) return QStringLiteral("No Books Were Added");
  if (finished) return QStringLiteral("Your Library Has Begun");
  const auto n = static_cast<qsizetype>(items.size());
  if (n == 0) return QStringLiteral("Adding Books\u2026");
  return QStringLiteral("Adding %1 %2\u2026").arg(n).arg(n == 1 ? QStringLiteral("Book") : QStringLiteral("Books"));
}

QString importProgressText(qsizetype settled, qsizetype total) {
  return QStringLiteral("%1 of %2 done").arg(settled).arg(total);
}

// The install step is always there, while the other two depend on a ready book and on the backup
// folder.
std::vector<ImportStep> importNextSteps(const std::vector<ImportItem>& items, const BookLookup& book,
                                        bool backupFolderChosen) {
  std::vector<ImportStep> steps;
  const auto ready = readyImportItems(items, book);
  if (!ready.empty())
    steps.push_back({ImportStep::Kind::preview, 0, QStringLiteral("See a Page as Your Reader Will"),
                     QStringLiteral("Open ") + importRowTitle(ready.front(), book) + QStringLiteral(" in the exact preview")});
  steps.push_back({ImportStep::Kind::install, 0, QStringLiteral("Put vesk on Your Reader"),
                   QStringLiteral("Once, about five minutes.")});
  if (!backupFolderChosen)
    steps.push_back({ImportStep::Kind::backup, 0, QStringLiteral("Choose a Backup Folder"),
                     QStringLiteral("Snapshots outside the library, checked after each copy")});
  // Numbered last so that left-out steps make no gaps: without a ready book, install is 1 and
  // backup is 2.
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i].number = static_cast<int>(i + 1);
  return steps;
}

QString libraryReassurance(const QString& dataFolder) {
  return QStringLiteral("Your library lives in this computer\u2019s data folder (") + homeAbbreviated(dataFolder) +
         QStringLiteral("). A backup elsewhere protects it from a lost or reset computer.");
}

QString bookCountText(qsizetype count) {
  if (count == 0) return QStringLiteral("No books yet");
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("book") : QStringLiteral("books"));
}

// Extensions are listed without their dot; "a" and "b" would give "Books (*.a *.b)", the form Qt's
// file dialogs take.
QString importNameFilter() {
  QStringList patterns;
  for (const auto& [extension, format] : import::ImportService::formats()) patterns << QStringLiteral("*.") + extension;
  return QStringLiteral("Books (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<Spine>& firstRunSpines() {
  static const std::vector<Spine> spines{
      {30, 96, 0x2F5D50}, {22, 80, 0xB9A27A}, {34, 104, 0x1D1D1B}, {26, 88, 0xA7B8AD}, {20, 72, 0x7A3E2B}};
  return spines;
}

}  // namespace vesk::window
