/*
 * Tests for small window widgets: undo buttons, tooltips, elided labels, file drops, the sidebar
 * status and screenshots. Clicks and drag events are delivered to the widgets themselves, and the
 * results are read back from enabled states, tooltips, signals and pixels. Drag plays a desktop
 * drag for two of the tests, and the last two go through writeScreenshots().
 */
#include "vesk/window/drop_highlight.h"
#include "vesk/window/elided_label.h"
#include "vesk/window/fonts.h"
#include "vesk/window/plain_tooltip.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/window/spine_art.h"
#include "vesk/window/undo_redo_buttons.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_test_library.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

// Without a stack both buttons stay off with bare titles; with one, a command is pushed, undone
// and redone, and the buttons must follow.
TEST(UndoRedoButtons, FollowTheStack) {
  UndoRedoButtons none(nullptr);
  EXPECT_FALSE(none.undoButton()->isEnabled());
  EXPECT_FALSE(none.redoButton()->isEnabled());
  EXPECT_EQ(none.undoButton()->toolTip(), "Undo");
  EXPECT_EQ(none.redoButton()->toolTip(), "Redo");

  QUndoStack stack;
  UndoRedoButtons buttons(&stack);
  EXPECT_FALSE(buttons.undoButton()->isEnabled());
  auto* command = new QUndoCommand(QStringLiteral("Move to Trash"));
  // push() takes ownership of the command and runs its redo(), which does nothing in the base
  // class, so only its text matters here.
  stack.push(command);
  EXPECT_TRUE(buttons.undoButton()->isEnabled());
  EXPECT_EQ(buttons.undoButton()->toolTip(), "Undo Move to Trash");
  EXPECT_FALSE(buttons.redoButton()->isEnabled());
  buttons.undoButton()->click();
  EXPECT_FALSE(buttons.undoButton()->isEnabled());
  EXPECT_TRUE(buttons.redoButton()->isEnabled());
  EXPECT_EQ(buttons.redoButton()->toolTip(), "Redo Move to Trash");
  EXPECT_EQ(buttons.undoButton()->toolTip(), "Undo");
  buttons.redoButton()->click();
  // An index of 1 shows that the redo click reached the stack: the undo had taken it back to 0.
  EXPECT_EQ(stack.index(), 1);
}

using test::shownTooltip;

// The samples hold ampersands, tag-like parts and a ready-made entity, which would come back
// changed if a tooltip took them for markup.
TEST(PlainTooltip, ShowsTheTextAsWritten) {
  for (const QString& text : {QStringLiteral("Rename \u201CA & B\u201D"), QStringLiteral("<b>Bold</b> & Co"),
                             QStringLiteral("a &lt; b"), QStringLiteral("/books/<draft>/one.epub"),
                             QStringLiteral("Move to Trash")})
    EXPECT_EQ(shownTooltip(plainTooltip(text)), text) << text.toStdString();

  // Undo titles carry book titles.
  QUndoStack stack;
  UndoRedoButtons buttons(&stack);
  stack.push(new QUndoCommand(QStringLiteral("Rename \u201CA & B\u201D")));
  EXPECT_EQ(shownTooltip(buttons.undoButton()->toolTip()), QStringLiteral("Undo Rename \u201CA & B\u201D"));
}

// At its minimum width a short title reads whole, and one pixel less cuts it: the width it asks
// for is the one its painting measures, fractions of a pixel included.
TEST(ElidedLabel, ItsMinimumHoldsAShortTextWhole) {
  for (const TextStyle style : {TextStyle::headline, TextStyle::body, TextStyle::caption})
    for (const QString& text : {QStringLiteral("Library"), QStringLiteral("Recently Added"), QStringLiteral("Trash"),
                               QStringLiteral("Finished"), QStringLiteral("Saved")}) {
      SCOPED_TRACE(text.toStdString() + " in style " + std::to_string(int(style)));
      ElidedLabel label(text);
      label.setFont(textFont(style));
      label.show();
      // What its painting shows in the room it has.
      const auto painted = [&] {
        return label.fontMetrics().elidedText(text, Qt::ElideRight, label.contentsRect().width());
      };
      label.resize(label.minimumSizeHint());
      EXPECT_EQ(painted(), text);
      EXPECT_FALSE(label.elided());
      EXPECT_TRUE(label.toolTip().isEmpty());
      // resize() is not bound by the size hint, so the label can be made one pixel narrower than
      // it asks for.
      label.resize(label.minimumSizeHint().width() - 1, label.height());
      EXPECT_NE(painted(), text);
      EXPECT_TRUE(label.elided());
      EXPECT_EQ(shownTooltip(label.toolTip()), text);
    }
}

