#pragma once

#include <QHash>

namespace vesk::library {

// Inserts only when the key is new: the first row of a list wins, as the lookups require.
template <class K, class V, class T>
void insertFirst(QHash<K, V>& hash, const K& key, T&& value) {
  if (!hash.contains(key)) hash.insert(key, std::forward<T>(value));
}

}  // namespace vesk::library
