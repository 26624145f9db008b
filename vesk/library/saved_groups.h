#pragma once

#include "vesk/library/saved_item.h"

#include <QString>

#include <vector>

namespace vesk::library {

// One book's section of the Saved view and of the Markdown export: the items sharing a title, in
// list order, by reference into the list they were grouped from.
struct BookGroupItems {
  QString book;
  QString author;  // the first item's
  std::vector<const library::SavedItem*> items;
};

// Groups in the order each title first occurs; canonically equal titles are one group.
std::vector<BookGroupItems> bookGroups(const std::vector<const library::SavedItem*>& items);
// The same over a list that outlives the groups.
std::vector<BookGroupItems> bookGroups(const std::vector<library::SavedItem>& items);
std::vector<BookGroupItems> bookGroups(std::vector<library::SavedItem>&&) = delete;

// "Saved" view's subtitle: "3 items · full text with its surroundings, never clipped".
QString savedSubtitle(int visibleCount);
// A section's count line: author, " · ", "1 item" / "N items".
QString groupCountLine(const BookGroupItems& group);

}  // namespace vesk::library
