/*
 * Narrows the saved items in steps: the active ones with their drafts, then those the filters and
 * search let through, then the selected ones. visibleSavedItems answers pointers into the active
 * list, so that list must outlive them and stay unchanged meanwhile; selectedSavedItems copies the
 * items out again.
 */
#include "vesk/shell/saved_item_lists.h"

#include <QCoreApplication>

namespace vesk::shell {
namespace {

// Spaces and tabs only: a line break in the search is searched for.
QString trimSpacesAndTabs(const QString& text) {
  qsizetype start = 0, end = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  // For text of blanks only, start meets end and the result is empty, which the search takes as no
  // search.
  return text.mid(start, end - start);
}

bool needsCheck(const library::SavedItem& item) { return item.approximate || item.hasConflict; }

}  // namespace

std::vector<library::SavedItem> activeSavedItems(const std::vector<library::SavedItem>& items,
                                                 const QHash<QString, QString>& drafts) {
  std::vector<library::SavedItem> active;
  for (const library::SavedItem& item : items) {
    if (item.removed) continue;
    active.push_back(item);
    // The draft goes into the copy, so filters and search see the text being typed while `items`
    // keeps its own note. An empty draft blanks the note too.
    if (const auto draft = drafts.constFind(item.id); draft != drafts.cend()) active.back().note = *draft;
  }
  return active;
}

QString savedSearchText(const library::SavedItem& item) {
  // The spaces keep a match from running across two fields: a quote ending in "sea" before a note
  // "son" isn't found by "season".
  return (item.quote + QLatin1Char(' ') + item.note + QLatin1Char(' ') + item.book + QLatin1Char(' ') + item.author)
      .toLower();
}

std::vector<const library::SavedItem*> visibleSavedItems(const std::vector<library::SavedItem>& active,
                                                         const SavedItemFilters& f,
                                                         const std::vector<QString>& searchTexts) {
  using library::SavedFilter;
  using library::SavedKind;
  const QString search = trimSpacesAndTabs(f.search).toLower();
  // Texts belong to items by index, so a list of another size is ignored as a whole.
  const bool textsGiven = searchTexts.size() == active.size();
  std::vector<const library::SavedItem*> visible;
  visible.reserve(active.size());
  for (std::size_t i = 0; i < active.size(); ++i) {
    const library::SavedItem& item = active[i];
    if (f.book && item.bookID != *f.book) continue;
    if (f.reader) {
      // An item without a reader id differs from any id asked for, so it passes only under "here"
      // or with no reader filter.
      if (*f.reader == QLatin1String("here") ? item.readerID.has_value() : item.readerID != *f.reader) continue;
    }
    switch (f.kind) {
      case SavedFilter::all: break;
      case SavedFilter::passages: if (item.kind != SavedKind::passage) continue; break;
      case SavedFilter::bookmarks: if (item.kind != SavedKind::bookmark) continue; break;
      // A conflict counts as a note even when the note text is empty.
      case SavedFilter::notes: if (item.note.isEmpty() && !item.hasConflict) continue; break;
    }
    if (f.toCheck && !needsCheck(item)) continue;
    if (!search.isEmpty() && !(textsGiven ? searchTexts[i] : savedSearchText(item)).contains(search)) continue;
    visible.push_back(&item);
  }
  return visible;
}

std::vector<SavedBookChoice> savedItemBooks(const std::vector<library::SavedItem>& active) {
  std::vector<SavedBookChoice> books;
  std::vector<QString> authors;
  QSet<QString> seen;
  QHash<QString, int> titles;  // how many books carry each title
  for (const library::SavedItem& item : active) {
    if (!item.bookID || seen.contains(*item.bookID)) continue;
    seen.insert(*item.bookID);
    books.push_back({*item.bookID, item.book});
    // Kept in step with `books`, so that one index means the same book in both when the labels are
    // completed.
    authors.push_back(item.author);
    ++titles[item.book];
  }
  // Titles alone can't tell two books apart.
  for (std::size_t i = 0; i < books.size(); ++i)
    if (titles.value(books[i].label) > 1) books[i].label += QStringLiteral(" \u00B7 ") + authors[i];
  return books;
}

int savedToCheckCount(const std::vector<library::SavedItem>& active) {
  return int(std::count_if(active.begin(), active.end(), needsCheck));
}

std::vector<library::SavedItem> selectedSavedItems(const std::vector<const library::SavedItem*>& visible,
                                                   const QSet<QString>& selection) {
  std::vector<library::SavedItem> selected;
  // Goes through the visible items, not the selection: a selected id that is filtered out is
  // dropped, and if all are, the result is empty.
  for (const library::SavedItem* item : visible)
    if (selection.isEmpty() || selection.contains(item->id)) selected.push_back(*item);
  return selected;
}

QString savedItemCountText(int count) {
  return count == 1 ? QCoreApplication::translate("SavedItems", "1 item")
                    : QCoreApplication::translate("SavedItems", "%1 items").arg(count);
}

}  // namespace vesk::shell
