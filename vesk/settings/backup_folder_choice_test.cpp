// Choosing a folder that already holds backups of the library: a folder of a dozen takes long to
// list, so the choice reads the folder's row at once and lists its backups off the main thread,
// and the first backup there is made and listed with them.

#include "vesk/settings/settings_test_library.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vesk::settings::test {
namespace {

using namespace std::chrono_literals;

class BackupFolderChoice : public BackupsPaneLibrary {};

TEST_F(BackupFolderChoice, ListsTheBackupsThereOffTheMainThread) {
  openLibrary();
  storeBook("b", "Persuasion", "# Persuasion\n\nA novel.\n");
  QTemporaryDir folder;
  for (int i = 0; i < 3; ++i) {
    backUpInto(folder.path());
    clock_->advance(60s);
  }
  pane();
  destinations.push_back(folder.path());
  model_->chooseBackupFolder();
  // Chosen, and backing up there; its backups not read yet.
  EXPECT_EQ(pane().folderText(), window::homeAbbreviated(folder.path()));
  EXPECT_TRUE(model_->backupRunning());
  EXPECT_TRUE(model_->backupSnapshots().empty()) << "the folder was listed on the main thread";
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->backupSnapshots().size() == 4u; }))
      << model_->backupSnapshots().size() << " " << model_->lastBackupError().value_or(QString()).toStdString();
  EXPECT_TRUE(std::all_of(model_->backupSnapshots().begin(), model_->backupSnapshots().end(),
                          [](const backup::FolderBackup::Snapshot& s) { return s.complete; }));
  EXPECT_TRUE(pane().keptRowText().startsWith("4 snapshots, the oldest ")) << pane().keptRowText().toStdString();
}

}  // namespace
}  // namespace vesk::settings::test
