// An original whose bytes changed on the library's own disk: found, named, kept across a restart,
// left out of a backup that still finishes, and mended by a merge, an import and a replace.

#include "vesk/library/book_attention.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/settings/settings_test_library.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using How = shell::AppModel::RestoreHow;
using S = ProtectionState;

enum class Harm { changeByte, truncate };
enum class Mend { merge, import, replace };

struct Case {
  const char* name;
  bool newBook;       // "Three", added after the first backup and damaged: no backup holds it
  Harm harm;
  bool mendedBehind;  // a whole copy put back behind the library's back, then checked again
  QString check;      // what Check Every File Now says
  ProtectionCell here, inBackup;  // the table's row of originals
  std::optional<QString> reason;  // the damaged book's row
  std::optional<QString> leftOut;  // what the next backup says it couldn't hold
  QString review;  // what the restore sheet's review says it mends
  QString merged, imported, replaced;
};

const QByteArray wholeBytes[] = {"# One\n\nThe first book, whole.\n", "# Two\n\nThe second book, whole.\n",
                                 "# Three\n\nThe third book, whole.\n"};
const QString kept = " The library before this change is kept under Earlier Versions.";

class DamagedOriginal : public BackupsPaneLibrary {
 protected:
  std::optional<QString> reason(const QString& id) {
    const library::Book* book = model_->findBook(id);
    return book ? library::attentionReason(*book) : std::optional<QString>(QStringLiteral("no book"));
  }
  void harm(const QString& sha, Harm how) {
    QFile file(originalFile(sha));
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (how == Harm::truncate) {
      ASSERT_TRUE(file.resize(file.size() / 2));
    } else {
      QByteArray bytes = file.readAll();
      bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
      file.seek(0);
      file.write(bytes);
    }
  }
  void putBack(const QString& sha, const QByteArray& bytes) { writeFile(originalFile(sha), bytes); }
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  bool whole(const QString& sha, const QByteArray& bytes) {
    QFile file(originalFile(sha));
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
  }
  void checkEveryFile() {
    model_->checkEveryFile();
    ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
  }
  void backUpNow() {
    const auto before = model_->backupSnapshots().size();
    model_->backUp(shell::AppModel::BackupScope::complete);
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() > before; }))
        << model_->lastBackupError().value_or(QString()).toStdString();
  }
  // The restore's review sentence and its result, from the newest complete backup.
  std::pair<QString, QString> restore(How how) {
    model_->checkBackup(model_->backupSnapshots().front().url);
    [&] { ASSERT_TRUE(until([&] { return model_->restoreStep() == shell::AppModel::RestoreStep::review; })); }();
    const QString review = restoreMendsText(model_->restorePreview());
    model_->setRestoreHow(how);
    model_->restore();
    [&] {
      ASSERT_TRUE(until([&] { return model_->restoreStep() == shell::AppModel::RestoreStep::done; }))
          << model_->restoreProblem().value_or(QString()).toStdString();
    }();
    const QString done = restoredText(model_->restoredBooks(), model_->restoredFiles(), how);
    model_->closeRestore();
    return {review, done};
  }
  // vesk quits and opens again on the same library; `meanwhile` happens while it is closed.
  void restart(const std::function<void()>& meanwhile = {}) {
    const QString root = model_->environment()->location().root;
    {
      std::shared_ptr<shell::AppEnvironment> closing = model_->environment();
      pane_.reset();
      model_.reset();
      ASSERT_TRUE(until([&] { return closing.use_count() == 1; }));
    }
    if (meanwhile) meanwhile();
    model_ = std::make_unique<shell::AppModel>(
        shell::LaunchResult(std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::library,
                                                                    library::LibraryLocation{root}, nullptr, clock_,
                                                                    shell::AppEnvironment::Options{.watchSystem = false})),
        services());
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  }
  // Exports the books `ids` into a folder of their own: answers the alert, and whether the file
  // written of `id` holds `bytes`.
  std::pair<std::optional<QString>, bool> exportOf(const QSet<QString>& ids, const QString& id, const QByteArray& bytes) {
    QTemporaryDir out;
    destinations = {out.path()};
    model_->setProblemAlert(std::nullopt);
    model_->exportOriginals(ids);
    EXPECT_TRUE(until([&] { return model_->exportsRunning().empty(); }));
    QFile written(out.filePath(id + ".md"));
    const bool holds = written.open(QIODevice::ReadOnly) && written.readAll() == bytes;
    return {model_->problemAlert(), holds};
  }
  QString import(const QString& name, const QByteArray& bytes) {
    QTemporaryDir folder;
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    model_->importFiles({std::filesystem::path(file.fileName().toStdString())});
    EXPECT_TRUE(until([&] { return !model_->importing() && model_->importSummaryShown(); }));
    const QString said = model_->importSummaryText();
    model_->setImportSummaryShown(false);
    return said;
  }
};

