#include "vesk/settings/restore_sheet.h"

#include "vesk/backup/not_back_text.h"

#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/settings_test_library.h"
#include "vesk/shell/prototype_library.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::settings {
void PrintTo(const RestoreTile& tile, std::ostream* out) { *out << tile.count << " " << tile.label.toStdString(); }
}  // namespace vesk::settings

namespace vesk::settings::test {
namespace {

using namespace std::chrono_literals;
using Step = AppModel::RestoreStep;
using How = AppModel::RestoreHow;

TEST(RestoreTexts, TilesButtonAndResult) {
  backup::RestoreService::Preview p;
  p.booksToBringBack = 1;
  p.alreadyHere = 2;
  p.savedToAdd = 3;
  p.booksOnlyHere = 5;
  using T = std::vector<RestoreTile>;
  EXPECT_EQ(restoreTiles(p, How::merge),
            (T{{1, "book to bring back"}, {2, "already here"}, {3, "saved items to add"}, {0, "removals"}}));
  EXPECT_EQ(restoreTiles(p, How::replace).back(), (RestoreTile{5, "books not in the backup, removed"}));
  EXPECT_EQ(restoreTiles(std::nullopt, How::merge),
            (T{{4, "books to bring back"}, {12, "already here"}, {1, "note with two versions, both kept"}, {0, "removals"}}));
  EXPECT_EQ(restoreTiles(std::nullopt, How::replace).back().count, 0);
  EXPECT_EQ(restoreConfirmTitle(p, How::merge), "Merge 1 Book");
  EXPECT_EQ(restoreConfirmTitle(std::nullopt, How::merge), "Merge 4 Books");
  EXPECT_EQ(restoreConfirmTitle(p, How::replace), "Replace Library");
  // Each sentence says only what happened.
  EXPECT_EQ(restoredText(1, {}, How::merge), "1 book is back, with its notes and collections.");
  EXPECT_EQ(restoredText(0, {}, How::merge),
            "Nothing was brought back: this library already had every book and file in this backup.");
  EXPECT_EQ(restoredText(0, {"One"}, How::merge), "The original of “One” is back, whole.");
  EXPECT_EQ(restoredText(2, {"One", "Two"}, How::merge),
            "2 books are back, with their notes and collections. The originals of “One” and “Two” are back, whole.");
  EXPECT_EQ(restoredText(2, {}, How::replace),
            "2 books are back, with their notes and collections. The library before this change is kept under Earlier "
            "Versions.");
  EXPECT_EQ(restoredText(0, {}, How::replace),
            "No book was brought back: this library already had every book in this backup. The library before this "
            "change is kept under Earlier Versions.");
  // What a replace removed is said; a merge removes nothing.
  const std::tuple<int, How, qint64, const char*> removals[] = {
      {2, How::replace, 1,
       "2 books are back, with their notes and collections. 1 book that wasn’t in the backup was removed. The library "
       "before this change is kept under Earlier Versions."},
      {0, How::replace, 3,
       "No book was brought back: this library already had every book in this backup. 3 books that weren’t in the "
       "backup were removed. The library before this change is kept under Earlier Versions."},
      {1, How::merge, 3, "1 book is back, with its notes and collections."},
  };
  for (const auto& [books, how, removed, text] : removals)
    EXPECT_EQ(restoredText(books, {}, how, {}, removed), text) << text;
}

// The sentence of the books here whose original comes back agrees with their number.
TEST(RestoreTexts, WhatComesBackWholeIsCountedInOneOrMany) {
  struct Case {
    std::vector<QString> damaged, missing;
    const char* text;
  };
  const Case cases[] = {
      {{"Emma"}, {}, "The original of 1 book comes back whole: “Emma” doesn’t match its fingerprint here."},
      {{}, {"Emma", "Persuasion"},
       "The originals of 2 books come back whole: “Emma” and “Persuasion” are missing here."},
      {{"Emma", "Sanditon"}, {"A", "B", "C"},
       "The originals of 5 books come back whole: “Emma” and “Sanditon” don’t match their fingerprints here; "
       "“A”, “B” and “C” are missing here."},
  };
  for (const Case& c : cases) {
    backup::RestoreService::Preview p;
    p.damagedHere = c.damaged;
    p.missingHere = c.missing;
    EXPECT_EQ(restoreMendsText(p), QString::fromUtf8(c.text));
  }
}

// A book here whose original comes back is counted as coming back, and each way of restoring
// says it mends it; a backup that lost a file names it, by title, where it tells what comes back
// and why it can't replace the library.
TEST(RestoreTexts, WhatComesBackAndWhatCant) {
  backup::RestoreService::Preview p;
  p.books = 3;
  p.alreadyHere = 3;
  p.filesToBringBack = 1;
  p.damagedHere = {"Emma"};
  using T = std::vector<RestoreTile>;
  EXPECT_EQ(restoreTiles(p, How::merge),
            (T{{1, "book to bring back"}, {2, "already here"}, {0, "saved items to add"}, {0, "removals"}}));
  const QString mends = "The original of 1 book comes back whole: “Emma” doesn’t match its fingerprint here.";
  EXPECT_EQ(restoreMergeText(p), mends);
  EXPECT_EQ(restoreReplaceText(p), mends + " The current library is kept as an earlier version you can return to.");
  EXPECT_EQ(restoreConfirmTitle(p, How::merge), "Bring Back 1 File");

  p.damage.missing = {"objects/originals/aa"};
  p.damage.changed = {"objects/originals/bb", "objects/packs/cc"};
  p.notBack = {{"Persuasion", true}, {"Sanditon", false}};
  p.otherFilesNotBack = 1;
  EXPECT_EQ(restoreMergeText(p), mends);
  EXPECT_EQ(restoreReplaceText(p),
            "This backup can’t replace the library: the copy of “Persuasion” in it is missing; the copy of “Sanditon” in "
            "it doesn’t match its fingerprint; 1 other file in it is missing or damaged. A merge brings back what it "
            "holds whole.");
  EXPECT_EQ(backup::notBackSentence(p.notBack, p.otherFilesNotBack),
            "“Persuasion” can’t come back: its copy in this backup is missing; “Sanditon” can’t come back: its copy in "
            "this backup doesn’t match its fingerprint; 1 other file of this backup is missing or damaged and stays "
            "behind.");
  p.damagedHere.clear();
  p.filesToBringBack = 0;
  EXPECT_EQ(restoreMergeText(p),
            "Nothing else to bring back: this library already has every book and file this backup holds whole.");
  EXPECT_EQ(restoredText(0, {}, How::merge, "“Persuasion” can’t come back: its copy in this backup is missing."),
            "Nothing else was brought back. “Persuasion” can’t come back: its copy in this backup is missing.");
  EXPECT_EQ(restoredText(0, {"Emma"}, How::merge, "“Persuasion” can’t come back: its copy in this backup is missing."),
            "The original of “Emma” is back, whole. “Persuasion” can’t come back: its copy in this backup is missing.");
}

// A book whose file the backup never held comes back with its notes: the review names it before
// the merge, and the result after, with what can still bring its file back.
TEST(RestoreTexts, BooksThatComeBackWithoutTheirFile) {
  const std::tuple<std::vector<QString>, bool, const char*> cases[] = {
      {{"Emma"}, false, "“Emma” comes back with its notes but without its file: this backup doesn’t hold it."},
      {{"Emma", "Persuasion"}, false,
       "“Emma” and “Persuasion” come back with their notes but without their files: this backup doesn’t hold them."},
      {{"Emma"}, true,
       "“Emma” is back with its notes but without its file: add the file again, or merge a backup that holds it."},
      {{"Emma", "Persuasion"}, true,
       "“Emma” and “Persuasion” are back with their notes but without their files: add the files again, or merge a "
       "backup that holds them."},
      {{}, true, ""},
  };
  for (const auto& [titles, done, text] : cases) EXPECT_EQ(backup::withoutFileSentence(titles, done), text) << text;
  EXPECT_EQ(restoredText(2, {}, How::merge, {}, 0, {"Emma"}),
            "2 books are back, with their notes and collections. “Emma” is back with its notes but without its file: "
            "add the file again, or merge a backup that holds it.");
}

class RestoreSheetTest : public SettingsLibrary {
 protected:
  RestoreSheet& sheet() {
    if (!sheet_) {
      sheet_ = std::make_unique<RestoreSheet>(*model_);
      sheet_->show();
    }
    return *sheet_;
  }
  void TearDown() override {
    sheet_.reset();
    SettingsLibrary::TearDown();
  }
  QString stepLabel() {
    for (QWidget* w : sheet().findChildren<QWidget*>())
      if (w->accessibleName().startsWith("Step ")) return w->accessibleName();
    return {};
  }
  std::unique_ptr<RestoreSheet> sheet_;
};

TEST_F(RestoreSheetTest, PrototypeWalksThroughTheSampleSteps) {
  openPrototype();
  EXPECT_EQ(sheet().stepNumber(), 1);  // no step yet shows the first
  EXPECT_EQ(stepLabel(), "Step 1 of 4");
  EXPECT_EQ(sheet().title(), "Restore or Merge a Backup");
  model_->setRestoreStep(Step::choose);
  QTest::keyClick(&sheet(), Qt::Key_Return);  // Choose a Backup…
  EXPECT_EQ(model_->restoreStep(), Step::check);
  EXPECT_EQ(stepLabel(), "Step 2 of 4");
  EXPECT_EQ(sheet().title(), "Checking “vesk backups / 2026-09-30”");
  ASSERT_TRUE(until([&] {
    clock_->advance(140ms);
    return model_->restoreStep() == Step::review;
  }));
  EXPECT_EQ(sheet().tiles(), restoreTiles(std::nullopt, How::merge));
  EXPECT_TRUE(sheet().texts().contains("From 30 Sep, made on this computer. Every file matched."));
  ASSERT_NE(sheet().button("Merge 4 Books"), nullptr);
  sheet().replaceOption()->click();
  EXPECT_EQ(model_->restoreHow(), How::replace);
  EXPECT_EQ(sheet().tiles().back().label, "books not in the backup, removed");
  ASSERT_NE(sheet().button("Replace Library"), nullptr);
  sheet().mergeOption()->click();
  QTest::keyClick(&sheet(), Qt::Key_Return);
  EXPECT_EQ(model_->restoreStep(), Step::done);
  EXPECT_EQ(sheet().title(), "Merged into Your Library");
  EXPECT_TRUE(sheet().texts().contains(
      "4 books are back, with their notes and places. The library before this change is kept under Earlier Versions."));
  model_->setSidebar(library::SidebarItem::trash());
  QTest::keyClick(&sheet(), Qt::Key_Return);  // Show the Library
  EXPECT_EQ(model_->restoreStep(), std::nullopt);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_EQ(model_->restoreHow(), How::merge);
}

// A review ended with Replace chosen, without changes or by replacing: the next backup checked
// is reviewed from Merge again, the choice that removes nothing, and Return merges.
TEST_F(RestoreSheetTest, EachReviewBeginsAtMerge) {
  struct Case {
    const char* what;
    const char* end;  // the button that ends the first review
  };
  const Case cases[] = {{"closed without changes", "Close Without Changes"}, {"replaced", "Replace Library"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openPrototype();
    const auto review = [&] {
      model_->setRestoreStep(Step::choose);
      sheet().button("Choose a Backup…")->click();
      ASSERT_TRUE(until([&] {
        clock_->advance(140ms);
        return model_->restoreStep() == Step::review;
      }));
    };
    review();
    if (HasFatalFailure()) return;
    sheet().replaceOption()->click();
    ASSERT_EQ(model_->restoreHow(), How::replace);
    ASSERT_NE(sheet().button(c.end), nullptr);
    sheet().button(c.end)->click();
    if (model_->restoreStep() == Step::done) sheet().button("Show the Library")->click();
    ASSERT_EQ(model_->restoreStep(), std::nullopt);

    review();
    if (HasFatalFailure()) return;
    EXPECT_EQ(model_->restoreHow(), How::merge);
    EXPECT_TRUE(sheet().mergeOption()->isChecked());
    QPushButton* merge = sheet().button("Merge 4 Books");
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(merge->isDefault());
    EXPECT_EQ(sheet().button("Replace Library"), nullptr);
    sheet_.reset();
    model_->closeRestore();
  }
}

TEST_F(RestoreSheetTest, ABackupIsCheckedReviewedAndMerged) {
  // A backup of another library with books of its own, merged into a first-run one.
  shell::PrototypeLibrary other(library::Scenario::everyday, clock_->now());
  QTemporaryDir destination;
  {
    AppDatabase source = AppDatabase::open(other.location().root);
    backup::FolderBackup writer(source, library::ObjectStore(other.location().root.toStdString()), *clock_);
    writer.make(backup::FolderBackup::Scope::complete, destination.path());
  }
  openLibrary();
  model_->setScenario(library::Scenario::firstRun);

  // Opened from the pane; the destination stands for its newest complete backup.
  LibraryBackupsPane pane(context());
  pane.show();
  pane.restoreButton()->click();
  ASSERT_TRUE(until([&] { return pane.window()->findChild<RestoreSheet*>() != nullptr; }));
  RestoreSheet* shown = pane.window()->findChild<RestoreSheet*>();
  EXPECT_TRUE(shown->isModal());
  directories = {destination.path()};
  // The check may end before click() returns: the step shown is judged as the check starts.
  std::optional<int> stepWhileChecking;
  QObject::connect(model_.get(), &shell::AppModel::restoreStepChanged, shown, [&] {
    if (model_->restoreStep() == Step::check) stepWhileChecking = shown->stepNumber();
  });
  shown->button("Choose a Backup…")->click();
  EXPECT_EQ(prompts.last(), "Check This Backup");
  EXPECT_EQ(stepWhileChecking, 2);
  model_->setRestorePercent(42);
  if (model_->restoreStep() == Step::check) {
    EXPECT_EQ(shown->progress()->value(), 42);
    EXPECT_EQ(shown->progress()->format(), "42%");
  }
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::review; }));
  ASSERT_TRUE(model_->restorePreview());
  const auto preview = *model_->restorePreview();
  EXPECT_GT(preview.booksToBringBack, 0);
  EXPECT_EQ(shown->tiles(), restoreTiles(preview, How::merge));
  const QString merge = QStringLiteral("Merge %1 Books").arg(preview.booksToBringBack);
  ASSERT_NE(shown->button(merge), nullptr);
  shown->replaceOption()->click();
  EXPECT_EQ(shown->tiles().back(), (RestoreTile{preview.booksOnlyHere, "books not in the backup, removed"}));
  EXPECT_NE(shown->button("Replace Library"), nullptr);
  shown->mergeOption()->click();
  shown->button(merge)->click();
  // While the merge runs it shows, and neither a button nor Escape leaves it half done.
  ASSERT_TRUE(model_->restoreApplying());
  EXPECT_EQ(shown->button("Close Without Changes"), nullptr);
  ASSERT_NE(shown->progress(), nullptr);
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(model_->restoreStep(), Step::review);
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::done; }));
  EXPECT_EQ(model_->restoredBooks(), preview.booksToBringBack);
  EXPECT_TRUE(shown->texts().contains(restoredText(model_->restoredBooks(), model_->restoredFiles(), How::merge)));
  EXPECT_EQ(model_->scenario(), library::Scenario::everyday);
  EXPECT_FALSE(opened.contains("library"));
  shown->button("Show the Library")->click();
  // The Library window comes over Settings, where the sheet was.
  EXPECT_EQ(opened, QStringList{"library"});
  EXPECT_EQ(model_->restoreStep(), std::nullopt);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofShelf(library::Shelf::all));
  ASSERT_TRUE(until([&] { return pane.window()->findChild<RestoreSheet*>() == nullptr || !shown->isVisible(); }));
}

