#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace vesk::window {

// A list model of plain row values, each known by a key. Setting a new list removes, moves,
// inserts and changes only the rows that differ, so a view keeps its scroll place, current row
// and open editors, and repaints what changed rather than every row.
template <class Row>
class KeyedRowsModel : public QAbstractListModel {
 public:
  explicit KeyedRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  const std::vector<Row>& rows() const { return rows_; }
  const Row& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 protected:
  // A row's identity; rows with the same key are told apart by their order.
  virtual QString rowKey(const Row& row) const = 0;

  void setRows(std::vector<Row> next) {
    std::vector<QString> nextKeys = uniqueKeys(next);
    if (nextKeys != keys_) {
      QHash<QString, int> nextAt;
      nextAt.reserve(static_cast<qsizetype>(nextKeys.size()));
      for (std::size_t i = 0; i < nextKeys.size(); ++i) nextAt.insert(nextKeys[i], static_cast<int>(i));
      removeGone(nextAt);
      reorder(nextAt);
      changeRows(next, [&](std::size_t i) { return static_cast<std::size_t>(nextAt.value(keys_[i])); });
      insertNew(next, nextKeys);
      return;
    }
    changeRows(next, [](std::size_t i) { return i; });
  }

 private:
  std::vector<QString> uniqueKeys(const std::vector<Row>& rows) const {
    std::vector<QString> keys;
    keys.reserve(rows.size());
    QHash<QString, int> seen;
    for (const Row& r : rows) {
      QString key = rowKey(r);
      const int n = seen.value(key, 0);
      seen.insert(key, n + 1);
      if (n > 0) key += QChar(0) + QString::number(n);
      keys.push_back(std::move(key));
    }
    return keys;
  }

  void removeGone(const QHash<QString, int>& nextAt) {
    for (int last = static_cast<int>(keys_.size()) - 1; last >= 0; --last) {
      if (nextAt.contains(keys_[static_cast<std::size_t>(last)])) continue;
      int first = last;
      while (first > 0 && !nextAt.contains(keys_[static_cast<std::size_t>(first - 1)])) --first;
      beginRemoveRows({}, first, last);
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
      keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
      endRemoveRows();
      last = first;
    }
  }

  // The rows kept stand in the new list's order; views' persistent indexes follow them.
  void reorder(const QHash<QString, int>& nextAt) {
    std::vector<int> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    const auto at = [&](int i) { return nextAt.value(keys_[static_cast<std::size_t>(i)]); };
    if (std::is_sorted(order.begin(), order.end(), [&](int a, int b) { return at(a) < at(b); })) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return at(a) < at(b); });
    std::vector<int> newRow(order.size());
    std::vector<Row> rows;
    std::vector<QString> keys;
    rows.reserve(order.size());
    keys.reserve(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
      const auto old = static_cast<std::size_t>(order[p]);
      newRow[old] = static_cast<int>(p);
      rows.push_back(std::move(rows_[old]));
      keys.push_back(std::move(keys_[old]));
    }
    rows_ = std::move(rows);
    keys_ = std::move(keys);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) after << index(newRow[static_cast<std::size_t>(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // Rows whose value moved are stored and announced, in runs of neighbours. `next` gives up the
  // values taken; the rows still to be inserted are left alone.
  template <class NextIndex>
  void changeRows(std::vector<Row>& next, NextIndex nextIndex) {
    int first = -1;
    const auto flush = [&](int end) {
      if (first >= 0) emit dataChanged(index(first), index(end - 1));
      first = -1;
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      Row& value = next[nextIndex(i)];
      if (rows_[i] == value) {
        flush(static_cast<int>(i));
        continue;
      }
      rows_[i] = std::move(value);
      if (first < 0) first = static_cast<int>(i);
    }
    flush(static_cast<int>(rows_.size()));
  }

  // What is left of the old list is now in order within the new one: fill the gaps.
  void insertNew(std::vector<Row>& next, std::vector<QString>& nextKeys) {
    std::size_t i = 0;
    while (i < nextKeys.size()) {
      if (i < keys_.size() && keys_[i] == nextKeys[i]) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < nextKeys.size() && !(i < keys_.size() && nextKeys[end] == keys_[i])) ++end;
      beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(i)),
                   std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(end)));
      keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i), nextKeys.begin() + static_cast<std::ptrdiff_t>(i),
                   nextKeys.begin() + static_cast<std::ptrdiff_t>(end));
      endInsertRows();
      i = end;
    }
  }

  std::vector<Row> rows_;
  std::vector<QString> keys_;
};

}  // namespace vesk::window
