/*
 * Drives the Saved view over a real database in a temporary directory, so that removals, notes,
 * exports and undo are checked in the model, in the widgets and in the stored rows. The fixture
 * writes its rows first, then builds the model on the environment and the view on the model; the
 * tests act through menus, keys and the filter bar. Answers come back through the event loop, so
 * most steps are followed by until(), or by pause() where the manual clock has to pass the delay
 * before a note is saved.
 */
#include "vesk/savedviews/saved_view.h"

#include "vesk/database/book_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/savedviews/note_field.h"
#include "vesk/savedviews/saved_filter_bar.h"
#include "vesk/library/saved_item_exports.h"
#include "vesk/savedviews/saved_row.h"
#include "vesk/shell/app_model.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace vesk::savedviews {
namespace {

using shell::AppModel;

// The Saved view on a real catalog holding two books and three saved passages; the library is
// opened in the prototype mode, which starts no preparation work.
class SavedCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    // This has to come before the environment is built, so that code looking up the user's data
    // directory through the variable finds the temporary one.
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    environment_ = std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::prototype,
                                                           library::LibraryLocation{data_.filePath("library")}, nullptr,
                                                           clock_, shell::AppEnvironment::Options{.watchSystem = false});
    // The rows are in place before the model exists, so its first load already finds them. Books
    // go in ahead of the passages that name them.
    database().writer->write([&](DatabaseConnection& c) {
      addBook(c, "B1", "Emma", "Jane Austen");
      addBook(c, "B2", "Emma", "Someone Else");
      addPassage(c, "S1", "B1", "It is a truth", 1);
      addPassage(c, "S2", "B1", "universally acknowledged", 2);
      addPassage(c, "S3", "B2", "A second Emma", 3);
    });
    AppModel::Services services;
    services.clock = clock_;
    // Takes the place of the save dialog: it notes down the suggested name and message as "name |
    // message", then answers with a path in the temporary directory, or with nothing, as a
    // cancelled dialog would, while saveTo_ is empty.
    services.hooks.chooseSaveFile = [this](const QString& name, const QString& message) -> std::optional<QString> {
      panels_ << name + QStringLiteral(" | ") + message;
      if (!saveTo_) return std::nullopt;
      return data_.filePath(*saveTo_);
    };
    model_ = std::make_unique<AppModel>(environment_, services);
    // The model fills its list while events run, so the view is built once all three items are
    // there. A failed assertion here keeps the test body from running.
    ASSERT_TRUE(until([&] { return model_->activeSavedItems().size() == 3; }));
    view_ = std::make_unique<SavedView>(*model_, &undo_, [](const QString&) {});
    view_->resize(1000, 700);
    view_->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The view was given a reference to the model and the model was given the environment, so they
    // are taken down in the reverse of the order they were built in.
    view_.reset();
    model_.reset();
    environment_.reset();
  }

  const AppDatabase& database() const { return environment_->database(); }

  static void addBook(DatabaseConnection& c, const char* id, const char* title, const char* author) {
    // Repeats the second character of the id 64 times: "B1" gives 64 ones and "B2" 64 twos. The
    // original, the book and its source row share this value, so a further book needs an id whose
    // second character is not yet taken.
    const QString sha = QString(64, QLatin1Char(id[1]));
    c.insert(library::testrows::original(sha, QString::fromUtf8(id) + ".epub"));
    auto book = library::testrows::book(QString::fromUtf8(id), QString::fromUtf8(title), sha, library::testrows::at(1));
    book.authors = QString::fromUtf8(author);
    c.insert(book);
    c.insert(library::testrows::source(sha, QString::fromUtf8(id), library::testrows::at(1)));
  }
  void addPassage(DatabaseConnection& c, const char* id, const char* book, const char* quote, int order) {
    // The order is added as seconds to one base time, which makes S3 the newest passage; the order
    // of the books in the filter bar rests on it.
    auto row = library::testrows::savedItem(QString::fromUtf8(id), QString::fromUtf8(book), library::testrows::at(2).addSecs(order));
    row.quote = QString::fromUtf8(quote);
    c.insert(row);
  }

  // Runs the event loop in slices of up to 10 ms until the condition holds or 30 seconds of real
  // time are over; the manual clock plays no part. The condition is asked once more at the end, so
  // one that came true in the last slice still counts.
  template <class P>
  static bool until(P done) {
    const QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  QStringList active() const {
    QStringList ids;
    for (const auto& item : model_->activeSavedItems()) ids << item.id;
    // Sorted, so that comparisons do not depend on the order the model keeps.
    ids.sort();
    return ids;
  }
  QStringList storedNotes(const QString& itemID) const {
    // Rows marked superseded are left out, so after "Hello" is saved again as "Hello world" the
    // expected list has one entry, not two.
    return database().writer->read([&](DatabaseConnection& c) {
      QStringList texts;
      for (const auto& r : c.fetchAll<NoteRevisionRecord>(
               "SELECT * FROM note_revision WHERE saved_item_id = ? AND superseded = 0", itemID))
        texts << r.text;
      return texts;
    });
  }
  // The pause before a save passes, and the catalog's answer (a snapshot, or none) arrives.
  void pause() {
    clock_->advance(std::chrono::milliseconds(700));
    // A fixed number of passes instead of until(), because the callers expect a success in one
    // case and a refusal in the other, and there is no single condition to wait for.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // The text must match exactly, the ellipsis character included; without a match the result is
  // null.
  QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  void removeFromMenu(const QString& id) {
    SavedRow* row = view_->list()->row(id);
    ASSERT_TRUE(row);
    // The test owns the menu it asked for and triggers the action without ever showing it.
    std::unique_ptr<QMenu> menu(row->contextMenu());
    action(menu.get(), QStringLiteral("Remove"))->trigger();
  }

  // Declared first and so destroyed last: the directory goes after everything that may have files
  // open in it.
  QTemporaryDir data_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<shell::AppEnvironment> environment_;
  std::unique_ptr<AppModel> model_;
  // The view gets the address of this stack, so it is declared ahead of the view and outlives it.
  QUndoStack undo_;
  std::unique_ptr<SavedView> view_;
  std::optional<QString> saveTo_;
  QStringList panels_;
};

TEST_F(SavedCatalog, BookChoiceStoresIdsAndTellsSameTitlesApart) {
  QComboBox* choice = view_->filterBar()->bookChoice();
  ASSERT_EQ(choice->count(), 4);  // All Books, divider, the two books
  // Newest first: the second book's passage came last.
  EXPECT_EQ(choice->itemText(2), "Emma \u00B7 Someone Else");
  EXPECT_EQ(choice->itemText(3), "Emma \u00B7 Jane Austen");
  // Setting the index does not emit activated, which Qt keeps for a choice made by the user, so
  // the signal is sent by hand on the next line.
  choice->setCurrentIndex(3);
  emit choice->activated(3);
  EXPECT_EQ(model_->savedBook(), "B1");
  QStringList shown;
  for (const auto& item : model_->visibleSavedItems()) shown << item.id;
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"S1", "S2"}));
  // The model's change comes back to the bar, which must still show the book by Jane Austen and
  // not the other entry with the same title.
  EXPECT_EQ(choice->currentIndex(), 3);
}

