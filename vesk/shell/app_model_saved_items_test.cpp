/*
 * Checks that the visible saved items keep up with searches, edited quotes, note drafts and
 * removals. A fixture gives a model three items, and a table of steps then changes that one model
 * in turn, so each expected list depends on all the steps before it. After each step the ids are
 * compared, and the pointers are checked to lie inside the shared active list.
 */
#include "vesk/shell/app_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

namespace vesk::shell {
namespace {

using library::SavedItem;

SavedItem saved(const char* id, const char* book, const char* quote) {
  SavedItem s;
  s.id = QString::fromLatin1(id);
  s.book = QString::fromLatin1(book);
  s.quote = QString::fromLatin1(quote);
  return s;
}

QStringList ids(const std::vector<const SavedItem*>& items) {
  QStringList out;
  for (const SavedItem* s : items) out << s->id;
  return out;
}

class SavedItemsModel : public ::testing::Test {
 protected:
  SavedItemsModel() : model_(LaunchProblem::inUse()) {
    model_.setSavedItems({saved("a", "Maps", "a map is a promise"), saved("b", "Rivers", "the river bends"),
                          saved("c", "Maps", "solid lines")});
  }
  // Members are built in this order and destroyed in reverse: QCoreApplication keeps references to
  // argc_ and argv_, so they must outlive it, and the model lives wholly within the application's
  // lifetime.
  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  AppModel model_;
};

// The active list and its folded search texts are kept between changes: each step changes one
// input after the lists were read.
TEST_F(SavedItemsModel, VisibleItemsFollowEachChange) {
  struct Step {
    const char* name;
    std::function<void(AppModel&)> change;
    QStringList visible;
  };
  // The count stays at three, so a cache judged by size alone would still search the old quote and
  // miss c.
  auto edited = [](AppModel& m) {
    auto items = m.savedItems();
    items[2].quote = QStringLiteral("a bridge of solid lines");
    m.setSavedItems(items);
  };
  auto removed = [](AppModel& m) {
    auto items = m.savedItems();
    items[1].removed = true;
    m.setSavedItems(items);
  };
  const std::vector<Step> steps = {
      {"search", [](AppModel& m) { m.setSavedSearch(QStringLiteral("BRIDGE")); }, {}},
      {"an item's new text is searched", edited, {"c"}},
      {"a note being typed is searched",
       [](AppModel& m) {
         // The quote of a has no "bridge" in it, so a can match only through its draft.
         m.setNoteDrafts({{"a", "the bridge at dawn"}});
       },
       {"a", "c"}},
      {"search cleared", [](AppModel& m) { m.setSavedSearch({}); }, {"a", "b", "c"}},
      {"a removed item goes", removed, {"a", "c"}},
      {"search again", [](AppModel& m) { m.setSavedSearch(QStringLiteral("river")); }, {}},
  };
  // This first read builds the active list before any step, so the steps meet a filled cache.
  EXPECT_EQ(ids(model_.visibleSavedItemRefs()), (QStringList{"a", "b", "c"}));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(model_);
    // Held until the end of the step, so the range check below compares against a living vector.
    const auto active = model_.sharedActiveSavedItems();
    const auto visible = model_.visibleSavedItemRefs();
    EXPECT_EQ(ids(visible), step.visible);
    // The views hold the active list while they keep its items by reference.
    for (const SavedItem* item : visible)
      EXPECT_TRUE(item >= active->data() && item < active->data() + active->size()) << item->id.toStdString();
    EXPECT_EQ(model_.visibleSavedItems().size(), visible.size());
  }
}

}  // namespace
}  // namespace vesk::shell
