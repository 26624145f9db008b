#include "vesk/readerviews/connect_sheet.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/readerviews_test_library.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <string_view>

namespace vesk::readerviews::test {
namespace {

using namespace std::chrono_literals;

class ConnectSheetTest : public ReaderViewsTest {
 protected:
  // The sheet as the Library window presents it: a window-modal dialog that clears the model's
  // flag when it closes.
  QDialog* present() {
    model_->showConnectSheet(false);
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    sheet_ = new ConnectSheet(*model_, dialog);
    layout->addWidget(sheet_);
    QPointer<AppModel> model = model_.get();
    QObject::connect(dialog, &QDialog::finished, [model] {
      if (model) model->setConnectSheet(false);
    });
    QObject::connect(model_.get(), &AppModel::connectSheetChanged, dialog, [dialog, model] {
      if (model && !model->connectSheet()) dialog->close();
    });
    dialog->show();
    QCoreApplication::processEvents();
    dialog_ = dialog;
    return dialog;
  }

  QPointer<QDialog> dialog_;
  QPointer<ConnectSheet> sheet_;
};

TEST_F(ConnectSheetTest, ContinueWaitsThenTheSimulatedReaderSyncs) {
  openPrototype();
  model_->disconnectSampleReader();
  present();
  EXPECT_EQ(sheet_->title()->text(), "Connect myvesk");
  ASSERT_EQ(sheet_->steps().size(), 2u);
  EXPECT_TRUE(sheet_->steps()[0]->text().startsWith("Wake the reader and plug its USB-C cable"));
  EXPECT_FALSE(sheet_->help()->expanded());
  window::writeScreenshots(*dialog_, "connect-sheet");
  sheet_->help()->setExpanded(true);
  window::writeScreenshots(*dialog_, "connect-sheet-help");

  QTest::keyClick(dialog_, Qt::Key_Return);
  EXPECT_TRUE(sheet_->waiting());
  EXPECT_EQ(sheet_->waitingLine()->text(), "Waiting for myvesk…");
  window::writeScreenshots(*dialog_, "connect-sheet-waiting");
  advance(*clock_, 1500ms);
  EXPECT_TRUE(model_->connectSheet());
  advance(*clock_, 200ms);
  EXPECT_FALSE(model_->connectSheet());
  EXPECT_TRUE(model_->connected());
  EXPECT_EQ(model_->simPhase(), SyncPhase::syncing);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog_) << "the model closed the sheet";
}

// Opening the help grows the sheet: every step and the help keep all their lines.
TEST_F(ConnectSheetTest, OpenedHelpGrowsTheSheet) {
  openPrototype();
  model_->disconnectSampleReader();
  present();
  const int closed = dialog_->height();
  sheet_->help()->setExpanded(true);
  QCoreApplication::processEvents();
  EXPECT_GT(dialog_->height(), closed);
  std::vector<QLabel*> texts = sheet_->steps();
  for (QLabel* label : sheet_->help()->findChildren<QLabel*>()) texts.push_back(label);
  ASSERT_GT(texts.size(), sheet_->steps().size());
  for (QLabel* label : texts) {
    if (!label->isVisibleTo(dialog_) || !label->wordWrap()) continue;
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
  }
  sheet_->help()->setExpanded(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog_->height(), closed) << "and shrinks back when it closes";
}

// Whichever control had the focus when Return was pressed, the waiting page's Cancel has it
// next, so Space stops the wait.
TEST_F(ConnectSheetTest, TheWaitingPageTakesTheFocusFromTheSteps) {
  openPrototype();
  model_->disconnectSampleReader();
  for (const char* holder : {"continue", "help"}) {
    SCOPED_TRACE(holder);
    present();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_));
    QWidget* start = std::string_view(holder) == "help" ? static_cast<QWidget*>(sheet_->help()->button())
                                                        : sheet_->continueButton();
    ASSERT_TRUE(start);
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), start);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(sheet_->waiting());
    EXPECT_EQ(QApplication::focusWidget(), sheet_->cancelButton());
    ASSERT_TRUE(sheet_->cancelButton()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(model_->connectReading());
    EXPECT_FALSE(model_->connectSheet());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ConnectSheetTest, CancellingTheWaitStopsTheConnectionAndReopeningShowsTheSteps) {
  openPrototype();
  model_->disconnectSampleReader();
  present();
  QTest::mouseClick(sheet_->continueButton(), Qt::LeftButton);
  ASSERT_TRUE(sheet_->waiting());
  QTest::keyClick(dialog_, Qt::Key_Escape);
  EXPECT_FALSE(model_->connectSheet());
  EXPECT_FALSE(model_->connectReading());
  advance(*clock_, 2000ms);
  EXPECT_FALSE(model_->connected()) << "nothing happens at 1.6 s";
  EXPECT_EQ(model_->simPhase(), SyncPhase::idle);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  present();
  EXPECT_FALSE(sheet_->waiting()) << "a new opening starts with the steps";
  // Escape before Continue just closes.
  QTest::keyClick(dialog_, Qt::Key_Escape);
  EXPECT_FALSE(model_->connectSheet());
}

TEST_F(ConnectSheetTest, WithTheHubItClosesOnceTheReaderIsReachable) {
  openWithHub();
  addReader("r3", "Pocket", "x3");
  model_->setSidebar(library::SidebarItem::ofReader("r3"));
  present();
  EXPECT_EQ(sheet_->title()->text(), "Connect Pocket");
  EXPECT_TRUE(sheet_->steps()[0]->text().startsWith("Wake the reader and clip the pogo adapter to its back"));
  QTest::mouseClick(sheet_->continueButton(), Qt::LeftButton);
  advance(*clock_, 2000ms);
  EXPECT_TRUE(model_->connectSheet()) << "no time limit while waiting for a real reader";
  hub_->usb.insert("r3");
  advance(*clock_, 400ms);
  EXPECT_FALSE(model_->connectSheet());
}

}  // namespace
}  // namespace vesk::readerviews::test
