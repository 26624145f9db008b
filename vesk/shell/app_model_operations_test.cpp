/*
 * Runs the model's library operations against a catalog of three books and checks the outcome in
 * the database rows, the journal, the notice or alert, and the undo stack. The helpers read rows
 * through the writer connection, so a change shows there as soon as the call returns. The model's
 * own list of books and collections follows later, which is why tests settle before a step that
 * depends on it.
 */
#include "vesk/shell/app_model.h"

#include "vesk/shell/shell_test_library.h"

#include <QFile>
#include <QUndoStack>

namespace vesk::shell::test {
namespace {

// The books are added between open() and startModel(), so the catalog already holds them when the
// model starts.
class Operations : public ModelLibrary {
 protected:
  void SetUp() override {
    ModelLibrary::SetUp();
    open();
    addBook(environment_->database(), QStringLiteral("emma"), QStringLiteral("Emma"), 1);
    addBook(environment_->database(), QStringLiteral("persuasion"), QStringLiteral("Persuasion"), 2);
    addBook(environment_->database(), QStringLiteral("sanditon"), QStringLiteral("Sanditon"), 3);
    startModel();
  }

  // Asks the catalog and not the model, so the answer doesn't depend on whether the model has
  // caught up.
  bool trashed(const QString& id) {
    return environment_->database().writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT trashed_at IS NOT NULL FROM book WHERE id = ?", id) == 1;
    });
  }
  bool onReaders(const QString& id) {
    return environment_->database().writer->read(
        [&](DatabaseConnection& c) { return c.fetchValue<qint64>("SELECT on_readers FROM book WHERE id = ?", id) == 1; });
  }
  // Waits for the model to see the book's Trash flag.
  void seeTrash(const QString& id, bool inTrash) {
    // The book must be present as well as have the right flag, so a book missing from the model's
    // list keeps this waiting. A failed ASSERT ends this helper, not the test that called it.
    ASSERT_TRUE(settle([&](const AppModel& m) { return m.book(id) && m.book(id)->trashed == inTrash; }));
  }
  // No notice reads as an empty string, so comparing it with an expected text fails without
  // dereferencing an empty optional.
  QString noticeText() const { return model_->notice() ? model_->notice()->text : QString(); }
  // Gives the next operation a later timestamp than the one before it.
  void later() { clock_->advance(std::chrono::seconds(1)); }

  QUndoStack undo_;
};

// The pair for tests that need the plural wording, such as “2 books”.
const QSet<QString> two{QStringLiteral("emma"), QStringLiteral("persuasion")};

// Takes the same command through undo, redo and a second undo, to show that a replayed move can
// itself be undone.
TEST_F(Operations, TrashUndoRedoUndo) {
  AppModel& model = *model_;
  model.setSelection({QStringLiteral("emma"), QStringLiteral("persuasion"), QStringLiteral("sanditon")});
  model.moveToTrash(two, &undo_);
  EXPECT_TRUE(trashed(QStringLiteral("emma")) && trashed(QStringLiteral("persuasion")));
  // Three books were selected and two went to Trash, so the one left behind stays selected.
  EXPECT_EQ(model.selection(), QSet<QString>{QStringLiteral("sanditon")});
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Move 2 Books to Trash"));
  ASSERT_TRUE(model.notice());
  EXPECT_EQ(model.notice()->action, Notice::Action::undo);
  // The rows have changed by now; this waits for the model's list to agree before the undo.
  seeTrash(QStringLiteral("emma"), true);

  later();
  undo_.undo();
  EXPECT_FALSE(trashed(QStringLiteral("emma")) || trashed(QStringLiteral("persuasion")));
  EXPECT_EQ(noticeText(), QStringLiteral("Restored from Trash, exactly as it was."));
  EXPECT_EQ(model.selection(), two);  // selected again, so that Delete takes them again
  ASSERT_TRUE(undo_.canRedo());
  seeTrash(QStringLiteral("emma"), false);

  later();
  undo_.redo();
  EXPECT_TRUE(trashed(QStringLiteral("emma")) && trashed(QStringLiteral("persuasion")));
  seeTrash(QStringLiteral("emma"), true);
  later();
  undo_.undo();
  EXPECT_FALSE(trashed(QStringLiteral("emma")) || trashed(QStringLiteral("persuasion")));

  const QString moved = QStringLiteral(
      "2 books moved to Trash. They come off your readers at their next sync; originals and notes are kept.");
  // Four runs leave four rows: the redo journals the same text as the first move, and both undos
  // journal as well.
  EXPECT_EQ(journal(), (std::vector<QString>{moved, QStringLiteral("Put back 2 from Trash"), moved,
                                             QStringLiteral("Put back 2 from Trash")}));
  // An undo that finds its books changed raises an alert, so none here means that both found them
  // as expected.
  EXPECT_FALSE(model.problemAlert());
}