TEST_F(DamagedOriginal, IsNamedKeptLeftOutOfABackupAndMended) {
  const QString heldRemedy = ": restore it from the backup of 1 Mar 2026";
  const Case cases[] = {
      {"damaged new book", true, Harm::changeByte, false,
       "1 original doesn’t match its fingerprint: “Three”. No backup holds it: add its file again. "
       "The latest snapshot is whole.",
       {S::warning, "1 doesn’t match its fingerprint (“Three”): add its file again"},
       {S::warning, "1 lost: in no backup"},
       "Original file damaged",
       "The backup finished without the original of 1 book whose file here doesn’t match its fingerprint: “Three”. "
       "Add its file again.",
       "",
       "Nothing was brought back: this library already had every book and file in this backup.",
       "Original put back 1.",
       "No book was brought back: this library already had every book in this backup." + kept},
      {"damaged held book", false, Harm::changeByte, false,
       "1 original doesn’t match its fingerprint: “Two”. Restore it from the backup of 1 Mar 2026. The latest snapshot is "
       "whole.",
       {S::warning, "1 doesn’t match its fingerprint (“Two”)" + heldRemedy},
       {S::ok, "Included"},
       "Original file damaged",
       std::nullopt,
       "The original of 1 book comes back whole: “Two” doesn’t match its fingerprint here.",
       "The original of “Two” is back, whole.",
       "Original put back 1.",
       "The original of “Two” is back, whole." + kept},
      {"damaged and then mended", false, Harm::changeByte, true,
       "All 2 originals match their fingerprints, and the latest snapshot is whole.",
       {S::ok, "All match their fingerprints"},
       {S::ok, "Included"},
       std::nullopt,
       std::nullopt,
       "",
       "Nothing was brought back: this library already had every book and file in this backup.",
       "Already here 1.",
       "No book was brought back: this library already had every book in this backup." + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openLibrary();  // a library of its own
    std::vector<QString> shas = {storeBook("b1", "One", wholeBytes[0]), storeBook("b2", "Two", wholeBytes[1])};
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    QTemporaryDir destination;
    destinations = {destination.path()};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
    if (c.newBook) {
      shas.push_back(storeBook("b3", "Three", wholeBytes[2]));
      ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 3; }));
    }
    const int k = c.newBook ? 2 : 1;
    const QString id = QStringLiteral("b%1").arg(k + 1);
    const QString sha = shas[std::size_t(k)];
    const QString name = QStringLiteral("book%1.md").arg(k + 1);

    harm(sha, c.harm);
    checkEveryFile();
    if (c.mendedBehind) {
      ASSERT_TRUE(until([&] { return reason(id) == "Original file damaged"; }));
      putBack(sha, wholeBytes[k]);
      checkEveryFile();
    }
    EXPECT_EQ(model_->backupStatusMessage(), c.check);
    const auto tableSays = [&] {
      return cell(0).state == c.here.state && cell(0).text.startsWith(c.here.text) && cell(1) == c.inBackup &&
             reason(id) == c.reason;
    };
    EXPECT_TRUE(until(tableSays)) << cell(0).text.toStdString() << " | " << cell(1).text.toStdString() << " | "
                                  << reason(id).value_or("none").toStdString();
    EXPECT_EQ(model_->attentionCount(), c.reason ? 1 : 0);

    // Kept in the catalog: a restart tells the same.
    const QString root = model_->environment()->location().root;
    {
      std::shared_ptr<shell::AppEnvironment> closing = model_->environment();
      pane_.reset();
      model_.reset();
      ASSERT_TRUE(until([&] { return closing.use_count() == 1; }));
    }
    model_ = std::make_unique<shell::AppModel>(
        shell::LaunchResult(std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::library,
                                                                    library::LibraryLocation{root}, nullptr, clock_,
                                                                    shell::AppEnvironment::Options{.watchSystem = false})),
        services());
    EXPECT_TRUE(until(tableSays)) << "after a restart: " << cell(0).text.toStdString() << " | "
                                  << cell(1).text.toStdString();

    // A backup leaves a damaged original out and finishes the rest; one an earlier backup holds
    // whole is taken from there.
    backUpNow();
    EXPECT_EQ(model_->lastBackupError(), std::nullopt);
    EXPECT_TRUE(until([&] { return model_->backupLeftOutText() == c.leftOut; }))
        << model_->backupLeftOutText().value_or("none").toStdString();

    for (const Mend mend : {Mend::merge, Mend::import, Mend::replace}) {
      SCOPED_TRACE(mend == Mend::merge ? "merge" : mend == Mend::import ? "import" : "replace");
      // Damaged again after an earlier mend, and found so.
      if (!c.mendedBehind && whole(sha, wholeBytes[k]) && model_->findBook(id)) {
        harm(sha, c.harm);
        checkEveryFile();
        ASSERT_TRUE(until([&] { return reason(id) == "Original file damaged"; }));
      }
      if (mend == Mend::import) {
        EXPECT_EQ(import(name, wholeBytes[k]), c.imported);
      } else {
        const auto [review, done] = restore(mend == Mend::merge ? How::merge : How::replace);
        EXPECT_EQ(review, c.review);
        EXPECT_EQ(done, mend == Mend::merge ? c.merged : c.replaced);
      }
      const bool mends = mend == Mend::import || !c.newBook;
      if (!mends || !model_->findBook(id)) continue;
      EXPECT_TRUE(whole(sha, wholeBytes[k]));
      EXPECT_TRUE(until([&] { return reason(id) == std::nullopt && cell(0).state == S::ok; }))
          << reason(id).value_or("none").toStdString() << " | " << cell(0).text.toStdString();
    }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// The look found the file gone; a changed copy put back in its place is what the check reads.
