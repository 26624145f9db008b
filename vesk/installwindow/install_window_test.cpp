/*
 * Drives the install window with synthetic clicks and key presses, then checks the session, the
 * visible widgets and grabbed pixels. Apart from the tests of the confirmation box and of the key
 * lookup, each test declares an InstallSession first and a window on it second, so the session
 * outlives the window that refers to it. Tests change steps through the session's setters and look
 * widgets up by text or object name afterwards, because a change of the session redraws what read
 * it. Where a test checks that a closed or replaced widget is gone, it first delivers the pending
 * deferred deletions itself.
 */
#include "vesk/installwindow/install_window.h"

#include "vesk/installwindow/device_illustration.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/view_screenshots.h"

#include <QLocale>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimeZone>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk::installwindow {
namespace {

using Mode = InstallSession::Mode;
using Step = InstallSession::Step;

TEST(WriteConfirmation, OnlyAClickOnItsButtonWrites) {
  QWidget parent;
  parent.show();
  const Confirmation texts{"Write vesk 1.0 to this X4?", "Its current firmware is replaced.", "Write vesk"};
  // The double Return covers a hasty second press that arrives after the first has already closed
  // the box.
  for (const auto& keys : {QList<int>{Qt::Key_Return}, QList<int>{Qt::Key_Return, Qt::Key_Return},
                           QList<int>{Qt::Key_Escape}, QList<int>{Qt::Key_Space}}) {
    int writes = 0;
    QPointer<QMessageBox> box = openWriteConfirmation(&parent, texts, [&] { ++writes; });
    for (int key : keys) {
      // keyClick sends to the widget it's given, not to the focused one, so the focused button is
      // passed explicitly. An earlier key may have closed and deleted the box, hence the null
      // check on each turn.
      if (box) QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), Qt::Key(key));
    }
    // Deferred deletions wait for an event loop, so they are delivered by hand before the pointer
    // is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(!box || !box->isVisible());
  }
  int writes = 0;
  QPointer<QMessageBox> box = openWriteConfirmation(&parent, texts, [&] { ++writes; });
  QAbstractButton* write = nullptr;
  // The button is found by the caption passed as the third text of the Confirmation.
  for (QAbstractButton* button : box->buttons())
    if (button->text() == "Write vesk") write = button;
  ASSERT_TRUE(write);
  QTest::mouseClick(write, Qt::LeftButton);
  EXPECT_EQ(writes, 1);
}

TEST(InstallWindow, FooterDrivesTheSessionAndTheWindowStaysAView) {
  InstallSession session;
  int dismissed = 0;
  InstallWindow window(session, [&] { ++dismissed; }, [] { return std::vector<FirmwareBackupRecord>{}; });
  window.resize(860, 560);
  window.show();
  window.activateWindow();
  // Qt matches a window's shortcuts only while that window is active, so the Escape presses
  // further down depend on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_FALSE(window.primaryButton()->isEnabled());  // nothing carried to write

  // Both the step and the mode are moved off their starting values, so that one Go Back has to
  // reset the two of them without dismissing the window.
  session.setStep(Step::setupMode);
  session.setMode(Mode::restore);
  QPushButton* back = nullptr;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == "Go Back" && button->isVisible()) back = button;
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(session.step(), Step::model);
  EXPECT_EQ(session.mode(), Mode::install);
  EXPECT_EQ(dismissed, 0);

  // The name from data stays plain text: its ampersand isn't a mnemonic.
  session.setStep(Step::firstStart);
  EXPECT_EQ(window.primaryButton()->text(), "It’s Plugged In Again");
  QTest::keyClick(&window, Qt::Key_Escape);  // no Cancel on this step
  EXPECT_EQ(session.step(), Step::firstStart);
  session.setStep(Step::identify);
  // A QPointer becomes null when its widget is destroyed, so the checks below can tell a button
  // still waiting for deletion from one that is gone. A raw pointer would dangle.
  QPointer<QPushButton> cancel;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == "Cancel" && button->isVisible()) cancel = button;
  ASSERT_TRUE(cancel);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(session.step(), Step::model);
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(cancel) << "Cancel goes once its own click is over";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(cancel);
}

