#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "vesk/library/saved_item.h"

namespace vesk::shell {

// The filters and search of the saved-items view.
struct SavedItemFilters {
  std::optional<QString> book;    // a book id
  std::optional<QString> reader;  // a reader id, or "here" for items made on this computer
  library::SavedFilter kind = library::SavedFilter::all;
  bool toCheck = false;
  QString search;
};

// The items not removed, each showing its unsaved note text when one is being typed.
std::vector<library::SavedItem> activeSavedItems(const std::vector<library::SavedItem>& items,
                                                 const QHash<QString, QString>& drafts);
// What a search looks through: quote, note, title and author, lowercased.
QString savedSearchText(const library::SavedItem& item);
// The items the filters let through, in order, by reference into `active`. `searchTexts` holds
// `savedSearchText` of each active item, worked out once per list; left empty, they are worked
// out here.
std::vector<const library::SavedItem*> visibleSavedItems(const std::vector<library::SavedItem>& active,
                                                         const SavedItemFilters& filters,
                                                         const std::vector<QString>& searchTexts = {});
std::vector<const library::SavedItem*> visibleSavedItems(std::vector<library::SavedItem>&&, const SavedItemFilters&,
                                                         const std::vector<QString>& = {}) = delete;
// One entry of the Book choice: the book's id and what the menu shows.
struct SavedBookChoice {
  QString id;
  QString label;  // the title; "title · author" when another book has the same title
  bool operator==(const SavedBookChoice&) const = default;
};
// Each book with an id once, in the order it first appears.
std::vector<SavedBookChoice> savedItemBooks(const std::vector<library::SavedItem>& active);
int savedToCheckCount(const std::vector<library::SavedItem>& active);
// The selected visible items; every visible item when nothing is selected.
std::vector<library::SavedItem> selectedSavedItems(const std::vector<const library::SavedItem*>& visible,
                                                   const QSet<QString>& selection);

QString savedItemCountText(int count);  // "1 item", "3 items"

}  // namespace vesk::shell