TEST_F(DamagedOriginal, AChangedCopyPutBackWhereOneWasMissingIsToldDamagedOnceChecked) {
  openLibrary();
  storeBook("b1", "One", wholeBytes[0]);
  const QString sha = storeBook("b2", "Two", wholeBytes[1]);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  QTemporaryDir destination;
  destinations = {destination.path()};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));

  ASSERT_TRUE(QFile::remove(originalFile(sha)));
  model_->lookForOriginals();
  ASSERT_TRUE(until([&] { return reason("b2") == "Original file missing"; }));
  QByteArray changed = wholeBytes[1];
  changed[2] = 'X';
  putBack(sha, changed);
  checkEveryFile();

  // Every view tells what that read found, with no restart.
  const auto saysDamaged = [&] {
    return reason("b2") == "Original file damaged" && cell(0).state == S::warning &&
           cell(0).text.startsWith("1 doesn’t match its fingerprint (“Two”)") &&
           model_->backupStatusMessage() ==
               "1 original doesn’t match its fingerprint: “Two”. Restore it from the backup of 1 Mar 2026. The latest "
               "snapshot is whole.";
  };
  EXPECT_TRUE(until(saysDamaged)) << reason("b2").value_or("none").toStdString() << " | " << cell(0).text.toStdString()
                                  << " | " << model_->backupStatusMessage().value_or("none").toStdString();
  EXPECT_EQ(model_->attentionCount(), 1);
  EXPECT_TRUE(model_->absentOriginals().isEmpty());
}