// Typing on after a save: what is typed stays as typed, and the next save writes it whole. In
// between the catalog reads the first save back while the person types, or refuses the write.
TEST_F(SavedCatalog, TypingOnAfterASaveKeepsTheTextAndItsOrder) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the first save fails" : "the first save succeeds");
    // Both rounds run on one fixture, so the failing one takes another item: S1 already has a
    // stored note by then, and the check for no stored notes would not hold.
    const QString id = failing ? "S2" : "S1";
    if (failing)
      database().writer->write([](DatabaseConnection& c) {
        // The refusal comes from the database itself, so the code that saves runs just as it does
        // with a catalog that can't be written.
        c.executeScript("CREATE TRIGGER refuse BEFORE INSERT ON note_revision BEGIN SELECT RAISE(ABORT, 'full'); END;");
      });
    view_->list()->reveal(id);
    SavedRow* row = view_->list()->row(id);
    ASSERT_TRUE(row && row->noteField());
    QTextEdit* editor = row->noteField()->editor();
    view_->activateWindow();
    editor->setFocus();
    QTest::keyClicks(editor, "Hello");
    pause();
    if (failing) {
      EXPECT_EQ(row->noteField()->statusText(), "Not saved yet: the library couldn\u2019t be written.");
      EXPECT_TRUE(storedNotes(id).isEmpty());
      // The alert is cleared and the trigger dropped before typing goes on, so that the second
      // save can get through.
      model_->setProblemAlert(std::nullopt);
      database().writer->write([](DatabaseConnection& c) { c.executeScript("DROP TRIGGER refuse;"); });
    } else {
      ASSERT_TRUE(until([&] { return storedNotes(id) == QStringList{"Hello"}; }));
      // Being stored is not enough: the model must also have let go of its draft, so that the
      // typing below meets a save that is fully taken in.
      ASSERT_TRUE(until([&] { return !model_->noteDrafts().contains(id); }));
    }
    // The row may have been rebuilt in place; the field is the same one, still typed into.
    ASSERT_EQ(view_->list()->row(id), row);
    EXPECT_EQ(editor->toPlainText(), "Hello");
    // Putting the same text in again would move the cursor to 0, and the next keys would then give
    // " worldHello".
    EXPECT_EQ(editor->textCursor().position(), 5);
    QTest::keyClicks(editor, " world");
    EXPECT_EQ(editor->toPlainText(), "Hello world");
    pause();
    ASSERT_TRUE(until([&] { return storedNotes(id) == QStringList{"Hello world"}; }));
    ASSERT_TRUE(until([&] { return !model_->noteDrafts().contains(id); }));
    EXPECT_EQ(editor->toPlainText(), "Hello world");
    EXPECT_EQ(row->noteField()->statusText(), "Saved on this computer");
  }
}

