/*
 * Sorts saved items into one section per book title and words the counts shown with them, keeping
 * nothing between calls.
 */
#include "vesk/settings/saved_groups.h"

#include "vesk/settings/saved_item_exports.h"

#include <QHash>

namespace vesk::settings {
namespace {

QString itemCount(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace

std::vector<BookGroupItems> bookGroups(const std::vector<library::SavedItem>& items) {
  // One lookup per item: titles are compared by their composed form, worked out once each.
  std::vector<BookGroupItems> groups;
  // Holds positions rather than pointers, since a push_back can move the groups already made.
  QHash<QString, std::size_t> groupOf;
  for (const auto& item : items) {
    const QString key = titleKey(item.book);
    auto found = groupOf.constFind(key);
    std::size_t at = 0;
    if (found == groupOf.cend()) {
      at = groups.size();
      groupOf.insert(key, at);
      groups.push_back({item.book, item.author, {}});
    } else {
      at = *found;
    }
    groups[at].items.push_back(item);
  }
  return groups;
}

QString savedSubtitle(int visibleCount) {
  // A negative count is raised to 0 before the cast, which would turn -1 into a huge unsigned
  // number; it reads “0 items”.
  return itemCount(static_cast<std::size_t>(std::max(visibleCount, 0))) +
         QStringLiteral(" \u00B7 full text with its surroundings, never clipped");
}

QString groupCountLine(const BookGroupItems& group) {
  return group.author + QStringLiteral(" \u00B7 ") + itemCount(group.items.size());
}

}  // namespace vesk::settings
