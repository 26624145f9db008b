/*
 * Drives the sheet through its widgets against a fake hub, whose fields set the answers and errors
 * and record what was asked. Gates are promises that hold a scan or join open until the test
 * finishes them, which makes the states in between observable. Sheets are deleted on close, and a
 * QPointer going null shows that it happened. Fields that the opening requests read must be set
 * before the sheet starts.
 */
#include "vesk/readerviews/wireless_setup_sheet.h"

#include "vesk/readerviews/readerviews_test_library.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace vesk::readerviews::test {
namespace {

using links::WifiNetwork;
using SetupError = ReaderHubInterface::SetupError;

class WirelessSetupSheetTest : public ReaderViewsTest {
 protected:
  void SetUp() override {
    ReaderViewsTest::SetUp();
    openWithHub();
    addReader("r1", "Desk");
    hub_->usb.insert("r1");
    hub_->caps.insert("r1", wifiCapabilities());
    // One network of each security kind, so each kind of row and password rule has an example.
    hub_->networks = {{"Home", -50, WifiNetwork::Security::personal},
                      {"Café", -60, WifiNetwork::Security::open},
                      {"Office", -80, WifiNetwork::Security::unsupported}};
    hubChanged();
  }
  QPointer<WirelessSetupSheet> openSheet() {
    QPointer<WirelessSetupSheet> sheet = new WirelessSetupSheet(*model_, "r1");
    // The sheet has no parent, so closing it is what deletes it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    sheet->start();
    // Both conditions are needed: scanning() is also false before the scan begins, while the
    // reader's state is still being read.
    until([&] { return !sheet->scanning() && !sheet->networks().empty(); });
    return sheet;
  }
  // Compares the text shown in the row, so a keep row is found only by its full “Keep …” label; no
  // match gives -1.
  int rowOf(WirelessSetupSheet& sheet, const QString& text) {
    for (int i = 0; i < sheet.list()->count(); ++i)
      if (sheet.list()->item(i)->text() == text) return i;
    return -1;
  }
  void pick(WirelessSetupSheet& sheet, const QString& text) {
    // In a single-selection list this also selects the row, so the sheet's own selection handler
    // makes the choice.
    sheet.list()->setCurrentRow(rowOf(sheet, text));
    QCoreApplication::processEvents();
  }
};

TEST_F(WirelessSetupSheetTest, KeepTheCurrentNetworkAndPair) {
  // Set before opening, because the sheet reads the reader's state once, at the start.
  hub_->info.network = "Home";
  hub_->info.paired = links::WirelessInfo::Paired::another;
  hub_->info.computerName = "Study";
  auto sheet = openSheet();
  // The keep row and the three scanned networks.
  ASSERT_EQ(sheet->list()->count(), 4);
  EXPECT_EQ(sheet->list()->item(0)->text(), "Keep “Home”");
  EXPECT_TRUE(sheet->list()->item(0)->isSelected()) << "the reader's network comes preselected";
  EXPECT_EQ(sheet->defaultButton()->text(), "Pair");
  EXPECT_TRUE(sheet->defaultButton()->isEnabled());
  EXPECT_TRUE(sheet->anotherNote()->isVisibleTo(sheet));
  EXPECT_TRUE(sheet->anotherNote()->text().startsWith("This reader is paired with “Study”."));
  // The keep row takes index 0, which moves “Office” from 2 to 3.
  EXPECT_FALSE(sheet->list()->item(3)->flags() & Qt::ItemIsEnabled) << "unsupported security can't be chosen";
  window::writeScreenshots(*sheet, "wireless-setup");

  // The button loses the focus when joining disables it, which is the case the focus check further
  // down needs.
  sheet->defaultButton()->setFocus();
  QTest::keyClick(sheet->defaultButton(), Qt::Key_Space);
  ASSERT_TRUE(until([&] { return sheet->isDone(); }));
  ASSERT_EQ(hub_->joins.size(), 1u);
  EXPECT_FALSE(hub_->joins[0].ssid) << "keeping sends no network";
  EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
  window::writeScreenshots(*sheet, "wireless-setup-done");
  // The keyboard goes on from the choices to Done.
  EXPECT_EQ(sheet->focusWidget(), sheet->doneButton());
  QTest::keyClick(sheet->focusWidget(), Qt::Key_Space);
  // A sheet closed this way is deleted by a deferred event; sending it now makes the deletion
  // happen before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(sheet);
}

TEST_F(WirelessSetupSheetTest, OpenAndProtectedNetworks) {
  auto sheet = openSheet();
  EXPECT_EQ(sheet->list()->count(), 3) << "no keep row without a network";
  EXPECT_FALSE(sheet->defaultButton()->isEnabled());

  pick(*sheet, "Home");
  EXPECT_TRUE(sheet->password()->isVisibleTo(sheet));
  EXPECT_EQ(sheet->defaultButton()->text(), "Join and Pair");
  // Tries both sides of each limit: a WPA passphrase has 8 to 63 characters, so 7 and 64 must
  // leave the button disabled.
  for (const auto& [length, ok] : {std::pair{7, false}, std::pair{8, true}, std::pair{63, true}, std::pair{64, false}}) {
    sheet->password()->setText(QString(length, 'k'));
    EXPECT_EQ(sheet->defaultButton()->isEnabled(), ok) << length;
  }
  sheet->password()->setText("wrong-password");
  window::writeScreenshots(*sheet, "wireless-setup-password");

  // The wrong password: its sentence in red, the password kept for another try.
  hub_->joinError = std::make_exception_ptr(SetupError(SetupError::Kind::network, links::WifiJoinState::wrongPassword));
  QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
  // QCoro tasks start running at once, so working_ was already set during the click and false here
  // means that the join has ended.
  ASSERT_TRUE(until([&] { return !sheet->working(); }));
  EXPECT_EQ(sheet->failureText()->text(), "The network refused the password.");
  EXPECT_TRUE(sheet->failureText()->isVisibleTo(sheet));
  EXPECT_EQ(sheet->password()->text(), "wrong-password");
  // The fake hub records a join that fails too, so the request can be checked after the error.
  EXPECT_EQ(hub_->joins.back().ssid, std::string("Home"));
  EXPECT_EQ(hub_->joins.back().password, "wrong-password");
  window::writeScreenshots(*sheet, "wireless-setup-failed");

  hub_->joinError = std::make_exception_ptr(SetupError(SetupError::Kind::declined));
  // The field still holds the old password while it is hidden, so the join below shows that the
  // text isn't sent to an open network.
  pick(*sheet, "Café");
  EXPECT_FALSE(sheet->password()->isVisibleTo(sheet));
  EXPECT_TRUE(sheet->defaultButton()->isEnabled());
  QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return !sheet->working(); }));
  EXPECT_EQ(hub_->joins.back().password, "") << "an open network gets no password";
  EXPECT_EQ(sheet->failureText()->text(), "Pairing was declined on the reader.");
  EXPECT_EQ(sheet->password()->text(), "wrong-password") << "kept when another network is picked";
}