TEST_F(SavedCatalog, RemovingFromTheMenuAndTheKeysThenUndo) {
  // The menu of an unselected row removes that row alone.
  model_->setSavedSelection({"S1", "S3"});
  removeFromMenu("S2");
  ASSERT_TRUE(until([&] { return active() == QStringList{"S1", "S3"}; }));
  // S2 was outside the selection, so removing it leaves the selection as it was.
  EXPECT_EQ(model_->savedSelection(), (QSet<QString>{"S1", "S3"}));
  ASSERT_TRUE(model_->notice());
  EXPECT_EQ(undo_.count(), 1);
  EXPECT_EQ(undo_.undoText(), "Remove Saved Item");

  // The menu of a selected row removes the whole selection.
  removeFromMenu("S1");
  // S1 belongs to the selection, so S3 goes with it, and both make a single undo step.
  ASSERT_TRUE(until([&] { return active().isEmpty(); }));
  EXPECT_TRUE(model_->savedSelection().isEmpty());
  EXPECT_EQ(undo_.undoText(), "Remove 2 Saved Items");

  // Undo runs backwards: first S1 and S3 return, then S2. The wait between the two lets the first
  // one arrive before the second is asked for.
  undo_.undo();
  ASSERT_TRUE(until([&] { return active() == QStringList{"S1", "S3"}; }));
  undo_.undo();
  ASSERT_TRUE(until([&] { return active().size() == 3; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(view_->list()->row("S2"));

  // Delete with nothing selected removes nothing; with a selection, the selection.
  view_->activateWindow();
  view_->list()->setFocus();
  QTest::keyClick(view_->list(), Qt::Key_Delete);
  QCoreApplication::processEvents();
  EXPECT_EQ(active().size(), 3);
  // Both commands are undone, so the index is 0; a Delete that pushed an empty removal would have
  // raised it to 1.
  EXPECT_EQ(undo_.index(), 0);
  model_->setSavedSelection({"S2"});
  QTest::keyClick(view_->list(), Qt::Key_Backspace);
  ASSERT_TRUE(until([&] { return active() == QStringList{"S1", "S3"}; }));
  EXPECT_EQ(undo_.count(), 1);  // the redo branch gave way to the new removal
}

// The keys hand the model the selection itself, which the removal narrows: the undo must still
// name and bring back every item that went.
TEST_F(SavedCatalog, TheKeysRemoveTheSelectionAndUndoBringsItBack) {
  struct Case {
    Qt::Key key;
    QSet<QString> selection;
    const char* undoText;
  };
  for (const Case& c : {Case{Qt::Key_Delete, {"S1", "S3"}, "Remove 2 Saved Items"},
                        Case{Qt::Key_Backspace, {"S2"}, "Remove Saved Item"}}) {
    SCOPED_TRACE(c.undoText);
    model_->setSavedSelection(c.selection);
    view_->activateWindow();
    view_->list()->setFocus();
    QTest::keyClick(view_->list(), c.key);
    // With three items in the catalog, the first case must leave one and the second two.
    ASSERT_TRUE(until([&] { return active().size() == 3 - c.selection.size(); }));
    EXPECT_TRUE(model_->savedSelection().isEmpty());
    EXPECT_EQ(undo_.undoText(), c.undoText);
    undo_.undo();
    ASSERT_TRUE(until([&] { return active().size() == 3; }));
    for (const QString& id : c.selection) EXPECT_TRUE(view_->list()->row(id)) << id.toStdString();
  }
}

TEST_F(SavedCatalog, AFailedRemovalLeavesTheRowWithoutNoticeOrUndo) {
  // Removing an item updates its row, so refusing updates on the table is enough to make the
  // removal fail.
  database().writer->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TRIGGER keep BEFORE UPDATE ON saved_item BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  });
  // Cleared first, so that a notice found below could only come from the removal.
  model_->setNotice(std::nullopt);
  removeFromMenu("S2");
  QCoreApplication::processEvents();
  EXPECT_EQ(active().size(), 3);
  EXPECT_TRUE(view_->list()->row("S2"));
  EXPECT_FALSE(model_->notice());
  EXPECT_EQ(undo_.count(), 0);
  EXPECT_TRUE(model_->problemAlert());
}

TEST_F(SavedCatalog, ExportsAndCopiesThroughTheirPanels) {
  QMenu* menu = view_->exportButton()->menu();
  // The menu is not opened here, so its signal is sent by hand to run whatever the view does on
  // opening.
  emit menu->aboutToShow();
  // With nothing selected the export covers everything, hence three items.
  const auto items = model_->selectedSavedItems();
  ASSERT_EQ(items.size(), 3u);

  // A cancelled panel writes nothing.
  action(menu, QStringLiteral("Export as Markdown\u2026"))->trigger();
  EXPECT_EQ(panels_, QStringList{"Saved passages.md | 3 items, with their notes."});
  EXPECT_TRUE(QDir(data_.path()).entryList({QStringLiteral("*.md")}).isEmpty());

  // A file that can't be opened reads as empty, so a missing export fails the comparison below.
  const auto read = [&](const QString& name) {
    QFile f(data_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  saveTo_ = QStringLiteral("out.md");
  action(menu, QStringLiteral("Export as Markdown\u2026"))->trigger();
  EXPECT_EQ(read("out.md"), library::markdown(items).toUtf8());
  EXPECT_EQ(model_->notice()->text, "Exported 3 items.");

  // With a selection only the selection goes out.
  model_->setSavedSelection({"S3"});
  emit menu->aboutToShow();
  saveTo_ = QStringLiteral("out.jsonld");
  action(menu, QStringLiteral("Export as Web Annotation JSON\u2026"))->trigger();
  EXPECT_EQ(panels_.last(), "Saved passages.jsonld | 1 item, with their notes.");
  EXPECT_EQ(read("out.jsonld"), library::webAnnotations(model_->selectedSavedItems()));
  // Both sides of the comparison above come from the model's selection, so this pins down that the
  // selection is S3.
  EXPECT_EQ(model_->selectedSavedItems().front().id, "S3");

  action(menu, QStringLiteral("Copy as Quotes"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), library::quotes(model_->selectedSavedItems()));
  // A row's Copy takes its own item, whatever is selected.
  SavedRow* row = view_->list()->row("S1");
  ASSERT_TRUE(row);
  std::unique_ptr<QMenu> rowMenu(row->contextMenu());
  action(rowMenu.get(), QStringLiteral("Copy as Quote"))->trigger();
  const auto active = model_->activeSavedItems();
  const auto s1 = std::find_if(active.begin(), active.end(), [](const auto& item) { return item.id == "S1"; });
  ASSERT_NE(s1, active.end());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), library::quotes({*s1}));
  // The line above compares two results of the same function; this one makes sure the passage's
  // own words are in them.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("It is a truth"));
}

}  // namespace
}  // namespace vesk::savedviews