// Once Trash is emptied there is no book left to restore. The undo must say so, leave no redo
// behind and add no journal row, so the emptying remains the last entry.
TEST_F(Operations, UndoAfterEmptyingTrashChangesNothing) {
  AppModel& model = *model_;
  model.moveToTrash({QStringLiteral("emma")}, &undo_);
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Move to Trash"));
  seeTrash(QStringLiteral("emma"), true);
  model.emptyTrash();
  ASSERT_TRUE(settle([](const AppModel& m) { return !m.book(QStringLiteral("emma")); }));
  undo_.undo();
  EXPECT_EQ(model.problemAlert(), QStringLiteral("Those books have changed since; nothing was undone."));
  EXPECT_FALSE(undo_.canRedo());
  EXPECT_EQ(lastJournal(), QStringLiteral("Emptied Trash: 1 book"));
}

// Of the three ids, emma is in Trash already and nobody isn't in the catalog. Persuasion alone
// moves, and the texts use the singular.
TEST_F(Operations, MoveTakesOnlyBooksOutOfTrash) {
  AppModel& model = *model_;
  // Passing no undo stack keeps this preparation out of the count checked at the end.
  model.moveToTrash({QStringLiteral("emma")});
  seeTrash(QStringLiteral("emma"), true);
  model.moveToTrash({QStringLiteral("emma"), QStringLiteral("nobody"), QStringLiteral("persuasion")}, &undo_);
  EXPECT_EQ(lastJournal(), QStringLiteral("“Persuasion” moved to Trash. It comes off your readers at their next "
                                             "sync; its original and notes are kept."));
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Move to Trash"));
  // Counted before the call that should do nothing, so that a stray journal row would show.
  const auto rows = journal().size();
  model.moveToTrash({QStringLiteral("emma")}, &undo_);  // only a trashed book: nothing at all
  EXPECT_EQ(journal().size(), rows);
  EXPECT_EQ(undo_.count(), 1);
}

TEST_F(Operations, TakeOffAndPutOnReaders) {
  AppModel& model = *model_;
  // New books go onto readers.
  model.setOnReaders(two, false);
  EXPECT_EQ(lastJournal(), QStringLiteral("Took 2 books off readers"));
  EXPECT_EQ(noticeText(), QStringLiteral("2 books come off your readers at their next sync; they stay in your library."));
  // Puts sanditon in Trash, where the update's trashed_at condition skips it in the calls below.
  model.moveToTrash({QStringLiteral("sanditon")});
  later();
  // A trashed book and one already off are left alone.
  model.setOnReaders({QStringLiteral("emma"), QStringLiteral("sanditon")}, false, &undo_);
  // Emma is off already and sanditon is trashed, so changeOnReaders returns an empty list and no
  // command is pushed.
  EXPECT_EQ(undo_.count(), 0);
  // The same two ids, but now emma's flag really changes. With one id in the result, the texts
  // name the book instead of counting.
  model.setOnReaders({QStringLiteral("emma"), QStringLiteral("sanditon")}, true, &undo_);
  EXPECT_TRUE(onReaders(QStringLiteral("emma")));
  EXPECT_EQ(lastJournal(), QStringLiteral("Put “Emma” on readers"));
  EXPECT_EQ(noticeText(), QStringLiteral("“Emma” goes onto your readers at their next sync."));
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Put on Readers"));
  later();
  // Runs changeOnReaders on the stored list, here just emma, with the opposite flag; the notice
  // below comes from that run.
  undo_.undo();
  EXPECT_FALSE(onReaders(QStringLiteral("emma")));
  EXPECT_EQ(noticeText(), QStringLiteral("“Emma” comes off your readers at their next sync; it stays in your library."));
  undo_.redo();
  EXPECT_TRUE(onReaders(QStringLiteral("emma")));
  EXPECT_EQ(lastJournal(), QStringLiteral("Put “Emma” on readers"));
}

