#include "vesk/shell/warning_box.h"

#include "vesk/shell/shell_test_application.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

const QChar zeroWidthSpace(0x200B);

// Only a word too long for a line takes break opportunities, between its letters and never
// inside one (a letter and its accent stay together).
TEST(WarningBox, LongWordsTakeBreaksBetweenTheirLetters) {
  struct Case {
    const char* what;
    QString text;
    qsizetype breaks;
  };
  const Case cases[] = {
      {"words of a sentence", "“vesk-backups” holds the only copy of “Note 10”.", 0},
      {"a word of 24 letters", QString(24, u'a'), 0},
      {"a word of 25 letters", QString(25, u'a'), 24},
      {"a title of 276 letters, quoted", "“" + QString(276, u'a') + "”.", 278},
      {"a title of 276 letters with no spaces between words", QString(276, QChar(0x6587)), 275},
      {"accented letters", QString("e\u0301").repeated(30), 29},
      {"a long word among short ones", "the " + QString(30, u'x') + " and", 29},
  };
  for (const Case& c : cases) {
    const QString out = breakingLongWords(c.text);
    EXPECT_EQ(out.count(zeroWidthSpace), c.breaks) << c.what;
    EXPECT_EQ(QString(out).remove(zeroWidthSpace), c.text) << c.what;
  }
  EXPECT_FALSE(breakingLongWords(QString("e\u0301").repeated(30)).contains(QString(zeroWidthSpace) + QChar(0x0301)));
}

// A title with no break point wraps: the box stays inside its screen, its buttons say what they
// do, and Escape cancels.
TEST(WarningBox, ALongTitleWrapsInsideTheScreen) {
  test::WidgetApplication app;
  const QString title(276, u'a');
  const auto box = warningBox("“vesk-backups” holds the only copy of “" + title + "”.",
                              "Its file isn’t whole in this computer’s library.", "Change Folder", nullptr);
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  const int room = box->screen()->availableGeometry().width();
  EXPECT_LE(box->frameGeometry().width(), room);
  ASSERT_NE(box->defaultButton(), nullptr);
  EXPECT_EQ(box->defaultButton()->text(), "Change Folder");
  QAbstractButton* cancel = box->button(QMessageBox::Cancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(box->buttons().size(), 2);
  QTest::keyClick(box.get(), Qt::Key_Escape);
  EXPECT_EQ(box->clickedButton(), cancel);
  EXPECT_FALSE(box->isVisible());
}

// Return presses the default button: the accepting one, or Cancel for an action that loses
// something, so that a second Return never takes it unread.
TEST(WarningBox, ReturnTakesTheActionOnlyWhereItIsTheDefault) {
  test::WidgetApplication app;
  for (const bool cancelIsDefault : {false, true}) {
    SCOPED_TRACE(cancelIsDefault ? "Cancel the default" : "the action the default");
    const auto box = warningBox("“vesk-backups” holds the only copy of “Two”.", "Its file isn’t whole.", "Change Folder",
                                nullptr, cancelIsDefault);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box.get(), Qt::Key_Return);
    ASSERT_NE(box->clickedButton(), nullptr);
    EXPECT_EQ(box->clickedButton()->text(), cancelIsDefault ? box->button(QMessageBox::Cancel)->text() : "Change Folder");
    EXPECT_FALSE(box->isVisible());
  }
}

}  // namespace
}  // namespace vesk::shell
