// A title of one long word, as Edit Book Information… takes it, told on a small screen: the
// Backups pane and the restore sheet wrap it inside the screen, cutting nothing off.

#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/settings/settings_test_library.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

// 276 letters with no space.
const QString longTitle = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis").repeated(6) + QStringLiteral("Closes");
// A 1024 × 600 screen, less a title bar and borders around a window.
const QRect smallScreen(0, 0, 1024, 600);
constexpr QMargins frame{4, 36, 4, 4};

// Every label shown in `top` wraps inside it: none is wider than its place, none reaches past
// `top`'s right edge, and each has the height its lines need. Answers the texts it looked at.
QStringList expectLabelsInside(const QWidget& top, const QWidget& edge) {
  QStringList texts;
  for (const QLabel* label : top.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&top) || label->text().isEmpty()) continue;
    texts << QString(label->text()).remove(QChar(0x200B));
    const std::string what = label->text().left(80).toStdString();
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << what;
    EXPECT_LE(label->mapTo(&edge, QPoint(label->width(), 0)).x(), edge.width()) << what;
    if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what;
    }
  }
  return texts;
}

// The texts of the labels shown in `top`, as read (without their break opportunities).
QStringList shownTexts(const QWidget& top) {
  QStringList texts;
  for (const QLabel* label : top.findChildren<QLabel*>())
    if (label->isVisibleTo(&top)) texts << QString(label->text()).remove(QChar(0x200B));
  return texts;
}

// Lets the layouts that a change of text asks for take place.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

bool anyHolds(const QStringList& texts, const QString& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
}

class LongTitle : public BackupsPaneLibrary {};

// Its file damaged and checked, the book is named by the table's cell and the status line; the
// pane keeps the width Settings gives it at its widest on that screen, its folder's Change… in
// sight.
TEST_F(LongTitle, TheBackupsPaneWrapsItInsideTheScreen) {
  openLibrary();
  const QString sha = storeBook("long", longTitle, "# Long\n\nA book with a long title.\n");
  {
    QFile file(originalFile(sha));
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[3] = 'X';
    file.seek(0);
    file.write(bytes);
  }
  QTemporaryDir destination;
  destinations.push_back(destination.path());
  model_->chooseBackupFolder();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && !model_->backupSnapshots().empty(); }));
  model_->checkEveryFile();
  ASSERT_TRUE(until([&] { return !model_->backupRunning() && model_->checkFindings().has_value(); }));

  LibraryBackupsPane& shown = pane();
  shown.resize(780, smallScreen.height() - frame.top() - frame.bottom());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
  const QString cell = "doesn’t match its fingerprint (“" + longTitle + "”)";
  ASSERT_TRUE(until([&] { return anyHolds(shownTexts(shown), cell); })) << shownTexts(shown).join('\n').toStdString();
  settle();
  EXPECT_LE(shown.widget()->width(), shown.viewport()->width());
  const QPushButton* change = shown.folderButton();
  EXPECT_LE(change->mapTo(shown.viewport(), QPoint(change->width(), 0)).x(), shown.viewport()->width());
  expectLabelsInside(shown, *shown.viewport());
}

// The review of a merge that mends books and brings others back without their file names each
// in full; with more to say than the screen holds (the test's screen is taller than 600), what it
// says scrolls and the sheet, its buttons in sight, stays on the screen.
TEST_F(LongTitle, TheRestoreSheetWrapsItInsideTheScreen) {
  openPrototype();
  backup::RestoreService::Preview preview;
  preview.created = clock_->now();
  preview.booksToBringBack = 2;
  preview.alreadyHere = 3;
  preview.damagedHere = {longTitle + "A", longTitle + "B"};
  preview.missingHere = {longTitle + "C"};
  preview.withoutFile = {longTitle + "D", longTitle + "E"};
  model_->setRestorePreview(preview);
  model_->setRestoreStep(shell::AppModel::RestoreStep::review);
  QWidget host;
  host.show();
  RestoreSheet sheet(*model_, &host);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  settle();
  const QRect screen = sheet.screen()->availableGeometry();
  EXPECT_LE(sheet.width() + frame.left() + frame.right(), std::min(screen.width(), smallScreen.width()));
  EXPECT_LE(sheet.height() + frame.top() + frame.bottom(), screen.height());
  const QStringList texts = expectLabelsInside(sheet, sheet);
  for (const char* end : {"A", "B", "C", "D", "E"})
    EXPECT_TRUE(anyHolds(texts, "“" + longTitle + end + "”")) << end << '\n' << texts.join('\n').toStdString();
  QPushButton* merge = sheet.button("Merge 2 Books");
  ASSERT_NE(merge, nullptr);
  EXPECT_TRUE(merge->isVisibleTo(&sheet));
  EXPECT_LE(merge->mapTo(&sheet, QPoint(merge->width(), merge->height())).y(), sheet.height());
  EXPECT_LE(merge->mapTo(&sheet, QPoint(merge->width(), merge->height())).x(), sheet.width());
}

// Five damaged books with such titles, reviewed in a sheet opened at its first step over a window
// filling the screen: grown for all the review says, the sheet moves up as it grows, so that its
// frame stays on the screen and its buttons in reach.
TEST_F(LongTitle, TheRestoreSheetGrownForItsReviewStaysOnTheScreen) {
  openPrototype();
  model_->setRestoreStep(shell::AppModel::RestoreStep::choose);
  QWidget host;
  const QRect screen = host.screen()->availableGeometry();
  host.setGeometry(screen.adjusted(frame.left(), frame.top(), -frame.right(), -frame.bottom()));
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  RestoreSheet sheet(*model_, &host);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  settle();
  const int opened = sheet.height();

  backup::RestoreService::Preview preview;
  preview.created = clock_->now();
  preview.booksToBringBack = 5;
  preview.alreadyHere = 5;
  for (const char* end : {"A", "B", "C", "D", "E"}) preview.damagedHere.push_back(longTitle + end);
  model_->setRestorePreview(preview);
  model_->setRestoreStep(shell::AppModel::RestoreStep::review);
  settle();
  ASSERT_GT(sheet.height(), opened) << "the review said no more than the first step";
  EXPECT_TRUE(screen.contains(sheet.frameGeometry())) << sheet.frameGeometry().y() << "+" << sheet.frameGeometry().height();
  for (const char* text : {"Close Without Changes", "Merge 5 Books"}) {
    QPushButton* button = sheet.button(text);
    ASSERT_NE(button, nullptr) << text;
    EXPECT_TRUE(button->isVisibleTo(&sheet)) << text;
    EXPECT_LE(button->mapToGlobal(QPoint(0, button->height())).y(), screen.bottom() + 1) << text;
  }
}

}  // namespace
}  // namespace vesk::settings::test