TEST_F(Operations, BookInformationAndItsUndo) {
  AppModel& model = *model_;
  // Outer spaces are dropped before comparing, so “  Emma  ” equals the stored title and no
  // command is pushed.
  model.editBookInfo(QStringLiteral("emma"), QStringLiteral("  Emma  "), QString(), &undo_);  // unchanged
  EXPECT_EQ(undo_.count(), 0);
  model.editBookInfo(QStringLiteral("emma"), QStringLiteral("Emma (Penguin)"), QStringLiteral("Jane Austen"), &undo_);
  EXPECT_EQ(lastJournal(), QStringLiteral("Renamed “Emma” to “Emma (Penguin)”"));
  EXPECT_EQ(noticeText(),
            QStringLiteral("“Emma (Penguin)” goes by its new name on your readers at their next sync."));
  const auto overrides = environment_->database().writer->read([](DatabaseConnection& c) {
    return c.fetchValue<QString>("SELECT overrides FROM book WHERE id = 'emma'");
  });
  // Compared as exact text, so the order of the keys counts. The x delimiter is needed because the
  // JSON contains a closing parenthesis followed by a quote, which would end a plain raw string
  // early.
  EXPECT_EQ(overrides, QStringLiteral(R"x({"authors":"Jane Austen","title":"Emma (Penguin)"})x"));
  undo_.undo();
  EXPECT_EQ(lastJournal(), QStringLiteral("Put back “Emma”"));
  // Joins the three columns with bars so that one comparison covers them all. In SQL a NULL in any
  // of them would make the whole result NULL.
  const auto title = [this] {
    return environment_->database().writer->read(
        [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT title || '|' || authors || '|' || overrides FROM book WHERE id = 'emma'"); });
  };
  // Title Emma, no authors and an empty overrides object: the undo removes the overrides and
  // doesn't merely put the old title back.
  EXPECT_EQ(title(), QStringLiteral("Emma||{}"));
  ASSERT_TRUE(undo_.canRedo());
  undo_.redo();
  EXPECT_EQ(title(), QStringLiteral(R"x(Emma (Penguin)|Jane Austen|{"authors":"Jane Austen","title":"Emma (Penguin)"})x"));
  EXPECT_EQ(lastJournal(), QStringLiteral("Renamed “Emma” to “Emma (Penguin)”"));
}

TEST_F(Operations, Collections) {
  AppModel& model = *model_;
  // The returned name is the trimmed one, without the spaces and the newline.
  EXPECT_EQ(model.createCollection(QStringLiteral("  Holiday \n"), two), QStringLiteral("Holiday"));
  EXPECT_EQ(model.notice(), std::nullopt);
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections() == std::vector<QString>{QStringLiteral("Holiday")}; }));
  // A name already taken returns nothing and, as the journal at the end shows, leaves no row.
  EXPECT_EQ(model.createCollection(QStringLiteral("Holiday"), {}), std::nullopt);
  model.addToCollection({QStringLiteral("emma"), QStringLiteral("sanditon")}, QStringLiteral("Holiday"));
  EXPECT_EQ(noticeText(), QStringLiteral("Added to “Holiday”."));
  // Shows the collection in the sidebar, so that the rename has to carry the selection along and
  // the deletion has to move it elsewhere.
  model.setSidebar(library::SidebarItem::ofCollection(QStringLiteral("Holiday")));
  model.renameCollection(QStringLiteral("Holiday"), QStringLiteral("Summer"));
  EXPECT_EQ(model.sidebar(), library::SidebarItem::ofCollection(QStringLiteral("Summer")));
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections() == std::vector<QString>{QStringLiteral("Summer")}; }));
  model.deleteCollection(QStringLiteral("Summer"), &undo_);
  // The selected collection is gone, so the sidebar falls back to the shelf of all books.
  EXPECT_EQ(model.sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_EQ(noticeText(), QStringLiteral("Deleted “Summer”. Its books are still in your library."));
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections().empty(); }));
  undo_.undo();
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections() == std::vector<QString>{QStringLiteral("Summer")}; }));
  ASSERT_TRUE(undo_.canRedo());
  undo_.redo();
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections().empty(); }));
  undo_.undo();
  ASSERT_TRUE(settle([](const AppModel& m) { return m.collections() == std::vector<QString>{QStringLiteral("Summer")}; }));
  // Deleting and redoing the deletion write a row each, while the two undos write none. “Added 2”
  // counts both ids passed in, although emma was also among the books given at creation.
  EXPECT_EQ(journal(), (std::vector<QString>{QStringLiteral("New collection “Holiday”"), QStringLiteral("Added 2 to “Holiday”"),
                                             QStringLiteral("Renamed “Holiday” to “Summer”"),
                                             QStringLiteral("Deleted “Summer”"), QStringLiteral("Deleted “Summer”")}));
}