TEST(InstallWindow, RestoreListChoosesABackupAndGoesBackToInstalling) {
  auto backup = [](QString id, QString guess, qint64 size, int day) {
    FirmwareBackupRecord r;
    r.id = id;
    r.chip = "ESP32-S3";
    r.mac = "c0:db:12:34:56:78";
    r.modelGuess = guess;
    r.flashSize = size;
    r.capturedAt = QDateTime(QDate(2026, 3, day), QTime(9, 30), QTimeZone::utc());
    r.provenance = "Before vesk was installed";
    return r;
  };
  // The two sizes pin down the rounding: 16,777,216 bytes are exactly 16 × 1024 × 1024 and read 16
  // MB, while one byte fewer reads 15 MB, so the size is cut down and not rounded to the nearest.
  // The first row's empty guess makes its title fall back on the chip and the address.
  const std::vector rows{backup("B2", "", 16'777'216, 4), backup("B1", "Xteink X4 Pro", 16'777'215, 3)};
  EXPECT_EQ(restoreRowTitle(rows[0]), "ESP32-S3 · c0:db:12:34:56:78");
  EXPECT_TRUE(restoreRowDetail(rows[0]).endsWith(" · 16 MB · Before vesk was installed"));
  EXPECT_TRUE(restoreRowDetail(rows[1]).contains(" · 15 MB · "));

  InstallSession session;
  InstallWindow window(session, [] {}, [&] { return rows; });
  window.show();
  session.setMode(Mode::restore);
  EXPECT_EQ(window.windowTitle(), "");  // the frame owns the title; the view only signals it
  // Restore mode alone isn't enough to go on: the button stays disabled until a backup is chosen.
  EXPECT_FALSE(window.primaryButton()->isEnabled());
  // A row's object name is its backup's id, which is how the test finds it.
  auto* row = window.findChild<QPushButton*>("B1");
  ASSERT_TRUE(row);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(session.restoreFrom());
  EXPECT_EQ(session.restoreFrom()->id, "B1");
  EXPECT_TRUE(window.primaryButton()->isEnabled());
  EXPECT_EQ(steps(session)[0].subtitle, QLocale().toString(QDate(2026, 3, 3), QLocale::ShortFormat));

  QPushButton* instead = nullptr;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == "Install vesk Instead") instead = button;
  ASSERT_TRUE(instead);
  QTest::mouseClick(instead, Qt::LeftButton);
  EXPECT_EQ(session.mode(), Mode::install);
  EXPECT_EQ(session.step(), Step::model);
  EXPECT_TRUE(session.restoreFrom());  // untouched
}

// Each model card shows when it has the keyboard's focus: a ring in the highlight around it,
// apart from the chosen card's border.
TEST(InstallWindow, ModelCardsShowTheKeyboardFocus) {
  InstallSession session;
  InstallWindow window(session, [] {}, [] { return std::vector<FirmwareBackupRecord>{}; });
  window.resize(860, 560);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(session.step(), Step::model);
  // Being checkable sets the model cards apart from the window's other buttons.
  std::vector<QPushButton*> cards;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->isCheckable() && button->isVisible()) cards.push_back(button);
  // With fewer than two cards the check that the others have no ring would pass without testing
  // anything.
  ASSERT_GE(cards.size(), 2u);
  const QColor highlight = window.palette().color(QPalette::Active, QPalette::Highlight);
  // Looks along the second pixel row from the top for the exact highlight colour. One matching
  // pixel is enough, but a blended shade doesn't count.
  const auto ringed = [&](QWidget* card) {
    const QImage image = card->grab().toImage();
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, 1) == highlight) return true;
    return false;
  };
  for (QPushButton* card : cards) {
    card->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(card->hasFocus());
    EXPECT_TRUE(ringed(card)) << card->accessibleName().toStdString();
    for (QPushButton* other : cards) {
      if (other != card) {
        EXPECT_FALSE(ringed(other)) << other->accessibleName().toStdString();
      }
    }
  }
}

