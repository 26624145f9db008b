#pragma once

// What a list model told its views, for tests: the row ranges it changed, and how often it
// did anything heavier (reset, inserted, removed or moved rows).

#include <QAbstractItemModel>

#include <utility>
#include <vector>

namespace vesk::window::test {

struct RowChanges {
  explicit RowChanges(const QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
      changed.push_back({a.row(), b.row()});
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++rearranged; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++rearranged; });
  }
  bool reshaped() const { return removed + inserted + rearranged > 0; }

  std::vector<std::pair<int, int>> changed;
  int removed = 0;
  int inserted = 0;
  int rearranged = 0;
};

}  // namespace vesk::window::test
