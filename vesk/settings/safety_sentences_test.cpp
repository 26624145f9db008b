// Every sentence about a book's safety is made from the catalog and the backups as they are when
// it is shown: a change that makes one false changes what it says, without a check or a restart.

#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/settings_test_library.h"
#include "vesk/window/sidebar_status.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <cstdio>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using S = ProtectionState;
using namespace std::chrono_literals;

const QByteArray oneBytes = "# One\n\nThe first book.\n";
const QByteArray twoBytes = "# Two\n\nThe second book.\n";

class SafetySentences : public BackupsPaneLibrary {
 protected:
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
  // From the newest backup, or from `folder`.
  void restore(shell::AppModel::RestoreHow how, const std::optional<QString>& folder = std::nullopt) {
    model_->checkBackup(folder.value_or(model_->backupSnapshots().front().url));
    ASSERT_TRUE(until([&] { return model_->restoreStep() == shell::AppModel::RestoreStep::review; }));
    model_->setRestoreHow(how);
    model_->restore();
    ASSERT_TRUE(until([&] { return model_->restoreStep() == shell::AppModel::RestoreStep::done; }))
        << model_->restoreProblem().value_or(QString()).toStdString();
    model_->closeRestore();
  }
  void import(const QString& name, const QByteArray& bytes) {
    QTemporaryDir folder;
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    model_->importFiles({std::filesystem::path(file.fileName().toStdString())});
    ASSERT_TRUE(until([&] { return !model_->importing() && model_->importSummaryShown(); }));
    model_->setImportSummaryShown(false);
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
};

// A library of two books backed up at 09:00; the file of “Two” then goes. Where a case says so,
// a second backup at 09:05 carries its copy on. A check tells what it found; then one change
// makes that sentence false, the pane is shown again, and every sentence must follow the change.
// Nothing waits for a look begun before the change: on a busy machine it ends first.
TEST_F(SafetySentences, FollowEachChangeThatMakesThemFalse) {
  struct Sentences {
    QStringList statusSays, statusNeverSays;
    QString latest;  // what the latest snapshot's row says after its time
    ProtectionCell here, inBackup;
    QString sidebar;
    std::optional<QString> remedy;  // the inspector's, while the file is missing
  };
  struct Case {
    const char* name;
    bool carriedBefore;  // backed up again at 09:05 before the check
    QString checkSays;
    std::function<void(const QString& sha, const QString& newest)> change;
    Sentences after;
  };
  const QString at0900 = "the backup of 1 Mar 2026 at 09:00", at0905 = "the backup of 1 Mar 2026 at 09:05",
                at0906 = "the backup of 1 Mar 2026 at 09:06";
  const Sentences mended{{}, {"missing", "Restore"}, "every file re-read and matched",
                         {S::ok, "All match their fingerprints"}, {S::ok, "Included"}, "Backed up", std::nullopt};
  const Sentences newestLost{{"Restore it from " + at0900 + "."}, {"09:05", "carried"}, "1 file missing",
                             {S::warning, "1 missing: restore it from " + at0900},
                             {S::warning, "Can’t be trusted: 1 file missing"}, "Latest backup damaged",
                             "Restore it from " + at0900 + "."};
  Sentences newestChanged = newestLost;
  newestChanged.latest = "1 file changed";
  newestChanged.inBackup = {S::warning, "Can’t be trusted: 1 file changed"};
  const QString checkOne = "1 original is missing. Restore it from the backup of 1 Mar 2026.";
  // The remedy is said once, though the last backup's note beside the check's finding gives it too.
  const QString checkTwo = "1 original is missing. The latest snapshot is whole. The file of “Two” is missing from "
                           "this computer’s library; its copy was carried into the backup from an earlier one. "
                           "Restore it from " + at0905 + ".";
  const Case cases[] = {
      {"the newest backup's copy deleted", true, checkTwo,
       [](const QString& sha, const QString& newest) {
         ASSERT_TRUE(QFile::remove(newest + "/objects/originals/" + sha));
       },
       newestLost},
      {"the newest backup's copy changed", true, checkTwo,
       [](const QString& sha, const QString& newest) {
         // A file of its own: the carried copy is a link to the earlier backup's. Written beside
         // the backup and renamed over the copy in one step, so that no look finds it gone.
         const QString copy = newest + "/objects/originals/" + sha, changed = newest + ".changed";
         write(changed, QByteArray(twoBytes.size(), 'x'));
         ASSERT_EQ(::rename(QFile::encodeName(changed).constData(), QFile::encodeName(copy).constData()), 0);
       },
       newestChanged},
      {"the newest backup's copy deleted, then the original merged back from the earlier one", true, checkTwo,
       [this](const QString& sha, const QString& newest) {
         ASSERT_TRUE(QFile::remove(newest + "/objects/originals/" + sha));
         reopen();
         ASSERT_TRUE(until([&] { return model_->latestSnapshotDamage().has_value(); }));
         restore(shell::AppModel::RestoreHow::merge, model_->backupSnapshots().back().url);
       },
       {{"The latest snapshot can’t be trusted: 1 of its files is missing."},
        {"original is missing", "Restore", "without"},
        "1 file missing",
        {S::ok, "All match their fingerprints"},
        {S::warning, "Can’t be trusted: 1 file missing"},
        "Latest backup damaged",
        std::nullopt}},
      {"brought back by Merge", false, checkOne,
       [this](const QString&, const QString&) { restore(shell::AppModel::RestoreHow::merge); }, mended},
      {"brought back by Replace", false, checkOne,
       [this](const QString&, const QString&) { restore(shell::AppModel::RestoreHow::replace); },
       mended},
      {"brought back by adding its file", false, checkOne,
       [this](const QString&, const QString&) { import("two.md", twoBytes); }, mended},
      {"put back by hand into the library's originals", false, checkOne,
       [this](const QString& sha, const QString&) {
         write(originalFile(sha), twoBytes);
       },
       mended},
      {"its copy carried into a new backup", false, checkOne,
       [this](const QString&, const QString&) {
         clock_->advance(5min);
         backUpNow();
       },
       {{"The file of “Two” is missing from this computer’s library; its copy was carried into the backup from an "
         "earlier one. Restore it from " + at0906 + "."},
        {"finished without"},
        "every file re-read and matched",
        {S::warning, "1 missing: restore it from " + at0906},
        {S::ok, "Included"},
        "Backed up",
        "Restore it from " + at0906 + "."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane_.reset();
    clock_->setNow(ManualClock::defaultStart());
    openLibrary();
    storeBook("b1", "One", oneBytes);
    const QString sha = storeBook("b2", "Two", twoBytes);
    ASSERT_TRUE(until([&] { return model_->libraryBooks().size() == 2; }));
    QTemporaryDir destination;
    destinations = {destination.path()};
    model_->chooseBackupFolder();
    ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
    ASSERT_TRUE(QFile::remove(originalFile(sha)));
    if (c.carriedBefore) {
      clock_->advance(5min);
      backUpNow();
    }
    clock_->advance(1min);
    checkEveryFile();
    ASSERT_TRUE(until([&] { return status().contains(c.checkSays); })) << status().toStdString();
    EXPECT_EQ(status().count("Restore it from"), 1) << status().toStdString();

    c.change(sha, model_->backupSnapshots().front().url);
    // Then the person looks again: what they see is what vesk finds from that moment on.
    reopen();
    const Sentences& s = c.after;
    const auto sentencesSay = [&] {
      return std::all_of(s.statusSays.begin(), s.statusSays.end(), [&](const QString& t) { return status().contains(t); }) &&
             std::none_of(s.statusNeverSays.begin(), s.statusNeverSays.end(),
                          [&](const QString& t) { return status().contains(t); }) &&
             pane().latestText().endsWith(s.latest) && cell(0).state == s.here.state &&
             cell(0).text.startsWith(s.here.text) && cell(1) == s.inBackup && sidebar() == s.sidebar &&
             (!s.remedy || model_->originalGoneRemedy(sha) == *s.remedy);
    };
    EXPECT_TRUE(until(sentencesSay)) << "status: " << status().toStdString() << "\nlatest: "
                                     << pane().latestText().toStdString() << "\ntable: " << cell(0).text.toStdString()
                                     << " | " << cell(1).text.toStdString() << "\nsidebar: " << sidebar().toStdString()
                                     << "\ninspector: " << model_->originalGoneRemedy(sha).toStdString();
    pane_.reset();
    std::shared_ptr<shell::AppEnvironment> environment = model_->environment();
    model_.reset();
    EXPECT_TRUE(until([&] { return environment.use_count() == 1; }));
  }
}

}  // namespace
}  // namespace vesk::settings::test