// The look found the file of “Two” gone; then a copy is put back in its place, whole or with one
// byte changed. The look that finds it back tells what its read found, as a check would, and a
// restart keeps that finding; an export reads the file, so it tells the truth even where no look
// read it (put back while vesk was closed).
TEST_F(DamagedOriginal, AFilePutBackWhereOneWasMissingIsToldAsItsReadFoundIt) {
  struct Case {
    const char* name;
    bool changed;      // one byte of the copy put back differs
    bool whileClosed;  // put back while vesk is closed: no look reads it before the export
  };
  const Case cases[] = {
      {"put back whole", false, false},
      {"put back changed", true, false},
      {"put back whole while vesk is closed", false, true},
      {"put back changed while vesk is closed", true, true},
  };
  const QString damagedAlert =
      "Exported 1 of 1 original. “Two” was exported as it is here, but that file doesn’t match its fingerprint: it "
      "changed on this computer’s disk.";
  const QString remedy = " Restore it from the backup of 1 Mar 2026.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openLibrary();  // a library of its own
    storeBook("b1", "One", wholeBytes[0]);
    const QString sha = storeBook("b2", "Two", wholeBytes[1]);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    QTemporaryDir destination;
    destinations = {destination.path()};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));

    ASSERT_TRUE(QFile::remove(originalFile(sha)));
    model_->lookForOriginals();
    ASSERT_TRUE(until([&] { return reason("b2") == "Original file missing"; }));
    QByteArray bytes = wholeBytes[1];
    if (c.changed) bytes[2] = 'X';
    const auto tellsIt = [&] {
      const library::Book* two = model_->findBook("b2");
      const bool damaged = two && two->originalDamaged && !two->originalMissing && two->originalFoundAt;
      const bool whole = two && !two->originalDamaged && !two->originalMissing;
      return (c.changed ? damaged && reason("b2") == "Original file damaged" && cell(0).state == S::warning &&
                              cell(0).text.startsWith("1 doesn’t match its fingerprint (“Two”): restore it")
                        : whole && reason("b2") == std::nullopt && cell(0) == ProtectionCell{S::ok, "All match their fingerprints"}) &&
             model_->attentionCount() == (c.changed ? 1 : 0);
    };
    const auto told = [&] {
      return reason("b2").value_or("none").toStdString() + " | " + cell(0).text.toStdString();
    };
    if (c.whileClosed) {
      const QString path = originalFile(sha);
      restart([&] { writeFile(path, bytes); });
      if (HasFatalFailure()) return;
      // The export reads what is there, and the catalog learns it from that read; where a whole
      // copy can be had is looked for then, as for a file known damaged before.
      const auto [alert, holds] = exportOf({"b2"}, "b2", bytes);
      EXPECT_TRUE(holds);
      EXPECT_EQ(alert, c.changed ? std::optional(damagedAlert + remedy) : std::nullopt);
      EXPECT_TRUE(until(tellsIt)) << told();
    } else {
      putBack(sha, bytes);
      model_->lookForOriginals();
      EXPECT_TRUE(until(tellsIt)) << told();
    }
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
      if (restarted) restart();
      if (HasFatalFailure()) return;
      reopen();
      EXPECT_TRUE(until(tellsIt)) << told();
      // Where the copy can be had whole is known before the export tells it.
      if (c.changed) {
        ASSERT_TRUE(until([&] { return model_->originalsHeldNow() && model_->originalsHeldNow()->latest.contains(sha); }));
      }
      const auto [alert, holds] = exportOf({"b2"}, "b2", bytes);
      EXPECT_TRUE(holds);
      EXPECT_EQ(alert, c.changed ? std::optional(damagedAlert + remedy) : std::nullopt);
    }
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

// The look found the file of “Two” gone; a copy of it is then on its way back, half of it there
// when the pane is shown again. Nothing calls it damaged: it is still missing, and once the rest
// is there and the copy has stood still a while, the model's own look finds it whole.
TEST_F(DamagedOriginal, AFileStillBeingCopiedBackIsNeverToldDamaged) {
  openLibrary();
  storeBook("b1", "One", wholeBytes[0]);
  const QString sha = storeBook("b2", "Two", wholeBytes[1]);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  ASSERT_TRUE(QFile::remove(originalFile(sha)));
  reopen();
  ASSERT_TRUE(until([&] { return reason("b2") == "Original file missing"; }));
  const qint64 half = wholeBytes[1].size() / 2;
  putBack(sha, wholeBytes[1].left(half));
  reopen();
  ASSERT_TRUE(until([&] { return model_->lookingAgainSoon(); }));
  EXPECT_EQ(reason("b2"), "Original file missing");
  EXPECT_FALSE(model_->findBook("b2")->originalDamaged);
  QFile rest(originalFile(sha));
  ASSERT_TRUE(rest.open(QIODevice::WriteOnly | QIODevice::Append));
  rest.write(wholeBytes[1].mid(half));
  rest.close();
  clock_->advance(shell::ReturningFiles::settleTime);
  EXPECT_TRUE(until([&] { return reason("b2") == std::nullopt && cell(0).state == S::ok; }))
      << reason("b2").value_or("none").toStdString() << " | " << cell(0).text.toStdString();
  EXPECT_FALSE(model_->findBook("b2")->originalDamaged);
}

