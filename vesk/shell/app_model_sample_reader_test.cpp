/*
 * Drives an AppModel in prototype mode against the everyday sample library and checks the played
 * connection, sync and recovery, then saved items, exports and reader management. The fixture
 * shares one manual clock between environment and model, so the tests move fake time themselves
 * and can expect exact durations. Changes to readers are awaited by processing events until they
 * show. Save panels are replaced by a hook that records the request and returns a prepared answer.
 */
#include <QLocale>
#include <QUndoStack>

#include "vesk/database/database_pool.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/shell/shell_test_library.h"

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;
using library::SyncPhase;

// The prototype: the sample library, no hub, "myvesk" connected, on the manual clock.
class PrototypeModelTest : public ShellLibrary {
 protected:
  void SetUp() override {
    // The base set-up comes first because clock_ belongs to it. The environment then opens the
    // sample library at its location, and the model gets the same clock.
    ShellLibrary::SetUp();
    sample_ = std::make_unique<PrototypeLibrary>(library::Scenario::everyday, clock_->now());
    environment_ = std::make_shared<AppEnvironment>(AppEnvironment::Mode::prototype, sample_->location(), nullptr,
                                                    clock_, AppEnvironment::Options{.watchSystem = false});
    AppModel::Services services;
    services.clock = clock_;
    // Stands in for the save dialog: records the suggested name and message, and returns answer_,
    // where no value means the user cancelled.
    services.hooks.chooseSaveFile = [this](const QString& name, const QString& message) -> std::optional<QString> {
      panels_.push_back(name + " | " + message);
      return answer_;
    };
    model_ = std::make_unique<AppModel>(environment_, services);
  }
  void TearDown() override {
    // The model and environment work on the sample library's location, so they close before it is
    // released.
    close(model_, environment_);
    sample_.reset();
    ShellLibrary::TearDown();
  }
  // Fake time in steps of 20 ms, the greatest step every pause of the simulation is made of.
  void pass(std::chrono::milliseconds time) {
    // Rounds up to whole steps, so 50 ms would pass 60. Events are processed after each step so
    // that a coroutine whose pause has ended starts its next one on time.
    for (auto t = 0ms; t < time; t += 20ms) {
      clock_->advance(20ms);
      processEvents();
    }
  }
  // The first moment (ms from now, in 20 ms steps) the condition holds.
  template <class P>
  int timeUntil(P done, int limit = 10'000) {
    // Tests before advancing, so a condition already true gives 0, and -1 means the limit passed.
    // The clock stays where it stopped, so the next call measures from there.
    for (int t = 0; t <= limit; t += 20) {
      if (done()) return t;
      clock_->advance(20ms);
      processEvents();
    }
    return -1;
  }
  bool removed(const QString& id) {
    // An id with no row also gives false, so a false result doesn't prove the item exists.
    return environment_->database().writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<bool>("SELECT removed_at IS NOT NULL FROM saved_item WHERE id = ?", id).value_or(false);
    });
  }

  std::unique_ptr<PrototypeLibrary> sample_;
  std::shared_ptr<AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
  std::vector<QString> panels_;
  std::optional<QString> answer_;
};

TEST_F(PrototypeModelTest, SyncNowPlaysTheSampleReadersSyncOnTheClock) {
  ASSERT_TRUE(model_->connectedReaderIDs().contains("myvesk"));
  model_->syncNow("myvesk");
  EXPECT_EQ(model_->simPhase(), SyncPhase::syncing);
  EXPECT_EQ(model_->stage(), 1);
  // Each wait counts from the end of the one before: 900 ms, then 15 × 160 = 2400 ms, then 900 +
  // 900 + 800 = 2600 ms.
  EXPECT_EQ(timeUntil([&] { return model_->stage() == 2; }), 900);
  EXPECT_EQ(timeUntil([&] { return model_->syncPercent() == 100; }), 2400) << "100 % at 3.3 s";
  EXPECT_EQ(timeUntil([&] { return model_->simPhase() == SyncPhase::done; }), 2600) << "done at 5.9 s";

  // Two books to put on, the one taken off comes off, then the closing line.
  const QString time = clock_->now().toLocalTime().toString(QStringLiteral("HH:mm"));
  const std::vector<QString> expected = {
      time + "  Put on “A Winter Orchard”.", time + "  Put on “Notes on Quiet Rooms”.",
      time + "  Took off “Small River Essays”.", time + "  Up to date."};
  EXPECT_EQ(model_->simLog(), expected);
  EXPECT_EQ(model_->sync("myvesk").phase, SyncPhase::done);
  EXPECT_EQ(model_->readerStatusLine("myvesk"), "Up to date");
}

