#include "vesk/library/saved_groups.h"

#include "vesk/core/isolated_text.h"
#include "vesk/library/saved_item_exports.h"

#include <QHash>

namespace vesk::library {
namespace {

QString itemCount(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace

std::vector<BookGroupItems> bookGroups(const std::vector<const library::SavedItem*>& items) {
  std::vector<BookGroupItems> groups;
  // Titles repeat: each distinct title is composed once, then found by its own text.
  QHash<QString, std::size_t> groupOfKey;
  QHash<QString, std::size_t> groupOfTitle;
  for (const library::SavedItem* item : items) {
    auto known = groupOfTitle.constFind(item->book);
    if (known == groupOfTitle.cend()) {
      const QString key = titleKey(item->book);
      auto found = groupOfKey.constFind(key);
      if (found == groupOfKey.cend()) {
        found = groupOfKey.insert(key, groups.size());
        groups.push_back({item->book, item->author, {}});
      }
      known = groupOfTitle.insert(item->book, *found);
    }
    groups[*known].items.push_back(item);
  }
  return groups;
}

std::vector<BookGroupItems> bookGroups(const std::vector<library::SavedItem>& items) {
  std::vector<const library::SavedItem*> refs;
  refs.reserve(items.size());
  for (const auto& item : items) refs.push_back(&item);
  return bookGroups(refs);
}

QString savedSubtitle(int visibleCount) {
  return itemCount(static_cast<std::size_t>(std::max(visibleCount, 0))) +
         QStringLiteral(" \u00B7 full text with its surroundings, never clipped");
}

QString groupCountLine(const BookGroupItems& group) {
  return isolated(group.author) + QStringLiteral(" \u00B7 ") + itemCount(group.items.size());
}

}  // namespace vesk::library
