#pragma once

#include "vesk/library/saved_item.h"

#include <QString>

#include <vector>

namespace vesk::settings {

// One book's section of the Saved view: the items sharing a title, in list order.
struct BookGroupItems {
  QString book;
  QString author;  // the first item's
  std::vector<library::SavedItem> items;
};

// Groups in the order each title first occurs; canonically equal titles are one group.
std::vector<BookGroupItems> bookGroups(const std::vector<library::SavedItem>& items);

// "Saved" view's subtitle: "3 items · full text with its surroundings, never clipped".
QString savedSubtitle(int visibleCount);
// A section's count line: author, " · ", "1 item" / "N items".
QString groupCountLine(const BookGroupItems& group);

}  // namespace vesk::settings
