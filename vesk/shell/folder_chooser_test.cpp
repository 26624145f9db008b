// The real folder dialog, as the program asks for a backup folder: a path typed in full and
// Return chooses that folder, whatever the dialog's list holds selected.

#include "vesk/shell/app_hooks.h"
#include "vesk/shell/shell_test_application.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

class FolderChooser : public ::testing::Test {
 protected:
  vesk::test::WidgetApplication app_;
};

// The dialog shows `shown` with the folder `selected` of it selected in its list, as typing a
// path leaves each folder it passed through; the person has typed `typed` and presses Return.
void answerNextDialog(const QString& shown, const QString& selected, const QString& typed, bool& answered) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [=, &answered] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(top);
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
      if (!name || !list) return dialog->reject();
      dialog->setDirectory(shown);
      // With the field's focus: a selection made in the list would put its name in the field.
      dialog->activateWindow();
      if (!QTest::qWaitForWindowActive(dialog)) return dialog->reject();
      name->setFocus();
      if (!name->hasFocus()) return dialog->reject();
      QTest::keyClicks(name, typed);
      // The list's model is a proxy over the file system model only when filters are set.
      auto* files = qobject_cast<QFileSystemModel*>(list->model());
      if (!files) return dialog->reject();
      list->selectionModel()->select(files->index(shown + u'/' + selected),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      QTest::keyClick(name, Qt::Key_Return);
      answered = true;
      return;
    }
  });
  poll->start(10);
}

TEST_F(FolderChooser, APathTypedInFullIsTheFolderChosen) {
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkpath("drive/vesk-backups"));
  const QString drive = root.filePath("drive"), backups = root.filePath("drive/vesk-backups");
  struct Case {
    const char* what;
    QString typed;
    QString chosen;
  };
  const Case cases[] = {
      {"the full path", backups, backups},
      {"the full path with a closing slash", backups + u'/', backups},
      {"a path from the folder shown", "drive/vesk-backups", backups},
      {"a path through the folder above", "../" + QDir(root.path()).dirName() + "/drive/vesk-backups", backups},
      // A folder that isn't there is the dialog's own affair.
      {"a folder that doesn't exist", backups + "-new", drive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool answered = false;
    answerNextDialog(root.path(), "drive", c.typed, answered);
    const std::optional<QString> chosen = dialogHooks().chooseDestination("Back Up Here", "Choose a folder");
    EXPECT_TRUE(answered);
    EXPECT_EQ(chosen.value_or("(none)").toStdString(), c.chosen.toStdString());
  }
}

// Each folder chooser the program shows is titled by what it is for, never by Qt's own words
// for its mode.
TEST_F(FolderChooser, EachChooserIsTitledByWhatItIsFor) {
  struct Case {
    const char* what;
    std::function<void()> ask;
    QString title;
    QString message = {};  // shown above the folders, wrapped whole
  };
  const AppModelHooks hooks = dialogHooks();
  const Case cases[] = {
      {"a backup to check", [&] { hooks.chooseDirectory("Check This Backup", std::nullopt); }, "Check This Backup"},
      {"a folder to save originals in", [&] { hooks.chooseDirectory("Save Originals Here", std::nullopt); },
       "Save Originals Here"},
      {"a folder to monitor", [&] { hooks.chooseFolder(); },
       "Choose a folder whose EPUB, HTML and Markdown files vesk should follow."},
      // Titled by what it does, however long its message (a book's whole title).
      {"a folder with a message", [&] { hooks.chooseDestination("Export", "Choose where to put copies of 2 originals."); },
       "Export", "Choose where to put copies of 2 originals."},
      {"a folder for a book of a long title",
       [&] { hooks.chooseDestination("Export", "Choose where to put a copy of “" + QString("Emma ").repeated(70) + "”."); },
       "Export", "Choose where to put a copy of “" + QString("Emma ").repeated(70) + "”."},
      {"a folder for backups",
       [&] {
         hooks.chooseDestination(
             "Back Up Here",
             "Choose a folder for vesk’s snapshots: an external drive, a network drive or another disk is safest.");
       },
       "Back Up Here",
       "Choose a folder for vesk’s snapshots: an external drive, a network drive or another disk is safest."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString title, button, message;
    bool wraps = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (!dialog || !dialog->isVisible()) continue;
        poll->stop();
        poll->deleteLater();
        title = dialog->windowTitle();
        if (const auto* label = dialog->findChild<QLabel*>("chooserMessage")) {
          message = label->text().remove(QChar(0x200B));
          wraps = label->wordWrap() && label->isVisible() && label->width() <= dialog->width();
        }
        dialog->reject();
        return;
      }
    });
    poll->start(10);
    c.ask();
    EXPECT_EQ(title.toStdString(), c.title.toStdString());
    EXPECT_EQ(message.toStdString(), c.message.toStdString());
    EXPECT_EQ(wraps, !c.message.isEmpty());
  }
}

}  // namespace
}  // namespace vesk::shell