// The page's scroll area is no Tab stop of its own, which showed nothing between Cancel and the
// first card: its controls scroll into view as they take the focus.
TEST(InstallWindow, ThePageIsNoTabStopOfItsOwn) {
  InstallSession session;
  InstallWindow window(session, [] {}, [] { return std::vector<FirmwareBackupRecord>{}; });
  window.resize(860, 560);
  window.show();
  const auto stops = shell::focusOrder(&window);
  // An empty list would let the loop below pass without checking a single stop.
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
}

// Each line that waits on the reader has a busy indicator beside it.
TEST(InstallWindow, WaitingLinesTurnASpinner) {
  InstallSession session;
  InstallWindow window(session, [] {}, [] { return std::vector<FirmwareBackupRecord>{}; });
  window.resize(860, 560);
  window.show();
  session.setStep(Step::firstStart);
  QLabel* line = nullptr;
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisibleTo(&window) && label->text() == "Waiting for vesk to answer…") line = label;
  ASSERT_TRUE(line);
  // The search starts at the line's own parent, so a progress bar elsewhere in the window can't
  // satisfy it.
  const auto* spinner = line->parentWidget()->findChild<QProgressBar*>();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisibleTo(&window));
  // A maximum of 0, with the minimum also at 0, is how QProgressBar shows a busy state.
  EXPECT_EQ(spinner->maximum(), 0) << "it turns without a measure";
  EXPECT_LT(spinner->geometry().right(), line->geometry().left());
  // Centres are whole pixels, so an odd and an even height can differ by one even when aligned.
  EXPECT_NEAR(spinner->geometry().center().y(), line->geometry().center().y(), 1);
}

// Writes each step's page when $VESK_SCREENSHOTS names a folder; does nothing otherwise.
TEST(InstallWindow, Screenshots) {
  InstallSession session;
  InstallWindow window(session, [] {}, [] { return std::vector<FirmwareBackupRecord>{}; });
  window.resize(860, 560);
  window.show();
  session.setChosenModel("x4pro");
  const std::pair<Step, const char*> shots[] = {{Step::model, "install-model"}, {Step::setupMode, "install-setup"},
                                                {Step::identify, "install-identify"}, {Step::backup, "install-backup"},
                                                {Step::write, "install-write"}, {Step::firstStart, "install-first-start"}};
  for (const auto& [step, name] : shots) {
    session.setStep(step);
    window::writeScreenshots(window, name);
  }
  // A restore's setup page names the backup's model, whatever model was chosen before.
  session.setChosenModel("x3");
  // The chosen x3 differs from the backup's x4pro on purpose: a page that read the wrong one would
  // show it in the picture. Nothing here asserts on it.
  session.setMode(Mode::restore);
  FirmwareBackupRecord backup;
  backup.modelGuess = "x4pro";
  backup.chip = "ESP32-S3";
  session.setRestoreFrom(backup);
  session.setStep(Step::model);
  session.setStep(Step::setupMode);
  window::writeScreenshots(window, "install-restore-setup");
}

TEST(DeviceIllustration, SetupKeyPositionsLightTheirKey) {
  struct Case {
    std::optional<QString> position;
    std::optional<QString> lit;
  };
  // Every side position lights the one side key, so side-left and side-upper both give "side". Of
  // the front positions tested only front-1 lights, as itself; front-2, front-3 and a missing
  // position light nothing.
  for (const Case& c : {Case{"side-left", "side"}, Case{"side-upper", "side"}, Case{"side", "side"},
                        Case{"front-1", "front-1"}, Case{"front-2", std::nullopt}, Case{"front-3", std::nullopt},
                        Case{std::nullopt, std::nullopt}}) {
    EXPECT_EQ(DeviceIllustration::litKey(c.position), c.lit) << c.position.value_or("none").toStdString();
  }
}

}  // namespace
}  // namespace vesk::installwindow