TEST_F(PrototypeModelTest, StoppingEndsTheSyncAndTheLogKeepsItsNewestThirtyLines) {
  model_->syncNow("myvesk");
  // After 900 ms the percentage climbs every 160 ms, so two steps have been made and it stands at
  // 14.
  pass(1300ms);
  EXPECT_EQ(model_->readerStatusLine("myvesk"), QString("Syncing · %1%").arg(model_->syncPercent()));
  model_->stopSync("myvesk");
  const int percent = model_->syncPercent();
  pass(2000ms);
  EXPECT_EQ(model_->simPhase(), SyncPhase::canceled);
  EXPECT_EQ(model_->stage(), 0);
  EXPECT_EQ(model_->syncPercent(), percent);

  std::vector<QString> old;
  for (int i = 0; i < 28; ++i) old.push_back(QString("line %1").arg(i));
  model_->setSimLog(old);
  model_->syncNow("myvesk");
  pass(6000ms);
  ASSERT_EQ(model_->simLog().size(), 30u);
  EXPECT_EQ(model_->simLog().front(), "line 2");
}

TEST_F(PrototypeModelTest, ConnectingPlaysAScriptedConnection) {
  model_->eject("myvesk");
  EXPECT_FALSE(model_->connected());
  model_->showConnectSheet(false);
  model_->connectReader();
  EXPECT_TRUE(model_->connectReading());
  EXPECT_EQ(timeUntil([&] { return model_->connected(); }), 1600);
  EXPECT_FALSE(model_->connectSheet());
  EXPECT_EQ(model_->simPhase(), SyncPhase::syncing) << "a sync is played after connecting";

  // Cancelled during the wait: nothing happens when the sleep ends.
  model_->stopSync("myvesk");
  model_->disconnectSampleReader();
  model_->showConnectSheet(false);
  model_->connectReader();
  pass(500ms);
  model_->cancelConnect();
  EXPECT_FALSE(model_->connectSheet());
  EXPECT_FALSE(model_->connectReading());
  // With the 500 ms before, this goes well past the 1600 ms pause, where an uncancelled connection
  // would have taken effect.
  pass(2000ms);
  EXPECT_FALSE(model_->connected());

  // Connecting to a reader whose outcome was unknown goes straight to the end.
  model_->showConnectSheet(true);
  model_->connectReader();
  pass(1600ms);
  EXPECT_TRUE(model_->connected());
  EXPECT_EQ(model_->simPhase(), SyncPhase::done);
  EXPECT_FALSE(model_->afterConnectGoesToDone());
  EXPECT_EQ(model_->simLog().back().right(11), "Up to date.");
}

TEST_F(PrototypeModelTest, SimulatedRecoveryTakesThirteenSteps) {
  model_->startRecovery();
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::working);
  // 1440 ms is twelve steps of 120 ms at 8 points each, 96; the thirteenth ends at 100 and turns
  // the phase to done.
  pass(1440ms);
  EXPECT_EQ(model_->recoveryPercent(), 96);
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::working);
  pass(120ms);
  EXPECT_EQ(model_->recoveryPercent(), 100);
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::done);

  // Switching the sample library also discards the finished recovery and returns the sidebar to
  // the full shelf.
  model_->switchScenario(library::Scenario::firstRun);
  EXPECT_EQ(model_->recoveryPhase(), AppModel::RecoveryPhase::waiting);
  EXPECT_EQ(model_->recoveryPercent(), 0);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
}

TEST_F(PrototypeModelTest, RemovingSavedItemsAndUndoingIt) {
  ASSERT_EQ(model_->activeSavedItems().size(), 3u);
  model_->setSavedSelection({"S-passage", "S-bookmark", "S-note"});
  QUndoStack undo;
  // Both items go in one undo command, so a single undo or redo moves them together. Removed ids
  // leave the selection while the remaining one stays.
  model_->removeSavedItems({"S-passage", "S-bookmark"}, &undo);
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"S-note"});
  EXPECT_EQ(model_->notice()->text, "Removed here. It stays in your history and backups; the reader keeps its own copy.");
  EXPECT_EQ(undo.undoText(), "Remove 2 Saved Items");
  EXPECT_TRUE(removed("S-passage"));
  undo.undo();
  EXPECT_FALSE(removed("S-passage"));
  EXPECT_FALSE(removed("S-bookmark"));
  ASSERT_TRUE(undo.canRedo());
  undo.redo();
  EXPECT_TRUE(removed("S-passage"));
  EXPECT_TRUE(removed("S-bookmark"));
}