// A merge is offered for what it brings back: nothing, when the library holds all the backup
// does; only the files it puts back, when the library lost an original since.
TEST_F(RestoreSheetTest, AMergeOffersWhatTheBackupBringsBack) {
  struct Case {
    const char* name;
    bool loseAnOriginal;
    QString confirm;  // empty: no merge offered
  };
  const Case cases[] = {
      {"a backup of this library as it is", false, ""},
      {"an original lost since the backup", true, "Bring Back 1 File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data;  // a library of its own
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    openLibrary();
    const QString sha = storeBook("b1", "One", "first book");
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 1; }));
    QTemporaryDir destination;
    const QString folder = backUpInto(destination.path()).snapshot.url;
    if (c.loseAnOriginal) {
      ASSERT_TRUE(QFile::remove(originalFile(sha)));
    }
    model_->checkBackup(folder);
    ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::review; }));
    EXPECT_EQ(model_->restorePreview()->booksToBringBack, 0);
    QPushButton* close = sheet().button("Close Without Changes");
    ASSERT_NE(close, nullptr);
    QStringList offered;
    for (QPushButton* b : sheet().findChildren<QPushButton*>())
      if (b != close) offered << b->text();
    const bool nothing = c.confirm.isEmpty();
    EXPECT_EQ(offered, nothing ? QStringList{} : QStringList{buttonText(c.confirm)});
    EXPECT_EQ(close->isDefault(), nothing);
    EXPECT_EQ(sheet().texts().contains(
                  "Nothing to bring back: this library already has every book and file in this backup."),
              nothing);
    if (!nothing) {
      sheet().button(c.confirm)->click();
      ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::done; }));
      EXPECT_TRUE(QFile::exists(originalFile(sha)));
    } else {
      // Replacing stays on offer.
      sheet().replaceOption()->click();
      EXPECT_NE(sheet().button("Replace Library"), nullptr);
      model_->setRestoreHow(How::merge);
    }
    sheet_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// A replace removes the books of this library the backup doesn't hold, and its done page says so.