TEST_F(WirelessSetupSheetTest, ProgressAndAFailedScan) {
  auto sheet = openSheet();
  pick(*sheet, "Café");
  // With the promise unfinished the join stays pending, and the sheet can be examined while it
  // works.
  hub_->joinGate = std::make_shared<QPromise<void>>();
  hub_->joinGate->start();
  QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
  // The text arrives through the progress callback, so this also waits until the hub has reported
  // that step.
  ASSERT_TRUE(until([&] { return sheet->stepText()->text() == "Pairing…"; }));
  EXPECT_TRUE(sheet->working());
  EXPECT_TRUE(sheet->stepText()->isVisibleTo(sheet));
  EXPECT_FALSE(sheet->lookAgain()->isEnabled());
  EXPECT_FALSE(sheet->cancelButton()->isEnabled());
  EXPECT_FALSE(sheet->defaultButton()->isEnabled());
  window::writeScreenshots(*sheet, "wireless-setup-working");
  hub_->joinGate->finish();
  ASSERT_TRUE(until([&] { return sheet->isDone(); }));
  hub_->joinGate.reset();

  // A failed scan keeps the rows of the last one.
  auto again = openSheet();
  // Set only after the sheet has opened, so that a good scan has already given the rows that must
  // survive this one.
  hub_->scanError = std::make_exception_ptr(links::ProtocolFailure::refused(6, "The reader’s scan failed."));
  QTest::mouseClick(again->lookAgain(), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return again->failure().has_value(); }));
  EXPECT_EQ(*again->failure(), "The reader couldn’t look for networks: The reader’s scan failed.");
  EXPECT_EQ(again->list()->count(), 3);
  hub_->scanError = nullptr;
  QTest::mouseClick(again->lookAgain(), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return !again->failure().has_value(); })) << "a good scan clears the failure";
  again->close();
  sheet->close();
}

TEST_F(WirelessSetupSheetTest, WithoutTheKeyNothingIsAsked) {
  // The refused key makes loadInfo() fail before it reaches the hub.
  hub_->keys->refuse = true;
  // Holds the scan open so that the key's failure can be read before a good scan clears it.
  // openSheet() won't do here, as it waits for the scan to end.
  hub_->scanGate = std::make_shared<QPromise<void>>();
  hub_->scanGate->start();
  QPointer<WirelessSetupSheet> sheet = new WirelessSetupSheet(*model_, "r1");
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->show();
  sheet->start();
  ASSERT_TRUE(until([&] { return sheet->scanning(); }));
  ASSERT_TRUE(sheet->failure());
  EXPECT_EQ(*sheet->failure(), "This computer’s key for Wireless sync couldn’t be made or kept in the keyring.");
  EXPECT_FALSE(hub_->calls.contains("info r1"));
  EXPECT_TRUE(hub_->calls.contains("scan r1")) << "the scan runs whatever the first step gave";
  // The line tells of the latest step: a good scan clears it.
  hub_->scanGate->finish();
  ASSERT_TRUE(until([&] { return !sheet->scanning(); }));
  EXPECT_FALSE(sheet->failure());
  sheet->close();
}

// Closing the sheet while the reader joins: the request ends in the hub, nothing touches the
// sheet that went away.
TEST_F(WirelessSetupSheetTest, ClosingWhileJoiningIsClean) {
  auto sheet = openSheet();
  pick(*sheet, "Café");
  hub_->joinGate = std::make_shared<QPromise<void>>();
  hub_->joinGate->start();
  // Called directly, without the button; the choice above already meets its condition.
  sheet->join();
  ASSERT_TRUE(until([&] { return sheet->working(); }));
  // close() goes past both the disabled Cancel button and the Escape guard, so the sheet can
  // vanish in the middle of a join.
  sheet->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(sheet);
  hub_->joinGate->finish();
  // Gives the waiting coroutine the chance to resume, find its sheet gone and return; one round
  // may not deliver every queued step.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(hub_->paired.contains("r1")) << "the hub finished the pairing";
}

}  // namespace
}  // namespace vesk::readerviews::test
