/*
 * Checks that setting a new list on a KeyedRowsModel ends with the right rows and announces only
 * what differs. Each case writes its lists as short words, applies the first, starts listening,
 * applies the second, and compares the signals counted with the numbers expected. Qt's model
 * tester watches the model's consistency throughout, and a persistent index shows that a view's
 * place would follow its row.
 */
#include "vesk/window/keyed_rows_model.h"
#include "vesk/window/test_row_changes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

struct KeyedRow {
  QString key;
  int value = 0;
  bool operator==(const KeyedRow&) const = default;
};

// Makes the protected setRows callable by the test and uses the key alone as identity, so a
// changed value still counts as the same row.
class KeyedRows final : public KeyedRowsModel<KeyedRow> {
 public:
  using KeyedRowsModel::KeyedRowsModel;
  using KeyedRowsModel::setRows;
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? row(index.row()).key : QVariant();
  }

 protected:
  QString rowKey(const KeyedRow& r) const override { return r.key; }
};

// "a1 b1 c1": keys with values.
std::vector<KeyedRow> parse(const QString& text) {
  std::vector<KeyedRow> rows;
  // The word a12 gives key a and value 12; keys are one letter long.
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    rows.push_back({word.left(1), word.mid(1).toInt()});
  return rows;
}

QString shown(const KeyedRows& model) {
  QStringList words;
  for (const KeyedRow& r : model.rows()) words << r.key + QString::number(r.value);
  return words.join(QLatin1Char(' '));
}

TEST(KeyedRowsModel, ChangesOnlyWhatDiffers) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    int removed, inserted, changed;  // rows announced
    bool moved;
  };
  // In the mixed case b goes, x comes and c stays with a new value, one of each. With repeated
  // keys the third a is told apart by its order, so it is one insert and the first two stay
  // untouched.
  const Case cases[] = {
      {"same rows", "a1 b1 c1", "a1 b1 c1", 0, 0, 0, false},
      {"one value", "a1 b1 c1", "a1 b2 c1", 0, 0, 1, false},
      {"two apart", "a1 b1 c1 d1", "a2 b1 c1 d2", 0, 0, 2, false},
      {"appended", "a1 b1", "a1 b1 c1 d1", 0, 2, 0, false},
      {"put in front and between", "b1 d1", "a1 b1 c1 d1", 0, 2, 0, false},
      {"removed between", "a1 b1 c1 d1", "a1 d1", 2, 0, 0, false},
      {"removed, inserted and changed", "a1 b1 c1", "a1 x1 c2", 1, 1, 1, false},
      {"swapped", "a1 b1 c1", "c1 b1 a1", 0, 0, 0, true},
      {"repeated keys", "a1 a2", "a1 a2 a3", 0, 1, 0, false},
      {"emptied", "a1 b1", "", 2, 0, 0, false},
      {"from nothing", "", "a1 b1", 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(parse(QString::fromUtf8(c.before)));
    // A kept row's persistent index follows it wherever it goes.
    const QString kept = model.rowCount() > 1 ? model.row(1).key : QString();
    const QPersistentModelIndex followed = model.rowCount() > 1 ? model.index(1) : QModelIndex();

    // Listening starts only after the first list is in, so its inserts aren't counted.
    test::RowChanges announced(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::layoutChanged);

    model.setRows(parse(QString::fromUtf8(c.after)));
    EXPECT_EQ(shown(model), QString::fromUtf8(c.after));
    EXPECT_EQ(announced.removed, c.removed);
    EXPECT_EQ(announced.inserted, c.inserted);
    int changed = 0;
    // Runs include both ends: "two apart" gives 0 to 0 and 3 to 3, so 1 + 1 = 2.
    for (const auto& [first, last] : announced.changed) changed += last - first + 1;
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(moves.size(), c.moved ? 1 : 0);
    EXPECT_EQ(resets.size(), 0);
    const auto after = parse(QString::fromUtf8(c.after));
    if (std::any_of(after.begin(), after.end(), [&](const KeyedRow& r) { return !kept.isEmpty() && r.key == kept; })) {
      ASSERT_TRUE(followed.isValid());
      EXPECT_EQ(model.row(followed.row()).key, kept);
    }
  }
}

}  // namespace
}  // namespace vesk::window