TEST_F(PrototypeModelTest, AFailedRemovalChangesNothingElse) {
  // The trigger aborts every update of saved_item, so the removal fails inside the database rather
  // than in the model.
  environment_->database().writer->write([](DatabaseConnection& c) {
    c.execute("CREATE TRIGGER refuse BEFORE UPDATE ON saved_item BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  model_->setSavedSelection({"S-passage"});
  QUndoStack undo;
  model_->removeSavedItems({"S-passage"}, &undo);
  // The failure shows as an alert; the selection stays, and no undo command is left for a change
  // that never happened.
  EXPECT_TRUE(model_->problemAlert()->startsWith("That change couldn’t be saved: "));
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"S-passage"});
  EXPECT_FALSE(model_->notice());
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(PrototypeModelTest, ExportsWriteTheSelectedItemsOrNothing) {
  QTemporaryDir folder;
  model_->setSavedSelection({"S-note"});
  answer_ = folder.filePath("notes.md");
  model_->exportSavedItems(false);
  EXPECT_EQ(panels_.back(), "Saved passages.md | 1 item, with their notes.");
  EXPECT_EQ(model_->notice()->text, "Exported 1 item.");
  QFile markdown(*answer_);
  ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
  EXPECT_TRUE(markdown.readAll().startsWith("# Saved passages"));

  // With nothing selected the export covers all three saved items.
  model_->setSavedSelection({});
  answer_ = folder.filePath("all.jsonld");
  model_->exportSavedItems(true);
  EXPECT_EQ(panels_.back(), "Saved passages.jsonld | 3 items, with their notes.");
  EXPECT_TRUE(QFile::exists(*answer_));

  // No answer means a cancelled panel: the notice stays and the folder still holds just the two
  // files written above.
  answer_.reset();
  const auto before = model_->notice();
  model_->exportSavedItems(true);
  EXPECT_EQ(model_->notice(), before) << "a cancelled panel leaves no trace";
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(PrototypeModelTest, RenamingAndForgettingReaders) {
  // Surrounding white space is trimmed from the name before it is stored.
  model_->renameReader("R-desk", "  Desk two\n");
  ASSERT_TRUE(processEventsUntil([&] { return model_->reader("R-desk")->name == "Desk two"; }));
  // Blank once trimmed, so the earlier name is kept.
  model_->renameReader("R-desk", " \n ");
  processEvents();
  EXPECT_EQ(model_->reader("R-desk")->name, "Desk two");

  model_->setSidebar(library::SidebarItem::ofReader("R-desk"));
  QUndoStack undo;
  // Forgetting the reader shown in the sidebar moves the sidebar to the full shelf, so it doesn't
  // point at a reader that is gone.
  model_->forgetReader("R-desk", &undo);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_EQ(model_->notice()->text, "Forgot Desk two. Plug it in again to bring it back.");
  ASSERT_TRUE(processEventsUntil([&] { return !model_->reader("R-desk"); }));
  EXPECT_EQ(undo.undoText(), "Forget Reader");
  undo.undo();
  ASSERT_TRUE(processEventsUntil([&] { return model_->reader("R-desk").has_value(); }));
  ASSERT_TRUE(undo.canRedo());
  undo.redo();
  ASSERT_TRUE(processEventsUntil([&] { return !model_->reader("R-desk"); }));
  undo.undo();
  ASSERT_TRUE(processEventsUntil([&] { return model_->reader("R-desk").has_value(); }));

  // A reader being synced stays.
  model_->syncNow("myvesk");
  EXPECT_FALSE(model_->canForget("myvesk"));
  model_->forgetReader("myvesk", &undo);
  processEvents();
  EXPECT_TRUE(model_->reader("myvesk"));
}

TEST_F(PrototypeModelTest, ReaderTextsAndFirmware) {
  // An unknown reader gives default texts instead of failing.
  EXPECT_EQ(model_->appearanceSummary("nobody"), (AppearanceSummary{"Medium", "Medium", "Page of the chapter"}));
  EXPECT_TRUE(model_->appearanceSummary("myvesk").size.startsWith("Medium · "));
  EXPECT_EQ(model_->syncStatusText(1, "myvesk"), "Kept on this computer first, before anything on the reader changes.");
  EXPECT_EQ(model_->readerStatusLine("R-desk").left(5), model_->reader("R-desk")->model.left(5));
  EXPECT_TRUE(model_->readerStatusLine("R-desk").contains(" · seen "));
  EXPECT_EQ(model_->firmwareSummary("nobody"), "");
  EXPECT_FALSE(model_->firmwareUpdate("myvesk")) << "never offered in the prototype";
  EXPECT_EQ(model_->firmwareBackupSummary("myvesk"), "Kept on this computer and in your last backup · 12 Sep");
  EXPECT_FALSE(model_->firmwareBackupPath("myvesk"));
  const auto detail = model_->readerDetail("myvesk");
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->connected) << "the sample reader stands in for a connection";
}

}  // namespace
}  // namespace vesk::shell::test
