#include <QUndoStack>

#include "vesk/database/database_pool.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/shell_test_library.h"

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

// A model on a fresh library holding one saved passage, on the manual clock. The library is
// opened in the prototype mode, which starts no preparation work beside the notes.
class NotesTest : public ShellLibrary {
 protected:
  void SetUp() override {
    ShellLibrary::SetUp();
    environment_ = std::make_shared<AppEnvironment>(AppEnvironment::Mode::prototype, library::LibraryLocation{root()},
                                                    nullptr, clock_, AppEnvironment::Options{.watchSystem = false});
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::savedItem("S1", std::nullopt, clock_->now()));
    });
    AppModel::Services services;
    services.clock = clock_;
    model_ = std::make_unique<AppModel>(environment_, services);
  }
  void TearDown() override {
    close(model_, environment_);
    ShellLibrary::TearDown();
  }
  const AppDatabase& database() const { return environment_->database(); }
  void pass(std::chrono::milliseconds time) {
    clock_->advance(time);
    processEvents();
  }
  std::vector<NoteRevisionRecord> revisions() const {
    return database().writer->read([](DatabaseConnection& c) {
      return c.fetchAll<NoteRevisionRecord>("SELECT * FROM note_revision ORDER BY at, superseded DESC");
    });
  }
  void addRevision(const QString& id, const QString& text, const QString& replica, std::chrono::seconds ago) {
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::note(id, "S1", text, replica, clock_->now().addSecs(-ago.count())));
    });
  }

  std::shared_ptr<AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
};

TEST_F(NotesTest, TypingIsWrittenOnceAfterThePause) {
  model_->editNote("S1", "a");
  pass(300ms);
  model_->editNote("S1", "ab");
  pass(300ms);
  model_->editNote("S1", "abc");
  EXPECT_EQ(model_->noteSaveState().value("S1"), "Saving…");
  pass(699ms);
  EXPECT_TRUE(revisions().empty());
  EXPECT_EQ(model_->activeSavedItems().front().note, "abc") << "the unsaved text shows meanwhile";
  pass(1ms);
  const auto written = revisions();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].text, "abc");
  EXPECT_EQ(written[0].origin, "mac");
  EXPECT_FALSE(written[0].parentId);
  EXPECT_EQ(written[0].replicaId, model_->replicaID());
  EXPECT_EQ(model_->noteSaveState().value("S1"), "Saved on this computer");
  EXPECT_TRUE(processEventsUntil([&] { return !model_->noteDrafts().contains("S1"); }));
  EXPECT_EQ(model_->activeSavedItems().front().note, "abc");
}

// Until the catalog's next reading holds the written text, the items carry the draft, so a
// field showing them never falls back to the old note; a draft typed meanwhile is kept.
TEST_F(NotesTest, ADraftStaysUntilTheItemsHoldWhatWasWritten) {
  model_->editNote("S1", "Hello");
  model_->saveNote("S1");
  ASSERT_EQ(revisions().size(), 1u);
  EXPECT_EQ(model_->activeSavedItems().front().note, "Hello") << "the write is not read back yet";
  model_->editNote("S1", "Hello world");
  EXPECT_TRUE(processEventsUntil([&] { return model_->savedItems().front().note == "Hello"; }));
  EXPECT_EQ(model_->noteDrafts().value("S1"), "Hello world");
  EXPECT_EQ(model_->activeSavedItems().front().note, "Hello world");
  pass(700ms);
  EXPECT_EQ(revisions().back().text, "Hello world");
  EXPECT_TRUE(processEventsUntil([&] { return !model_->noteDrafts().contains("S1"); }));
  EXPECT_EQ(model_->activeSavedItems().front().note, "Hello world");
}

TEST_F(NotesTest, RecentVersionsAreUpdatedInPlaceOlderOnesFollowed) {
  model_->editNote("S1", "first");
  pass(700ms);
  // Saved 599 s after the first write: the same revision takes the text and the time.
  pass(598'300ms);
  model_->editNote("S1", "second");
  pass(700ms);
  auto written = revisions();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].text, "second");
  // Saved 601 s after that: a new revision follows the old one.
  pass(600'300ms);
  model_->editNote("S1", "third");
  pass(700ms);
  written = revisions();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].superseded);
  EXPECT_EQ(written[1].text, "third");
  EXPECT_EQ(written[1].parentId, written[0].id);
}