// Plays a file drag over a widget. The events keep only a pointer to `mime`, so this object has to
// live until they are delivered.
struct Drag {
  QMimeData mime;
  explicit Drag(QList<QUrl> urls) { mime.setUrls(urls); }
  bool enter(QWidget& w) {
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
  }
  bool drop(QWidget& w) {
    QDropEvent e(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
    // An accepted event with IgnoreAction still means nothing was taken, so both are checked.
    return e.isAccepted() && e.dropAction() != Qt::IgnoreAction;
  }
};

// Goes through a welcome drop, an unwelcome one and a web address. The callback captures `welcome`
// by reference, so flipping the variable changes the answer the same target gets.
TEST(FileDropTarget, TakesFilesOnlyWhileWelcome) {
  QWidget view;
  view.resize(300, 200);
  bool welcome = true;
  FileDropTarget target(&view, [&] { return welcome; });
  QSignalSpy dropped(&target, &FileDropTarget::dropped);
  QSignalSpy refused(&target, &FileDropTarget::refused);
  auto* highlight = view.findChild<DropHighlight*>();
  ASSERT_TRUE(highlight);
  view.show();

  const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.epub"), QUrl::fromLocalFile("/tmp/b.epub"),
                          QUrl::fromLocalFile("/tmp/notes.txt")};
  Drag drag(files);
  EXPECT_TRUE(drag.enter(view));
  EXPECT_TRUE(target.targeted());
  EXPECT_TRUE(highlight->isVisible());
  EXPECT_EQ(highlight->geometry(), view.rect());
  EXPECT_TRUE(drag.drop(view));
  EXPECT_FALSE(highlight->isVisible());
  ASSERT_EQ(dropped.count(), 1);
  // The whole list arrives in order, the .txt file included: the target does not filter local
  // files by type.
  EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>(), files);

  welcome = false;
  Drag again({QUrl::fromLocalFile("/tmp/c.epub")});
  again.enter(view);
  EXPECT_FALSE(target.targeted());
  EXPECT_FALSE(highlight->isVisible());
  EXPECT_FALSE(again.drop(view)) << "a refused drop must not be reported as taken";
  EXPECT_EQ(dropped.count(), 1);
  // One refusal covers the enter and the drop together.
  EXPECT_EQ(refused.count(), 1);

  Drag web({QUrl("https://example.org/book.epub")});
  EXPECT_FALSE(web.enter(view));
}

// A click near the right edge must still open the settings, and setLines() must drop the lines it
// is no longer given.
TEST(SidebarStatus, WholeLineOpensSettings) {
  SidebarStatus status;
  QSignalSpy open(&status, &SidebarStatus::openSettings);
  status.setLines(prototypeStatusLines(false, true, {}));
  status.resize(230, status.sizeHint().height());
  status.show();
  ASSERT_TRUE(status.lineWidget(1));
  QWidget* line = status.lineWidget(0);
  QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 3, line->height() / 2));
  EXPECT_EQ(open.count(), 1);
  EXPECT_EQ(line->accessibleName(), "Saved on this computer, Backup verified 2 h ago");
  status.setLines({backupStatusLine({}, QDateTime::currentDateTimeUtc())});
  EXPECT_FALSE(status.lineWidget(1));
}

// A red child fills the white page and is due for deletion; if it were still alive at the grab,
// the centre pixel would be red.
TEST(ViewScreenshots, LeaveOutWidgetsOnTheirWayOut) {
  QTemporaryDir folder;
  const QByteArray before = qgetenv("VESK_SCREENSHOTS");
  qputenv("VESK_SCREENSHOTS", folder.path().toUtf8());
  QWidget page;
  page.resize(40, 40);
  QPalette paper = page.palette();
  paper.setColor(QPalette::Window, Qt::white);
  page.setPalette(paper);
  page.setAutoFillBackground(true);
  auto* old = new QWidget(&page);
  old->setGeometry(0, 0, 40, 40);
  QPalette red = old->palette();
  red.setColor(QPalette::Window, Qt::red);
  old->setPalette(red);
  old->setAutoFillBackground(true);
  page.show();
  old->deleteLater();  // as a view rebuilt from a change drops its old rows
  writeScreenshots(page, QStringLiteral("going"));
  // qgetenv() gives a null array for an unset variable, so one that was unset is removed again
  // instead of being left behind empty.
  if (before.isNull()) qunsetenv("VESK_SCREENSHOTS");
  else qputenv("VESK_SCREENSHOTS", before);
  const QImage shot(folder.filePath(QStringLiteral("going-light.png")));
  ASSERT_FALSE(shot.isNull());
  EXPECT_NE(shot.pixelColor(20, 20), QColor(Qt::red));
}

// Writes pictures only when VESK_SCREENSHOTS names a folder; otherwise it just shows that the
// pieces can be built and laid out together.
TEST(WindowPieces, Screenshot) {
  QWidget page;
  page.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&page);
  layout->addWidget(new SpineArt, 0, Qt::AlignHCenter);
  auto* status = new SidebarStatus;
  status->setLines(prototypeStatusLines(false, false, QStringLiteral("13:52")));
  layout->addWidget(status);
  auto* drop = new QLabel(QStringLiteral("Drop area"));
  drop->setMinimumSize(320, 160);
  layout->addWidget(drop);
  FileDropTarget target(drop, [] { return true; });
  page.resize(360, page.sizeHint().height());
  page.show();
  Drag drag({QUrl::fromLocalFile("/tmp/a.epub")});
  // Entered without a drop, so the highlight is still up when the pictures are taken.
  drag.enter(*drop);
  writeScreenshots(page, QStringLiteral("window-pieces"));
  SUCCEED();
}

}  // namespace
}  // namespace vesk::window
