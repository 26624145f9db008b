#include "vesk/settings/saved_groups.h"

#include "vesk/settings/saved_item_exports.h"

namespace vesk::settings {
namespace {

QString itemCount(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace

std::vector<BookGroupItems> bookGroups(const std::vector<library::SavedItem>& items) {
  std::vector<BookGroupItems> groups;
  for (const auto& item : items) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const BookGroupItems& group) { return sameTitle(group.book, item.book); });
    if (it == groups.end()) {
      groups.push_back({item.book, item.author, {}});
      it = groups.end() - 1;
    }
    it->items.push_back(item);
  }
  return groups;
}

QString savedSubtitle(int visibleCount) {
  return itemCount(static_cast<std::size_t>(std::max(visibleCount, 0))) +
         QStringLiteral(" \u00B7 full text with its surroundings, never clipped");
}

QString groupCountLine(const BookGroupItems& group) {
  return group.author + QStringLiteral(" \u00B7 ") + itemCount(group.items.size());
}

}  // namespace vesk::settings