TEST_F(NotesTest, AnotherReplicasVersionIsFollowedEvenWhenFresh) {
  addRevision("OTHER", "from elsewhere", "A-DIFFERENT-REPLICA", 10s);
  ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().note == "from elsewhere"; }));
  model_->editNote("S1", "here");
  pass(700ms);
  const auto written = revisions();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].parentId, "OTHER");
}

// A draft typed back to the note the library holds writes nothing and goes at the pause, so a
// note written on another computer that arrives afterwards (as a merge brings it) shows, and
// quitting leaves it as it is.
TEST_F(NotesTest, ADraftTypedBackToTheNoteLeavesANoteFromElsewhereAlone) {
  for (const bool ownNoteFirst : {false, true}) {
    SCOPED_TRACE(ownNoteFirst ? "over a note written here" : "over an empty note");
    database().writer->write([](DatabaseConnection& c) { c.execute("DELETE FROM note_revision"); });
    ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().note.isEmpty(); }));
    const QString start = ownNoteFirst ? "mine" : "";
    if (ownNoteFirst) {
      model_->editNote("S1", start);
      pass(700ms);
      ASSERT_TRUE(processEventsUntil([&] { return !model_->noteDrafts().contains("S1"); }));
    }
    model_->editNote("S1", start + "x");
    pass(300ms);
    model_->editNote("S1", start);
    pass(700ms);
    EXPECT_FALSE(model_->noteDrafts().contains("S1"));
    EXPECT_EQ(model_->noteSaveState().value("S1"), "Saved on this computer");
    // The other computer's version follows ours, which its merge brings superseded.
    database().writer->write([](DatabaseConnection& c) { c.execute("UPDATE note_revision SET superseded = 1"); });
    addRevision("OTHER", "from elsewhere", "A-DIFFERENT-REPLICA", 0s);
    ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().note == "from elsewhere"; }));
    EXPECT_EQ(model_->activeSavedItems().front().note, "from elsewhere");
    model_->savePendingNotes();
    const auto written = revisions();
    ASSERT_EQ(written.size(), ownNoteFirst ? 2u : 1u);
    EXPECT_EQ(written.back().id, "OTHER");
    EXPECT_FALSE(written.back().superseded);
  }
}

// A note from another computer that arrives (as a merge brings it) while a changed draft waits
// for its pause, or for the quit, is not written over: the draft is kept beside it and the person
// chooses between the two.
TEST_F(NotesTest, ADraftAndANoteFromElsewhereThatArrivedMeanwhileAreBothKept) {
  struct Case {
    const char* name;
    bool ownNoteFirst;
    bool quit;
  };
  for (const Case& c : {Case{"over a note written here, at the pause", true, false},
                        Case{"over a note written here, at quitting", true, true},
                        Case{"over an empty note, at the pause", false, false}}) {
    SCOPED_TRACE(c.name);
    database().writer->write([](DatabaseConnection& c) { c.execute("DELETE FROM note_revision"); });
    ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().noteHeads.empty(); }));
    std::optional<QString> mine;
    if (c.ownNoteFirst) {
      model_->editNote("S1", "mine");
      pass(700ms);
      ASSERT_TRUE(processEventsUntil([&] { return !model_->noteDrafts().contains("S1"); }));
      mine = revisions().front().id;
    }
    pass(1s);
    model_->editNote("S1", "typed here");
    // The other computer's version follows ours there: its merge brings ours superseded.
    database().writer->write([](DatabaseConnection& c) { c.execute("UPDATE note_revision SET superseded = 1"); });
    addRevision("OTHER", "from elsewhere", "A-DIFFERENT-REPLICA", 0s);
    ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().note == "from elsewhere"; }));
    EXPECT_EQ(model_->activeSavedItems().front().note, "typed here") << "the field keeps what was typed";
    if (c.quit)
      model_->savePendingNotes();
    else
      pass(700ms);

    std::vector<NoteRevisionRecord> current;
    for (const NoteRevisionRecord& r : revisions())
      if (!r.superseded) current.push_back(r);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].id, "OTHER");
    EXPECT_EQ(current[1].text, "typed here");
    EXPECT_EQ(current[1].parentId, mine) << "ours follows what it was typed over";
    ASSERT_TRUE(processEventsUntil([&] { return model_->savedItems().front().hasConflict; }));
    const library::SavedItem item = model_->activeSavedItems().front();
    ASSERT_EQ(item.versions.size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(item.versions, [](const auto& v) { return v.text == "from elsewhere"; }));
    EXPECT_TRUE(std::ranges::any_of(item.versions, [](const auto& v) { return v.text == "typed here"; }));
    EXPECT_FALSE(model_->noteDrafts().contains("S1"));
    model_->savePendingNotes();
    EXPECT_EQ(revisions().size(), c.ownNoteFirst ? 3u : 2u) << "nothing more is written";
  }
}