TEST_F(RestoreSheetTest, AReplaceSaysWhatItRemoved) {
  openLibrary();
  storeBook("b1", "One", "first book");
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 1; }));
  QTemporaryDir destination;
  const QString folder = backUpInto(destination.path()).snapshot.url;
  storeBook("b2", "Two", "second book");
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  model_->checkBackup(folder);
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::review; }));
  sheet().replaceOption()->click();
  EXPECT_EQ(sheet().tiles().back(), (RestoreTile{1, "book not in the backup, removed"}));
  sheet().button("Replace Library")->click();
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::done; }));
  EXPECT_TRUE(until([&] { return model_->libraryBooks().size() == 1; }));
  EXPECT_TRUE(sheet().texts().contains(
      "No book was brought back: this library already had every book in this backup. 1 book that wasn’t in the backup "
      "was removed. The library before this change is kept under Earlier Versions."))
      << sheet().texts().join(" | ").toStdString();
}

// Ctrl+Q with the keys in the sheet quits, as in the window under it, whose own shortcuts don't
// reach past the sheet; from then on the sheet says that vesk quits, and offers nothing else.
TEST_F(RestoreSheetTest, QuitAnswersInTheSheetWhichThenSaysSo) {
  openPrototype();
  QWidget host;
  auto* quit = new QAction(QStringLiteral("Quit vesk"), model_.get());  // the application's
  quit->setObjectName(QStringLiteral("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // the test platform binds no key to Quit
  host.addAction(quit);
  int asked = 0;
  QObject::connect(quit, &QAction::triggered, [&] {
    ++asked;
    model_->setQuitting(true);
  });
  host.show();
  model_->setRestoreStep(Step::review);
  RestoreSheet shown(*model_, &host);
  shown.show();
  shown.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
  ASSERT_NE(shown.button("Close Without Changes"), nullptr);
  QTest::keyClick(&shown, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(shown.button("Quitting…"), nullptr);
  EXPECT_EQ(shown.button("Close Without Changes"), nullptr);
  EXPECT_FALSE(shown.mergeOption()->isEnabled());
}

// Emma's original is gone here; Persuasion's copy is gone from the backup, while Persuasion is here
// whole. The review says what comes back, tells why the backup can't replace the library, offers
// the merge only, and the merge brings Emma back without naming Persuasion, which needs nothing.
TEST_F(RestoreSheetTest, ABackupThatLostABooksFileIsReviewedForAMergeOnly) {
  openLibrary();
  const QString emma = storeBook("e", "Emma", "# Emma\n\nA novel.");
  const QString persuasion = storeBook("p", "Persuasion", "# Persuasion\n\nAnother.");
  QTemporaryDir destination;
  const auto made = backUpInto(destination.path());
  const auto emmaFile = model_->environment()->objects().url(library::ObjectStore::Kind::originals, emma.toStdString());
  std::filesystem::remove(emmaFile);
  QFile::remove(made.snapshot.url + "/objects/originals/" + persuasion);

  model_->setRestoreStep(Step::choose);
  directories = {made.snapshot.url};
  sheet().button("Choose a Backup…")->click();
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::review || model_->restoreProblem(); }));
  ASSERT_FALSE(model_->restoreProblem()) << model_->restoreProblem()->toStdString();
  EXPECT_EQ(sheet().title(), "Part of This Backup Can Be Brought Back");
  const QStringList texts = sheet().texts();
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("can’t come back"); }))
      << texts.join("\n").toStdString();
  EXPECT_TRUE(texts.contains("This backup can’t replace the library: the copy of “Persuasion” in it is missing. A merge "
                             "brings back what it holds whole."))
      << texts.join("\n").toStdString();
  EXPECT_TRUE(texts.contains("The original of 1 book comes back whole: “Emma” is missing here.")) << texts.join("\n").toStdString();
  EXPECT_EQ(sheet().tiles().front(), (RestoreTile{1, "book to bring back"}));
  EXPECT_FALSE(sheet().replaceOption()->isEnabled());
  EXPECT_TRUE(sheet().mergeOption()->isChecked());
  if (const QByteArray dir = qgetenv("VESK_SCREENSHOTS"); !dir.isEmpty())
    sheet().grab().save(QString::fromLocal8Bit(dir) + "/restore-sheet-partial-backup.png");
  ASSERT_NE(sheet().button("Bring Back 1 File"), nullptr);
  sheet().button("Bring Back 1 File")->click();
  ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::done || model_->restoreProblem(); }));
  EXPECT_TRUE(sheet().texts().contains("The original of “Emma” is back, whole."))
      << sheet().texts().join("\n").toStdString();
  EXPECT_TRUE(std::filesystem::exists(emmaFile));
}

