/*
 * Tests how the model and its reader hub talk to each other, with a fake hub in the real one's
 * place. The fixture launches a library with one book and two readers, then hands the model a
 * factory that returns the fake. Tests call the callbacks the model set on the fake and look at
 * the model, or act on the model and read what the fake recorded. Changes to the library reach the
 * model through the event loop, so tests wait for them before going on.
 */
#include "vesk/shell/app_model.h"

#include "vesk/library/library_test_rows.h"
#include "vesk/shell/fake_reader_hub.h"
#include "vesk/shell/shell_test_library.h"

#include <QSignalSpy>

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;
using library::SidebarItem;

// A model started outside a test host, so that it makes its hub: the fake.
class HubCallbacks : public ShellLibrary {
 protected:
  void SetUp() override {
    ShellLibrary::SetUp();
    auto launched = launchLibrary({clock_, {.watchSystem = false}, {}});
    environment_ = std::get<std::shared_ptr<AppEnvironment>>(launched);
    addBook(environment_->database(), QStringLiteral("emma"), QStringLiteral("Emma"), 1);
    environment_->database().writer->write([](DatabaseConnection& c) {
      c.insert(library::testrows::reader(QStringLiteral("desk"), QStringLiteral("Desk"), QStringLiteral("x4"),
                                         library::testrows::at(2)));
      c.insert(library::testrows::reader(QStringLiteral("bag"), QStringLiteral("Bag"), QStringLiteral("x4"),
                                         library::testrows::at(2)));
    });
    // Both readers are in the library, but only "desk" starts out connected. This and the rows are
    // in place before the model is made.
    hub_->connected = {QStringLiteral("desk")};
    AppModel::Services services;
    services.clock = clock_;
    // The model gets the very hub the fixture holds, so a test can drive it and read its records.
    services.hub = [this](const std::shared_ptr<AppEnvironment>&) { return hub_; };
    model_ = std::make_unique<AppModel>(environment_, services);
  }
  void TearDown() override {
    // The model and library close before the base fixture takes down what they were launched with.
    close(model_, environment_);
    ShellLibrary::TearDown();
  }

  std::shared_ptr<AppEnvironment> environment_;
  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<AppModel> model_;
};

TEST_F(HubCallbacks, ChangeMergeAndSync) {
  AppModel& model = *model_;
  ASSERT_EQ(model.hub(), hub_);
  EXPECT_EQ(hub_->starts, 1);
  // Stops the test here if a callback is unset, as the calls below would then throw.
  ASSERT_TRUE(hub_->onChange && hub_->onMerged && hub_->onSynced);

  // A change of the hub's live state reaches the model's observers.
  QSignalSpy hubChanged(&model, &AppModel::hubChanged);
  hub_->connected.insert(QStringLiteral("bag"));
  // Changing the fake's set tells nobody by itself; the test announces it, as a hub would.
  hub_->onChange();
  EXPECT_EQ(hubChanged.count(), 1);
  EXPECT_EQ(model.connectedReaderIDs(), (QSet<QString>{"desk", "bag"}));

  // A merge moves the sidebar only when it showed the merged reader.
  model.setSidebar(SidebarItem::ofReader(QStringLiteral("bag")));
  // The first id is the reader merged away, the second the one that stays. "desk" isn't shown, so
  // the sidebar keeps "bag"; the next merge takes "bag" into "desk", and the sidebar follows.
  hub_->onMerged(QStringLiteral("desk"), QStringLiteral("kept"));
  EXPECT_EQ(model.sidebar(), SidebarItem::ofReader(QStringLiteral("bag")));
  hub_->onMerged(QStringLiteral("bag"), QStringLiteral("desk"));
  EXPECT_EQ(model.sidebar(), SidebarItem::ofReader(QStringLiteral("desk")));

  // A finished sync replans the queue in the background; the model carries on.
  hub_->onSynced(QStringLiteral("desk"));
  processEvents();
  EXPECT_EQ(model.books().size(), 1u);
}

TEST_F(HubCallbacks, SyncNowLetsAStoppedReaderBeSyncedAgain) {
  model_->syncNow(QStringLiteral("desk"));
  // The order counts: the stop is lifted before the sync is asked for.
  EXPECT_EQ(hub_->calls, (QStringList{"unstop desk", "sync desk"}));
}

TEST_F(HubCallbacks, OnlyAChangeOfTheBooksOnReadersSchedulesASync) {
  AppModel& model = *model_;
  // The first snapshot is read before the hub exists: nothing to tell it yet.
  processEvents();
  EXPECT_TRUE(hub_->scheduled.empty());

  const auto name = model.createCollection(QStringLiteral("Trip"), {QStringLiteral("emma")});
  ASSERT_TRUE(name);
  // The rename looks "Trip" up in the model's snapshot and would do nothing if it ran before the
  // new collection got there.
  ASSERT_TRUE(processEventsUntil([&] { return model.collections() == std::vector<QString>{"Trip"}; }));
  model.renameCollection(QStringLiteral("Trip"), QStringLiteral("Beach"));
  ASSERT_TRUE(processEventsUntil([&] { return model.collections() == std::vector<QString>{"Beach"}; }));
  // One more pass, so that a sync wrongly scheduled by a queued call would show before the check.
  processEvents();
  EXPECT_TRUE(hub_->scheduled.empty());

  model.setOnReaders({QStringLiteral("emma")}, false);
  ASSERT_TRUE(processEventsUntil([&] { return !hub_->scheduled.empty(); }));
  // Taking "emma" off schedules one sync, for "desk" alone: "bag" is known but not connected.
  EXPECT_EQ(hub_->scheduled, (std::vector<FakeHub::SyncSoon>{{{"desk"}, 5000ms, true}}));
}

}  // namespace
}  // namespace vesk::shell::test