// With the journal refusing writes, an operation must fail as a whole: no notice, no sidebar move
// and no undo command, just the alert.
TEST_F(Operations, FailedWritesAnnounceNothingAndOfferNoUndo) {
  AppModel& model = *model_;
  model.createCollection(QStringLiteral("Holiday"), {});
  ASSERT_TRUE(settle([](const AppModel& m) { return !m.collections().empty(); }));
  // The collection and the sidebar are set up while writes still work; the later checks need
  // something that a failed rename or delete could wrongly disturb.
  model.setSidebar(library::SidebarItem::ofCollection(QStringLiteral("Holiday")));
  failJournalWrites();
  EXPECT_EQ(model.createCollection(QStringLiteral("Winter"), two), std::nullopt);
  model.addToCollection(two, QStringLiteral("Holiday"));
  model.renameCollection(QStringLiteral("Holiday"), QStringLiteral("Summer"));
  model.deleteCollection(QStringLiteral("Holiday"), &undo_);
  model.moveToTrash(two, &undo_);
  model.setOnReaders(two, true, &undo_);
  EXPECT_EQ(model.notice(), std::nullopt);
  // Neither the rename to Summer nor the deletion may move the sidebar when its write failed.
  EXPECT_EQ(model.sidebar(), library::SidebarItem::ofCollection(QStringLiteral("Holiday")));
  EXPECT_EQ(undo_.count(), 0);
  // Asserted before the optional is dereferenced on the next line.
  ASSERT_TRUE(model.problemAlert());
  EXPECT_EQ(*model.problemAlert(), QStringLiteral("That change couldn’t be saved: the library’s catalog couldn’t be read or written"));
}

TEST_F(Operations, ApplyAppearanceAndUndo) {
  AppModel& model = *model_;
  const library::AppearanceSettings settings{3, library::AppearanceSettings::Margins::wide,
                                             library::AppearanceSettings::Footer::none};
  // The scope passed below is the book, so this target gets no row of its own.
  const AppearanceTarget model3{AppearanceTarget::Kind::model, QStringLiteral("x3")};
  EXPECT_EQ(model.applyAppearance(settings, QStringLiteral("emma"), model3, library::ApplyScope::book, &undo_),
            QStringLiteral("Applied to Emma."));
  // A reader the model doesn't know (one forgotten while its window was open): its scope falls
  // back to this book, and nothing is written for the gone reader or as the model's default.
  const AppearanceTarget stranger{AppearanceTarget::Kind::reader, QStringLiteral("r9")};
  EXPECT_EQ(model.applyAppearance(settings, QStringLiteral("emma"), stranger, library::ApplyScope::reader),
            QStringLiteral("Applied to Emma."));
  // The journal uses the book's id where the notice uses its title. Both applications are
  // journaled, although they end in the same appearance row.
  EXPECT_EQ(journal(), (std::vector<QString>{QStringLiteral("Appearance for emma"), QStringLiteral("Appearance for emma")}));
  auto rows = [&] {
    return environment_->database().writer->read([](DatabaseConnection& c) {
      return c.fetchValues<QString>("SELECT scope || ' ' || subject || ' ' || size || ' ' || margins || ' ' || footer "
                                    "FROM appearance ORDER BY subject");
    });
  };
  // The size given as 3 is stored as 21; margins and footer are stored as words.
  EXPECT_EQ(rows(), std::vector<QString>{QStringLiteral("book emma 21 wide none")});
  // The second application passed no undo stack, so this undoes the first. There was no row before
  // it, so none may remain.
  undo_.undo();
  EXPECT_TRUE(rows().empty());
  ASSERT_TRUE(undo_.canRedo());
  undo_.redo();
  EXPECT_EQ(rows(), std::vector<QString>{QStringLiteral("book emma 21 wide none")});
}