// Backups A and B hold "Emma" and "Persuasion"; Emma's file is gone or changed here and B's copy
// of it is gone. Reviewed, B gives back nothing: Emma can't come back and isn't here whole, so
// only Persuasion is already here, and the title says that nothing can be brought back.
TEST_F(RestoreSheetTest, ABookThatCantComeBackIsNotCountedAsHere) {
  struct Case {
    const char* name;
    std::function<void(const QString& file)> harm;
  };
  const Case cases[] = {
      {"its file gone here", [](const QString& file) { QFile::remove(file); }},
      {"its file changed here",
       [](const QString& file) {
         QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
         QFile changed(file);
         ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
         changed.write("*");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data;  // a library of its own
    qputenv("XDG_DATA_HOME", data.filePath("data").toUtf8());
    openLibrary();
    const QString emma = storeBook("e", "Emma", "# Emma\n\nA novel.");
    storeBook("p", "Persuasion", "# Persuasion\n\nAnother.");
    QTemporaryDir destination;
    backUpInto(destination.path());
    c.harm(originalFile(emma));
    clock_->advance(1h);
    const QString backupB = backUpInto(destination.path()).snapshot.url;
    ASSERT_TRUE(QFile::remove(backupB + "/objects/originals/" + emma));

    model_->checkBackup(backupB);
    ASSERT_TRUE(until([&] { return model_->restoreStep() == Step::review || model_->restoreProblem(); }));
    ASSERT_FALSE(model_->restoreProblem()) << model_->restoreProblem()->toStdString();
    EXPECT_EQ(sheet().title(), "Nothing in This Backup Can Be Brought Back");
    EXPECT_TRUE(sheet().texts().contains(QString("From ") +
                                         library::dateTimeText(model_->restorePreview()->created, library::Calendar::current()) +
                                         ", a backup of this library. “Emma” can’t come back: its copy in this backup is missing."))
        << sheet().texts().join("\n").toStdString();
    const std::vector<RestoreTile> tiles = sheet().tiles();
    ASSERT_GE(tiles.size(), 2u);
    EXPECT_EQ(tiles[0], (RestoreTile{0, "books to bring back"}));
    EXPECT_EQ(tiles[1], (RestoreTile{1, "already here"}));
    sheet_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

TEST_F(RestoreSheetTest, ATamperedBackupChangesNothingAndEscapeCloses) {
  openLibrary();
  storeBook("b1", "One", "first book");
  QTemporaryDir destination;
  const auto made = backUpInto(destination.path());
  // Alter the backup's catalog: without it nothing of the backup can be used.
  const QString victim = made.snapshot.url + "/library.sqlite";
  QFile file(victim);
  file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("tampered");
  file.close();

  model_->setRestoreStep(Step::choose);
  directories = {made.snapshot.url};
  sheet().button("Choose a Backup…")->click();
  ASSERT_TRUE(until([&] { return model_->restoreProblem().has_value(); }));
  EXPECT_EQ(model_->restoreStep(), Step::check);
  bool said = false;
  for (const QString& text : sheet().texts()) said |= text.endsWith(" Nothing was changed.");
  EXPECT_TRUE(said) << sheet().texts().join("\n").toStdString();
  // The check has ended: no bar, nothing to stop.
  EXPECT_EQ(sheet().progress(), nullptr);
  EXPECT_EQ(sheet().button("Stop Checking"), nullptr);
  sheet().button("Close")->click();
  EXPECT_EQ(model_->restoreStep(), std::nullopt);

  // Dismissed by Escape, a sheet presented by the pane ends the restore.
  LibraryBackupsPane pane(context());
  pane.show();
  model_->setRestoreStep(Step::choose);
  ASSERT_TRUE(until([&] { return pane.window()->findChild<RestoreSheet*>() != nullptr; }));
  RestoreSheet* shown = pane.window()->findChild<RestoreSheet*>();
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_EQ(model_->restoreStep(), std::nullopt);
  // And the next opening starts at the first step again.
  model_->setRestoreStep(Step::choose);
  ASSERT_TRUE(until([&] {
    const auto sheets = pane.window()->findChildren<RestoreSheet*>();
    return std::any_of(sheets.begin(), sheets.end(), [](RestoreSheet* s) { return s->isVisible(); });
  }));
}

}  // namespace
}  // namespace vesk::settings::test