// The only copy of “Two” is on its way back when Back Up Now is pressed, half of it there: the
// backup is made without it, and says it is short, never damaged; once the rest is there the next
// backup reads it whole and every view says so at once, with no look asked for.
TEST_F(DamagedOriginal, ABackupDuringACopyBackTellsItShortAndTheNextOneWhole) {
  openLibrary();
  storeBook("b1", "One", wholeBytes[0]);
  const QString sha = storeBook("b2", "Two", wholeBytes[1]);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  ASSERT_TRUE(QFile::remove(originalFile(sha)));
  reopen();
  ASSERT_TRUE(until([&] { return reason("b2") == "Original file missing"; }));
  const qint64 half = wholeBytes[1].size() / 2;
  putBack(sha, wholeBytes[1].left(half));
  QTemporaryDir destination;
  destinations = {destination.path()};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  EXPECT_TRUE(until([&] {
    return model_->backupLeftOutText() ==
           "The backup finished without “Two”, whose file here is shorter than its original: it may still be being "
           "copied.";
  })) << model_->backupLeftOutText().value_or("none").toStdString();
  EXPECT_FALSE(model_->findBook("b2")->originalDamaged);
  EXPECT_TRUE(model_->incompleteOriginals().contains(sha));
  QFile rest(originalFile(sha));
  ASSERT_TRUE(rest.open(QIODevice::WriteOnly | QIODevice::Append));
  rest.write(wholeBytes[1].mid(half));
  rest.close();
  backUpNow();
  EXPECT_TRUE(until([&] { return reason("b2") == std::nullopt; })) << reason("b2").value_or("none").toStdString();
  EXPECT_FALSE(model_->findBook("b2")->originalDamaged);
  EXPECT_FALSE(model_->incompleteOriginals().contains(sha));
  EXPECT_FALSE(model_->absentOriginals().contains(sha));
  EXPECT_EQ(model_->backupLeftOutText(), std::nullopt);
}

// A book renamed after the check found its file damaged is told by its new name at once.
TEST_F(DamagedOriginal, TheCheckTellsABookRenamedSinceByItsNewName) {
  openLibrary();
  storeBook("b1", "One", wholeBytes[0]);
  const QString sha = storeBook("b2", "Two", wholeBytes[1]);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
  QTemporaryDir destination;
  destinations = {destination.path()};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  harm(sha, Harm::changeByte);
  checkEveryFile();
  ASSERT_EQ(model_->backupStatusMessage(),
            "1 original doesn’t match its fingerprint: “Two”. Restore it from the backup of 1 Mar 2026. The latest "
            "snapshot is whole.");
  model_->editBookInfo("b2", "Deux", "", nullptr);
  EXPECT_TRUE(until([&] {
    return model_->backupStatusMessage() ==
           "1 original doesn’t match its fingerprint: “Deux”. Restore it from the backup of 1 Mar 2026. The latest "
           "snapshot is whole.";
  })) << model_->backupStatusMessage().value_or("none").toStdString();
}

// What an export gives out is told where it isn't every book whole; a whole one says nothing.
TEST_F(DamagedOriginal, AnExportSaysWhichBooksItLeftOutOrWroteDamaged) {
  openLibrary();
  const QString one = storeBook("b1", "One", wholeBytes[0]);
  const QString two = storeBook("b2", "Two", wholeBytes[1]);
  storeBook("b3", "Three", wholeBytes[2]);
  ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 3; }));
  QTemporaryDir destination;
  destinations = {destination.path()};
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));

  QTemporaryDir whole;
  destinations = {whole.path()};
  model_->exportOriginals({"b1", "b2", "b3"});
  ASSERT_TRUE(until([&] { return model_->exportsRunning().empty(); }));
  EXPECT_EQ(model_->problemAlert(), std::nullopt);
  EXPECT_EQ(model_->notice()->text, "Exported 3 originals.");

  ASSERT_TRUE(QFile::remove(originalFile(one)));
  harm(two, Harm::changeByte);
  checkEveryFile();
  ASSERT_TRUE(until([&] {
    return reason("b1") == "Original file missing" && reason("b2") == "Original file damaged" &&
           model_->originalsHeldNow() && model_->originalsHeldNow()->latest.size() == 2;
  }));
  QTemporaryDir out;
  destinations = {out.path()};
  model_->exportOriginals({"b1", "b2", "b3"});
  ASSERT_TRUE(until([&] { return model_->exportsRunning().empty(); }));
  EXPECT_EQ(model_->notice()->text, "Exported 2; 1 couldn’t be copied.");
  EXPECT_EQ(model_->problemAlert(),
            "Exported 2 of 3 originals. “One” wasn’t exported: its file isn’t on this computer. “Two” was exported as it "
            "is here, but that file doesn’t match its fingerprint: it changed on this computer’s disk. Restore them "
            "from the backup of 1 Mar 2026.");
  // The person has the bytes that are here, and was told so.
  QFile written(out.filePath("b2.md"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_NE(written.readAll(), wholeBytes[1]);
  EXPECT_FALSE(QFile::exists(out.filePath("b1.md")));
}

}  // namespace
}  // namespace vesk::settings::test