// A draft that began from a note written here and not yet read back follows that write: typed on
// within the in-place window it updates the same revision, and nothing is taken for a version
// from elsewhere.
TEST_F(NotesTest, TypingOnBeforeTheWriteIsReadBackFollowsIt) {
  model_->editNote("S1", "one");
  model_->saveNote("S1");
  model_->editNote("S1", "one two");
  model_->saveNote("S1");
  auto written = revisions();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].text, "one two");
  EXPECT_TRUE(processEventsUntil([&] { return !model_->noteDrafts().contains("S1"); }));
  EXPECT_FALSE(model_->savedItems().front().hasConflict);
  EXPECT_EQ(model_->activeSavedItems().front().note, "one two");
}

TEST_F(NotesTest, ChoosingAVersionAndUndoingIt) {
  addRevision("V1", "one", "R1", 20s);
  addRevision("V2", "two", "R2", 10s);
  QUndoStack undo;
  model_->chooseNoteVersion("S1", "two", "Kept one version. The other stays in the note’s history.", &undo);
  auto written = revisions();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(std::count_if(written.begin(), written.end(), [](auto& r) { return !r.superseded; }), 1);
  EXPECT_EQ(written.back().origin, "resolved");
  EXPECT_EQ(model_->notice()->text, "Kept one version. The other stays in the note’s history.");
  EXPECT_EQ(undo.undoText(), "Choose Note Version");

  undo.undo();
  written = revisions();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_FALSE(written[0].superseded);
  EXPECT_FALSE(written[1].superseded);
  ASSERT_TRUE(undo.canRedo());
  undo.redo();
  written = revisions();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(std::count_if(written.begin(), written.end(), [](auto& r) { return !r.superseded; }), 1);
  EXPECT_EQ(written.back().origin, "resolved");
}

TEST_F(NotesTest, QuittingSoonAfterTypingKeepsTheText) {
  model_->editNote("S1", "last words");
  pass(200ms);
  model_->savePendingNotes();
  ASSERT_EQ(revisions().size(), 1u);
  EXPECT_EQ(revisions()[0].text, "last words");
  pass(700ms);
  EXPECT_EQ(revisions().size(), 1u) << "the cancelled pause writes nothing more";
}

TEST_F(NotesTest, TheLocalFallbackIsNotKeptAfterAFailedWrite) {
  database().writer->write([](DatabaseConnection& c) { c.execute("DROP TABLE library_meta"); });
  EXPECT_EQ(model_->replicaID(), "local");
  EXPECT_FALSE(model_->cachedReplica());
  model_->setProblemAlert(std::nullopt);
  database().writer->write([](DatabaseConnection& c) {
    c.execute("CREATE TABLE library_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  });
  const QString replica = model_->replicaID();
  EXPECT_NE(replica, "local");
  EXPECT_EQ(model_->replicaID(), replica);
}

TEST_F(NotesTest, AFailedWriteKeepsTheTextForTheNextTry) {
  database().writer->write([](DatabaseConnection& c) { c.execute("DROP TABLE note_revision"); });
  model_->editNote("S1", "kept");
  pass(700ms);
  EXPECT_EQ(model_->noteSaveState().value("S1"), "Not saved yet: the library couldn’t be written.");
  EXPECT_EQ(model_->noteDrafts().value("S1"), "kept");
  EXPECT_TRUE(model_->problemAlert()->startsWith("That change couldn’t be saved: "));
}

}  // namespace
}  // namespace vesk::shell::test
