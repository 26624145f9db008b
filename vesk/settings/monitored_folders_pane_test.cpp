/*
 * Takes one monitored folder through the pane, from adding it to removing it, with a library
 * opened by the fixture. The steps build on each other: the id read after the first add is used
 * for the later clicks. Results that may come after the click returns are waited for with until.
 */
#include "vesk/settings/monitored_folders_pane.h"

#include "vesk/import/monitoring_operations.h"
#include "vesk/settings/settings_test_library.h"

#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

class FoldersPaneTest : public SettingsLibrary {};

TEST_F(FoldersPaneTest, AddPauseResumeRemoveAndOverlap) {
  openLibrary();
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkpath("Books/inner"));
  const QString books = root.filePath("Books");
  QFile note(books + "/note.md");
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("# A note\n\nSome words.\n");
  // Closing writes the buffered text to disk before the folder is added.
  note.close();

  MonitoredFoldersPane pane(context());
  pane.show();
  EXPECT_TRUE(pane.showsEmptyText());

  directories = {books};
  pane.addButton()->click();
  // Asserted first, since last() needs a list that isn't empty.
  ASSERT_TRUE(prompts.size() >= 1);
  EXPECT_TRUE(prompts.last().contains("Books")) << prompts.last().toStdString();
  // Reads the snapshot again at each call, so until can see it change.
  const auto folders = [&] { return model_->monitoring()->monitoring().folders; };
  ASSERT_TRUE(until([&] { return folders().size() == 1; }));
  const QString id = folders()[0].id;
  ASSERT_TRUE(until([&] { return pane.row(id) != nullptr; }));
  EXPECT_FALSE(pane.showsEmptyText());
  EXPECT_EQ(pane.statusText(id), folders()[0].note(model_->now()));

  // Buttons are looked up anew for each click, because a refresh replaces the widgets.
  pane.rowButton(id, "Scan Now")->click();
  ASSERT_TRUE(until([&] { return folders()[0].lastScan.has_value() && pane.statusText(id).contains("scanned"); }));

  pane.rowButton(id, "Pause")->click();
  ASSERT_TRUE(until([&] { return pane.statusText(id) == "Paused. Its books stay in your library."; }));
  EXPECT_FALSE(pane.rowButton(id, "Scan Now")->isEnabled());
  pane.rowButton(id, "Resume")->click();
  ASSERT_TRUE(until([&] { return pane.rowButton(id, "Pause") != nullptr; }));
  EXPECT_TRUE(pane.rowButton(id, "Scan Now")->isEnabled());

  pane.rowButton(id, "Show in Files")->click();
  ASSERT_EQ(revealed.size(), 1);
  // Both paths are cleaned, so a trailing slash makes no difference.
  EXPECT_EQ(QDir::cleanPath(revealed[0]), QDir::cleanPath(books));

  // A folder inside one already followed is refused with the model's alert.
  directories = {books + "/inner"};
  pane.addButton()->click();
  ASSERT_TRUE(until([&] { return model_->problemAlert().has_value(); }));
  EXPECT_TRUE(model_->problemAlert()->startsWith("It overlaps a folder already monitored (")) << model_->problemAlert()->toStdString();
  // The refused folder must not have joined the list.
  EXPECT_EQ(folders().size(), 1u);

  pane.rowButton(id, "Remove")->click();
  ASSERT_TRUE(until([&] { return pane.showsEmptyText(); }));
}

}  // namespace
}  // namespace vesk::settings::test