TEST_F(Operations, ExportKeepsNamesInsideTheFolder) {
  QTemporaryDir out;
  // Answers for the folder chooser with the temporary directory. It captures out by reference, so
  // out has to live as long as exports can ask.
  services_.hooks.chooseDestination = [&](const QString& prompt, const QString&) {
    EXPECT_EQ(prompt, QStringLiteral("Export"));
    return std::optional(out.path());
  };
  // SetUp started the model before the hook was set, so it is started again here.
  startModel();
  library::Book book;
  book.title = QStringLiteral("../../Emma");
  book.format = QStringLiteral("EPUB");
  // The path parts of the title are dropped and the format becomes a lowercase extension.
  EXPECT_EQ(AppModel::exportName(book), QStringLiteral("Emma.epub"));
  book.title = QStringLiteral("..");
  book.format = QString();
  // Nothing usable remains of “..”, so a fixed name steps in, and an empty format adds no
  // extension.
  EXPECT_EQ(AppModel::exportName(book), QStringLiteral("Book"));
  book.file = QStringLiteral("a/b.epub");
  // A stored file name takes precedence over the title. Its slash is removed, so the name can't
  // point into a subfolder.
  EXPECT_EQ(AppModel::exportName(book), QStringLiteral("ab.epub"));

  // Emma's original is stored; Persuasion's isn't. Names taken in the folder are numbered.
  const std::string text = "an original";
  const QString sha = QString::fromStdString(environment_->objects().put(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), library::ObjectStore::Kind::originals));
  // The suggested name is Emma.epub, chosen to collide with the files created below.
  addBook(environment_->database(), QStringLiteral("kept"), QStringLiteral("Kept"), 4, sha, QStringLiteral("Emma.epub"));
  ASSERT_TRUE(settle([](const AppModel& m) { return m.book(QStringLiteral("kept")).has_value(); }));
  // Opening for writing creates the empty files. With the plain name and number 2 taken, the
  // export has to use number 3.
  for (const char* taken : {"Emma.epub", "Emma 2.epub"}) QFile(out.filePath(QString::fromLatin1(taken))).open(QIODevice::WriteOnly);
  model_->exportOriginals({QStringLiteral("kept"), QStringLiteral("persuasion")});
  // Exports finish in the background; the notice and the alert are final once none is running.
  ASSERT_TRUE(settle([](const AppModel& m) { return m.exportsRunning().empty(); }));
  EXPECT_EQ(noticeText(), QStringLiteral("Exported 1; 1 couldn’t be copied."));
  // No window shows the notice: the book left out is told in an alert.
  EXPECT_EQ(model_->problemAlert(),
            QStringLiteral("Exported 1 of 2 originals. “Persuasion” wasn’t exported: its file isn’t on this computer."));
  // Cleared so that the next alert check can't pass on this one.
  model_->setProblemAlert(std::nullopt);
  QFile copy(out.filePath(QStringLiteral("Emma 3.epub")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("an original"));
  // The mask tests two bits and ignores the rest: the copy must be writable by its owner and
  // readable by others.
  EXPECT_EQ(copy.permissions() & (QFile::WriteOwner | QFile::ReadOther), QFile::WriteOwner | QFile::ReadOther);
  // The export found Persuasion's original gone, and so does Show in Files Sanditon's: the library
  // counts them missing from now on.
  model_->showOriginalInFiles(QStringLiteral("sanditon"));
  EXPECT_EQ(model_->problemAlert(), QStringLiteral("The original file isn’t on this computer."));
  // Kept has its original in the store, so it must not appear among the missing.
  EXPECT_EQ(environment_->database().writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>(
        "SELECT b.id FROM book b JOIN original o ON o.sha256 = b.current_source WHERE o.missing_at IS NOT NULL "
        "ORDER BY b.id");
  }),
            (std::vector<QString>{"persuasion", "sanditon"}));

  // A whole export is told by its notice alone.
  model_->setProblemAlert(std::nullopt);
  model_->exportOriginals({QStringLiteral("kept")});
  ASSERT_TRUE(settle([](const AppModel& m) { return m.exportsRunning().empty(); }));
  EXPECT_EQ(noticeText(), QStringLiteral("Exported 1 original."));
  EXPECT_EQ(model_->problemAlert(), std::nullopt);
  // Number 3 was taken by the first export, so the same book now gets number 4.
  EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("Emma 4.epub"))));
}

}  // namespace
}  // namespace vesk::shell::test
