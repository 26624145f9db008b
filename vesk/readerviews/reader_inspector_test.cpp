/*
 * These tests drive the reader inspector through a model opened either on the prototype library or
 * with a hub whose tables they fill by hand. After editing the hub a test calls hubChanged() and
 * reads the same inspector again, which shows that its rows follow the model without being
 * rebuilt. Requests to open a window land in a list, so the tests can tell what was asked for
 * without a window appearing.
 */
#include "vesk/readerviews/reader_inspector.h"

#include "vesk/readerviews/readerviews_test_library.h"
#include "vesk/readerviews/wireless_setup_sheet.h"
#include "vesk/readerviews/wireless_sync_section.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace vesk::readerviews::test {
namespace {

using Update = ReaderHubInterface::FirmwareUpdate;

class ReaderInspectorTest : public ReaderViewsTest {
 protected:
  // Call this once the library is open, because the context takes the model as it stands now. The
  // action captures the fixture, so the inspector must go before the fixture does; the tests hold
  // it in a local pointer.
  std::unique_ptr<ReaderInspector> makeInspector(const QString& reader) {
    window::PaneContext context{model_.get(), {}, reader};
    context.actions.openWindow = [this](const QString& scene) { opened_ << scene; };
    auto inspector = std::make_unique<ReaderInspector>(context);
    inspector->resize(300, 820);
    inspector->show();
    // Lets the pending show and layout events run, so callers read a settled widget.
    QCoreApplication::processEvents();
    return inspector;
  }
  QStringList opened_;
};

TEST_F(ReaderInspectorTest, PrototypeReaderHasNoWirelessSection) {
  openPrototype();
  auto inspector = makeInspector(AppModel::sampleReaderID());
  // isVisibleTo() asks whether the section would show if the inspector did, so the answer doesn't
  // hang on the real window being on screen.
  EXPECT_FALSE(inspector->wireless()->isVisibleTo(inspector.get())) << "no hub, no section";
  EXPECT_EQ(inspector->value("Type size")->text(), model_->appearanceSummary(AppModel::sampleReaderID()).size);
  EXPECT_EQ(inspector->value("Original firmware")->text(), "Kept on this computer and in your last backup · 12 Sep");
  EXPECT_FALSE(inspector->firmwareRow()->isVisibleTo(inspector.get())) << "the prototype's firmware is up to date";
  EXPECT_TRUE(inspector->forgetButton()->isEnabled());
  window::writeScreenshots(*inspector, "reader-inspector");

  model_->syncNow(AppModel::sampleReaderID());
  QCoreApplication::processEvents();
  EXPECT_FALSE(inspector->forgetButton()->isEnabled()) << "no forgetting while syncing";

  QTest::mouseClick(inspector->recoveryButton(), Qt::LeftButton);
  EXPECT_EQ(opened_, QStringList{"install"});
}

TEST_F(ReaderInspectorTest, FirmwareRowAndForgetFollowTheHubsUpdate) {
  openWithHub();
  addReader("r1", "Desk");
  hub_->usb.insert("r1");
  // The update is in place before the inspector is built, so this checks the first fill; the later
  // steps check refreshes.
  hub_->updates.insert("r1", Update{Update::Kind::sending, 0.25, {}, {}, {}});
  hubChanged();
  auto inspector = makeInspector("r1");
  ASSERT_TRUE(inspector->firmwareRow()->isVisibleTo(inspector.get()));
  EXPECT_EQ(inspector->firmwareRow()->row().kind, FirmwareRow::Kind::sending);
  EXPECT_FALSE(inspector->forgetButton()->isEnabled()) << "no forgetting while an update is sent";
  window::writeScreenshots(*inspector, "reader-inspector-sending");

  hub_->updates["r1"] = Update{Update::Kind::restarting, 0, "2.2", clock_->now(), {}};
  hubChanged();
  EXPECT_FALSE(inspector->forgetButton()->isEnabled());

  // The markup proves that the hub's message is shown as typed. text() would return the same
  // string in either format, so the check of textFormat() is the one that decides.
  hub_->updates["r1"] = Update{Update::Kind::failed, 0, {}, {}, "<b>The image didn’t check out.</b>"};
  hubChanged();
  EXPECT_EQ(inspector->firmwareRow()->text()->text(), "<b>The image didn’t check out.</b>");
  EXPECT_EQ(inspector->firmwareRow()->text()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(inspector->forgetButton()->isEnabled());

  hub_->updates.clear();
  hubChanged();
  EXPECT_FALSE(inspector->firmwareRow()->isVisibleTo(inspector.get())) << "no update carried in a test build";
  EXPECT_FALSE(inspector->showBackupButton()->isVisibleTo(inspector.get())) << "no backup kept here";
  EXPECT_EQ(inspector->value("Original firmware")->text(), "No backup here: it was installed without one, or elsewhere.");

  QTest::mouseClick(inspector->recoveryButton(), Qt::LeftButton);
  EXPECT_EQ(opened_, QStringList{"install"}) << "opens the window without a record too";

  inspector->forgetButton()->click();
  // The question is found as a child right after click() returns, so it has to be opened without
  // blocking; a nested event loop would leave the test waiting here.
  auto* ask = inspector->findChild<QMessageBox*>();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->text(), "Forget Desk?");
  ask->reject();
}

TEST_F(ReaderInspectorTest, WirelessSectionStatesAndForgetting) {
  openWithHub();
  addReader("r1", "Desk");
  auto inspector = makeInspector("r1");
  WirelessSyncSection* section = inspector->wireless();
  ASSERT_TRUE(section->isVisibleTo(inspector.get()));
  EXPECT_EQ(section->statusValue()->text(), "Not set up");
  EXPECT_EQ(section->state().action, WirelessState::Action::text);

  hub_->usb.insert("r1");
  hub_->caps.insert("r1", wifiCapabilities());
  // The hub's own words, "Access denied", come back at the end of the sentence checked below.
  hub_->problem = links::ReaderBrowser::Problem{links::ReaderBrowser::Problem::Kind::denied, "Access denied"};
  hubChanged();
  EXPECT_EQ(section->actionButton()->text(), "Set Up Wireless Sync…");
  EXPECT_TRUE(section->actionButton()->isVisibleTo(inspector.get()));
  EXPECT_EQ(section->state().problem, "vesk can’t look for readers on the network: Access denied");
  window::writeScreenshots(*inspector, "reader-inspector-wireless");

  // The cable and the network problem go away in the same step, so the paired state is read
  // without either of them.
  hub_->usb.clear();
  hub_->paired.insert("r1");
  hub_->problem.reset();
  hubChanged();
  EXPECT_EQ(section->statusValue()->text(), "Paired with this computer");
  ASSERT_TRUE(section->forgetButton()->isVisibleTo(inspector.get()));
  section->askForget();
  ASSERT_TRUE(section->forgetDialog());
  QMessageBox* ask = section->forgetDialog();
  EXPECT_EQ(ask->text(), "Stop syncing this reader over Wi-Fi?");
  // The button is found by its exact label. If no label matches, nothing is clicked and the check
  // for the hub's call fails.
  for (QAbstractButton* b : ask->buttons())
    if (b->text() == "Forget") b->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(hub_->calls.contains("forgetWireless r1"));
  EXPECT_EQ(section->statusValue()->text(), "Not set up");
  // The cable was taken out above, so the section falls back to asking for it rather than offering
  // the setup button again.
  EXPECT_EQ(section->state().actionText, "Connect the reader to this computer with its cable to set up Wireless sync.");
}

}  // namespace
}  // namespace vesk::readerviews::test
