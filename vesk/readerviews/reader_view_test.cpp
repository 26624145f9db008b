/*
 * Plays the reader page from the outside: tests click its buttons, press keys and move a manual
 * clock, then read what the widgets show. Some run the prototype's sample reader through a sync,
 * others edit a hub by hand and call hubChanged(). Two build a contents card on its own, with a
 * made-up detail, to check its geometry, its tabs and its row limit. Panels are replaced as the
 * state changes, so tests fetch them again after a change of phase, and hold on to a pointer where
 * they mean to prove that a widget was kept.
 */
#include "vesk/readerviews/reader_view.h"

#include "vesk/readerviews/away_reader_view.h"
#include "vesk/readerviews/connected_reader_view.h"
#include "vesk/readerviews/contents_card.h"
#include "vesk/readerviews/device_header.h"
#include "vesk/readerviews/reader_toolbar.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/readerviews_test_library.h"
#include "vesk/readerviews/step_row.h"
#include "vesk/readerviews/sync_card.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/fonts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace vesk::readerviews::test {
namespace {

using namespace std::chrono_literals;

// Every text a widget shows, for checks that don't care where.
QStringList texts(const QWidget& root) {
  // Labels come first and buttons after them, so the list doesn't follow the order on screen.
  // Hidden widgets are left out, including those inside a closed group.
  QStringList all;
  for (const QLabel* l : root.findChildren<QLabel*>())
    if (l->isVisibleTo(&root)) all << l->text();
  for (const QAbstractButton* b : root.findChildren<QAbstractButton*>())
    if (b->isVisibleTo(&root)) all << b->text();
  return all;
}

// Matches part of a text, so a check can leave out words that vary, such as a time.
bool shows(const QWidget& root, const QString& text) {
  for (const QString& t : texts(root))
    if (t.contains(text)) return true;
  return false;
}

class ReaderPageTest : public ReaderViewsTest {
 protected:
  // The library must be open already, because the view connects to the model and reads it while it
  // is being built.
  std::unique_ptr<ReaderView> makeView(const QString& reader) {
    window::PaneContext context{model_.get(), {}, reader};
    auto view = std::make_unique<ReaderView>(context);
    view->resize(980, 900);
    view->show();
    // Keyboard shortcuts answer in the active window.
    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();
    return view;
  }
  // Needs the connected page to be showing. It answers null when the sync card holds another
  // panel, which is how the tests tell the phases apart.
  SyncingPhase* syncing(ReaderView& view) {
    return qobject_cast<SyncingPhase*>(view.connectedPage()->syncCard()->current());
  }
  SyncSummary* summaryOf(ReaderView& view) {
    return qobject_cast<SyncSummary*>(view.connectedPage()->syncCard()->current());
  }
};

// The sample reader's sync, played on the clock, step by step on its page.
TEST_F(ReaderPageTest, SyncNowPlaysTheStepsAndEndsWithTheLog) {
  openPrototype();
  auto view = makeView(AppModel::sampleReaderID());
  ASSERT_EQ(view->page(), ReaderView::Page::connected);
  EXPECT_EQ(view->toolbar()->title()->text(), "myvesk");
  EXPECT_TRUE(view->toolbar()->subtitle()->text().endsWith(" · connected by USB"));
  window::writeScreenshots(*view, "reader-connected");

  SyncSummary* summary = summaryOf(*view);
  ASSERT_TRUE(summary);
  QTest::mouseClick(summary->syncNow(), Qt::LeftButton);
  ASSERT_TRUE(syncing(*view));
  EXPECT_FALSE(view->toolbar()->button()->isEnabled()) << "no eject while syncing";

  // At 0.9 s the second row, index 1, has just become the current step and its bar still stands at
  // 0.
  advance(*clock_, 900ms);
  SyncingPhase* steps = syncing(*view);
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->row(1)->data().state, StepState::now);
  EXPECT_TRUE(steps->row(1)->progress()->isVisibleTo(view.get()));
  EXPECT_EQ(steps->row(1)->progress()->value(), 0);
  // Kept to compare with later: a tick that rebuilt the rows would give another pointer.
  StepRow* copying = steps->row(1);

  // 1.7 s into the sync, in the middle of the copying.
  advance(*clock_, 800ms);
  EXPECT_EQ(syncing(*view), steps) << "a percent tick sets the rows in place";
  EXPECT_EQ(steps->row(1), copying);
  EXPECT_TRUE(steps->row(1)->detail()->text().startsWith("Sending “"));
  window::writeScreenshots(*view, "reader-syncing-copying");

  advance(*clock_, 1500ms);  // 3.2 s
  // The bar counts in finer units than percent: it reads 980 a tenth of a second before the model
  // reports 100.
  EXPECT_EQ(steps->row(1)->progress()->value(), 980);
  advance(*clock_, 100ms);  // 3.3 s: all copied, the check begins
  EXPECT_EQ(model_->syncPercent(), 100);
  EXPECT_EQ(steps->row(1)->data().state, StepState::done);
  EXPECT_FALSE(steps->row(1)->progress()->isVisibleTo(view.get()));

  advance(*clock_, 900ms);  // 4.2 s: the switch
  EXPECT_EQ(steps->row(3)->data().state, StepState::now);
  EXPECT_FALSE(steps->stopButton()->isEnabled());
  EXPECT_TRUE(steps->switching()->isVisibleTo(view.get()));
  EXPECT_EQ(steps->switching()->text(), "Switching now — this step can’t be interrupted safely.");
  EXPECT_EQ(steps->stopButton()->shortcut(), QKeySequence(Qt::Key_Escape)) << "Escape stops, until the switch";
  // The key goes to the window rather than to the button, so it takes the way of a shortcut. The
  // button still has Escape assigned, but it is disabled and so doesn't answer.
  QTest::keyClick(view->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(model_->simPhase(), SyncPhase::syncing) << "Escape does nothing during the switch";
  window::writeScreenshots(*view, "reader-syncing-switching");

  advance(*clock_, 1700ms);  // 5.9 s
  ASSERT_EQ(model_->simPhase(), SyncPhase::done);
  // The summary from before the sync belongs to a panel that has since been replaced, so it is
  // fetched again.
  summary = summaryOf(*view);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(shows(*summary, "Last synced today, "));
  ASSERT_TRUE(summary->logGroup());
  EXPECT_EQ(summary->logGroup()->button()->text(), "What syncing did");
  // The log sits in a closed group, and shows() skips what is hidden, so the group must be opened
  // first.
  summary->logGroup()->setExpanded(true);
  EXPECT_TRUE(shows(*summary, "Up to date."));
  window::writeScreenshots(*view, "reader-synced");
}

TEST_F(ReaderPageTest, StoppingAtTheCopyingStepAndEjecting) {
  openPrototype();
  auto view = makeView(AppModel::sampleReaderID());
  model_->syncNow(AppModel::sampleReaderID());
  // 1.2 s falls within the copying step, which runs from 0.9 s to 3.3 s, so stopping is still
  // allowed.
  advance(*clock_, 1200ms);
  ASSERT_TRUE(syncing(*view));
  ASSERT_TRUE(syncing(*view)->stopButton()->isEnabled());
  // A guarded pointer turns null when its button is deleted, so the check after the click shows
  // that the panel was not destroyed while handling it.
  QPointer<QAbstractButton> stop = syncing(*view)->stopButton();
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(stop) << "the panel goes after the click that stopped the sync is over";
  ASSERT_TRUE(summaryOf(*view));
  EXPECT_EQ(summaryOf(*view)->summary().title, "Syncing Stopped");
  window::writeScreenshots(*view, "reader-stopped");

  // The same view changes over to the away page, so nothing is built anew by the test.
  QTest::mouseClick(view->toolbar()->button(), Qt::LeftButton);
  EXPECT_EQ(view->page(), ReaderView::Page::away);
  EXPECT_EQ(view->toolbar()->button()->text(), "Connect");
  EXPECT_TRUE(view->awayPage()->stateText()->text().startsWith("Not connected to this computer · last seen "));
  EXPECT_TRUE(view->awayPage()->sentence()->text().endsWith(" Its last-known contents stay visible below."));
  window::writeScreenshots(*view, "reader-away");
}

// A reader that went away while switching keeps its connected page and asks to reconnect.
TEST_F(ReaderPageTest, ASwitchInDoubtAsksToReconnect) {
  openWithHub();
  addReader("r1", "Desk");
  // The reader is on neither USB nor Wi-Fi; the unknown phase alone keeps it on the connected
  // page.
  Sync doubt;
  doubt.phase = SyncPhase::unknown;
  hub_->syncs.insert("r1", doubt);
  hubChanged();
  auto view = makeView("r1");
  ASSERT_EQ(view->page(), ReaderView::Page::connected);
  EXPECT_EQ(view->toolbar()->subtitle()->text(), "Xteink X4 · not connected");
  EXPECT_TRUE(view->connectedPage()->header()->stateText()->text().startsWith("Not connected · as last seen "));
  ASSERT_EQ(view->connectedPage()->syncCard()->panel(), SyncCard::Panel::unknown);
  auto* outcome = qobject_cast<OutcomePhase*>(view->connectedPage()->syncCard()->current());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->title()->text(), "Checking What Completed");
  // Only an enabled Eject fails here: a disabled one passes, and so does a Connect button.
  EXPECT_FALSE(view->toolbar()->button()->isEnabled() && view->toolbar()->button()->text() == "Eject");
  window::writeScreenshots(*view, "reader-unknown");

  QPushButton* reconnect = nullptr;
  for (auto* b : outcome->findChildren<QPushButton*>())
    if (b->text() == "Reconnect and Check…") reconnect = b;
  ASSERT_TRUE(reconnect);
  EXPECT_EQ(reconnect->shortcut(), QKeySequence(Qt::Key_Return)) << "Return reconnects";
  QTest::mouseClick(reconnect, Qt::LeftButton);
  EXPECT_TRUE(model_->connectSheet());
  // Records that the sheet was opened to settle this sync, not just to connect a reader.
  EXPECT_TRUE(model_->afterConnectGoesToDone());

  // Once the hub settles it, a reader that isn't connected gets the away page.
  model_->setConnectSheet(false);
  // Only the phase changes. With the doubt gone, nothing holds the connected page any longer.
  hub_->syncs["r1"].phase = SyncPhase::done;
  hubChanged();
  EXPECT_EQ(view->page(), ReaderView::Page::away);
}

TEST_F(ReaderPageTest, HeaderFollowsTheHub) {
  openWithHub();
  addReader("r1", "Desk");
  hub_->wifi.insert("r1");
  hub_->caps.insert("r1", wifiCapabilities());
  // The tags check that a notice from the reader isn't read as markup.
  hub_->noticeTexts.insert("r1", "<b>Low battery</b>");
  hubChanged();
  auto view = makeView("r1");
  ASSERT_EQ(view->page(), ReaderView::Page::connected);
  DeviceHeader* header = view->connectedPage()->header();
  EXPECT_EQ(header->stateText()->text(), "Connected over Wi-Fi");
  EXPECT_EQ(view->toolbar()->subtitle()->text(), "Xteink X4 · connected over Wi-Fi");
  EXPECT_EQ(header->notice()->text(), "<b>Low battery</b>");
  EXPECT_EQ(header->notice()->textFormat(), Qt::PlainText) << "a notice shows as typed";
  EXPECT_EQ(header->booksWords()->text(), "on the reader");
  EXPECT_TRUE(header->identity()->text().startsWith("Xteink X4 · 480 × 800 · 217 ppi   ·   vesk 2.1.0"));
  EXPECT_GT(header->bar()->capacity().base, 0.7);

  QTest::mouseClick(view->toolbar()->button(), Qt::LeftButton);
  EXPECT_TRUE(hub_->calls.contains("eject r1"));
  // The hub noted the call, and its change is then announced by hand, after which the page has to
  // follow.
  hubChanged();
  EXPECT_EQ(view->page(), ReaderView::Page::away);
}

TEST_F(ReaderPageTest, AReaderTheModelDoesNotKnow) {
  openWithHub();
  auto view = makeView("ghost");
  EXPECT_EQ(view->page(), ReaderView::Page::none);
  EXPECT_TRUE(shows(*view, "No Such Reader"));
  // The toolbar is filled in even though the model has no such reader, because refresh() sets it
  // before it returns early.
  EXPECT_EQ(view->toolbar()->button()->toolTip(), "Connect Reader (Ctrl+E)");
}

// The toolbar ends with the inspector button, and names the reader in its help as typed.
TEST_F(ReaderPageTest, ToolbarTogglesTheInspectorAndNamesTheReaderAsTyped) {
  openWithHub();
  addReader("r1", "<b>Desk</b>");
  hubChanged();
  auto view = makeView("r1");
  const QString help = view->toolbar()->button()->toolTip();
  // Tooltips can be read as rich text, so the name has to arrive escaped; a bare "<b>" would
  // vanish and make the name bold.
  EXPECT_TRUE(help.contains("&lt;b&gt;Desk&lt;/b&gt;")) << help.toStdString();
  QToolButton* inspector = view->toolbar()->inspectorToggle();
  ASSERT_TRUE(inspector);
  EXPECT_TRUE(inspector->isVisibleTo(view.get()));
  model_->setScenario(library::Scenario::everyday);  // the wish is kept only in the everyday library
  // The starting state is read, not assumed, so the test holds whether the inspector begins shown
  // or hidden.
  const bool shown = model_->showInspector();
  QTest::mouseClick(inspector, Qt::LeftButton);
  EXPECT_EQ(model_->showInspector(), !shown);
  // The label names what the next click does: if the inspector was shown before, it is hidden now
  // and the button offers to show it.
  EXPECT_EQ(inspector->text(), shown ? "Show Inspector" : "Hide Inspector");
}

// The page's Tab stops are its controls: neither the page's scroll area nor the inspector's is a
// stop that shows nothing.
TEST_F(ReaderPageTest, NoScrollAreaIsATabStop) {
  openPrototype();
  auto view = makeView(AppModel::sampleReaderID());
  const auto stops = shell::focusOrder(view.get());
  // Without this, an empty list would let the loop below pass without checking a thing.
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
}

// The contents card by keyboard: Tab reaches the rows, Space removes a copy from elsewhere and
// takes the removal back; its id opens, selected, for copying, by F2 or a click on it.
TEST_F(ReaderPageTest, ContentsByKeyboardAndTheIdToCopy) {
  openPrototype();
  auto view = makeView(AppModel::sampleReaderID());
  ContentsCard* contents = view->connectedPage()->contents();
  QListView* list = contents->list();
  // Finds a row tagged as coming from elsewhere; with several the last one wins, and -1 means
  // there is none.
  int hand = -1;
  for (int i = 0; i < contents->rows()->rowCount(); ++i)
    if (contents->rows()->entry(i).tags.contains(library::ReaderContent::Tag::device)) hand = i;
  ASSERT_GE(hand, 0);
  // The status is looked up by id rather than by row, so it is still found if the rows are rebuilt
  // in another order.
  const QString id = contents->rows()->entry(hand).id;
  EXPECT_NE(list->focusPolicy() & Qt::TabFocus, 0);
  list->setFocus();
  list->setCurrentIndex(contents->rows()->index(hand));
  // Answers `on` for an entry that isn't in the list, so the wait for `remove` goes on until the
  // entry itself says so.
  const auto statusOf = [&] {
    for (int i = 0; i < contents->rows()->rowCount(); ++i)
      if (contents->rows()->entry(i).id == id) return contents->rows()->entry(i).status;
    return library::CopyStatus::on;
  };
  QTest::keyClick(list, Qt::Key_Space);
  // The new status may not be there when the key press returns, so the test waits for it.
  ASSERT_TRUE(until([&] { return statusOf() == library::CopyStatus::remove; }));
  EXPECT_EQ(model_->notice()->text, "The book comes off this reader at its next sync.");
  // The row is made current again before the next key, in case the refreshed list has dropped its
  // selection.
  list->setCurrentIndex(contents->rows()->index(hand));
  // Return works the row's button as Space does.
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(until([&] { return statusOf() != library::CopyStatus::remove; }));
  EXPECT_EQ(model_->notice()->text, "Removal canceled.");

  // Looks the editor up afresh each time, since it exists only while the id is open.
  const auto idEditor = [&] { return list->viewport()->findChild<QLineEdit*>(); };
  list->setCurrentIndex(contents->rows()->index(hand));
  QTest::keyClick(list, Qt::Key_F2);
  ASSERT_TRUE(idEditor());
  EXPECT_EQ(idEditor()->text(), id);
  EXPECT_EQ(idEditor()->selectedText(), id);
  EXPECT_TRUE(idEditor()->isReadOnly());
  QTest::keyClick(idEditor(), Qt::Key_Escape);
  // Closed editors are deleted later, and an ordinary round of events needn't do it. Forcing it
  // here makes sure that the editor found after the click is a new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(idEditor());
  const QRect row = list->visualRect(contents->rows()->index(hand));
  // The delegate works out where the id is drawn, so the click lands on it whatever the font's
  // size.
  const QRect idLine = ContentsDelegate::idRect(row, *contents->rows(), contents->rows()->entry(hand));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, idLine.center());
  ASSERT_TRUE(idEditor());
  EXPECT_EQ(idEditor()->selectedText(), id);
}

// Titles keep the room to be read at every width of the card: a narrow one puts each row's
// state and place on a line under its title, and the list grows to show the taller rows.
TEST_F(ReaderPageTest, ContentsTitlesKeepTheirRoomAtEveryWidth) {
  openPrototype();
  shell::ReaderDetail detail;
  detail.reader.id = "r1";
  detail.reader.name = "Desk";
  detail.connected = true;
  for (int i = 0; i < 3; ++i) {
    library::ReaderContent c;
    // Pads the number to sixteen digits, so 1 becomes 0000000000000001 and the ids have equal
    // length.
    c.id = QString("%1").arg(i, 16, 10, QLatin1Char('0'));
    c.title = "A book with a title of some length " + QString::number(i);
    c.author = "Someone";
    c.state = "On reader · finished";
    c.place = "Chapter 3 · 12%";
    // Only the middle row is tagged, so tagged and untagged rows are measured side by side.
    if (i == 1) c.tags = {library::ReaderContent::Tag::device};
    detail.contents.push_back(c);
  }
  ContentsCard card(*model_);
  card.set(detail, SyncPhase::idle, QDateTime::currentDateTimeUtc());
  card.show();
  QListView* list = card.list();
  int narrowHeight = 0, wideHeight = 0;
  const QFontMetrics callout(window::textFont(window::TextStyle::callout));
  // Runs from narrow to wide; the heights at 420 and 1000 are kept for the comparison at the end.
  for (int width : {360, 420, 560, 700, 1000}) {
    card.resize(width, 900);
    QCoreApplication::processEvents();
    // Forces the item layout, so that the rectangles read next belong to the new width.
    list->doItemsLayout();
    int rows = 0;
    for (int i = 0; i < card.rows()->rowCount(); ++i) {
      const QRect r = list->visualRect(card.rows()->index(i));
      const auto g = ContentsDelegate::rowGeometry(r, card.rows()->buttonColumn(), card.rows()->entry(i));
      EXPECT_GE(g.text.width(), ContentsDelegate::titleRoom) << width;
      // Text, state and place are compared pair by pair, so no two of them may share a pixel.
      EXPECT_FALSE(g.text.intersects(g.state) || g.text.intersects(g.place) || g.state.intersects(g.place)) << width;
      EXPECT_TRUE(r.contains(g.state) && r.contains(g.place)) << width;
      const library::ReaderContent& entry = card.rows()->entry(i);
      if (rowButton(entry)) {
        const QRect b = ContentsDelegate::buttonRect(r, card.rows()->buttonColumn(), entry);
        EXPECT_FALSE(b.intersects(g.place) || b.intersects(g.state) || b.intersects(g.text)) << width;
      } else {
        // A row without a button keeps no room for one: its state reads whole, glyph and all.
        EXPECT_GE(g.state.width(), 15 + callout.horizontalAdvance(entry.state)) << width;
      }
      // The keyboard's ring closes inside the row, on every side.
      EXPECT_TRUE(r.contains(ContentsDelegate::ringRect(r, card.rows()->buttonColumn(), entry))) << width;
      rows += r.height();
    }
    // The rows' heights add up to the list's own, so no row is cut off and no empty space is left
    // under the last.
    EXPECT_EQ(list->height(), rows) << "the page scrolls, not the list: " << width;
    if (width == 420) narrowHeight = rows;
    if (width == 1000) wideHeight = rows;
  }
  // Both widths show the same three rows, so a greater height can only come from taller rows.
  EXPECT_GT(narrowHeight, wideHeight);
}

// The contents card: tabs, twelve rows and the rest behind "Show All", removal of a copy from
// elsewhere through the model, rebuilt only when the detail changes.
TEST_F(ReaderPageTest, ContentsTabsShowAllAndRemoval) {
  openPrototype();
  shell::ReaderDetail detail;
  detail.reader.id = "r1";
  detail.reader.name = "Desk";
  detail.connected = true;
  // Thirteen is one more than the card shows at first, the smallest number that brings up the
  // "Show All" button.
  for (int i = 0; i < 13; ++i) {
    library::ReaderContent c;
    c.id = QString("%1").arg(i, 16, 10, QLatin1Char('0'));
    c.title = QString("Book %1").arg(i);
    c.author = "Someone";
    c.state = "On reader";
    c.place = "—";
    // Even numbers from 0 to 12 are tagged, which makes seven.
    if (i % 2 == 0) c.tags = {library::ReaderContent::Tag::device}, c.status = library::CopyStatus::kept;
    detail.contents.push_back(c);
  }
  detail.contents[0].title = "<i>Not markup</i>";
  ContentsCard card(*model_);
  card.resize(860, 600);
  card.set(detail, SyncPhase::idle, QDateTime::currentDateTimeUtc());
  EXPECT_EQ(card.rows()->rowCount(), 12);
  EXPECT_TRUE(card.showAllButton()->isVisibleTo(&card));
  EXPECT_EQ(card.showAllButton()->text(), "Show All 13 Books");
  // The tab counts the whole detail, not the rows in view: the first twelve hold only six tagged
  // books, and the seventh is the hidden last one.
  EXPECT_EQ(card.tabButton(ContentsTab::device)->text(), "Not from This Library · 7");
  card.showAll();
  EXPECT_EQ(card.rows()->rowCount(), 13);
  EXPECT_FALSE(card.showAllButton()->isVisibleTo(&card));
  card.setTab(ContentsTab::device);
  EXPECT_EQ(card.rows()->rowCount(), 7) << "show all stays for every tab";
  // No book carries the tag for this tab, so the card has to say so in words.
  card.setTab(ContentsTab::older);
  EXPECT_EQ(card.rows()->rowCount(), 0);
  EXPECT_EQ(card.emptyText()->text(), "None.");
  card.setTab(ContentsTab::all);
  window::writeScreenshots(card, "reader-contents");

  const ContentsModel* before = card.rows();
  // The same detail again must leave the rows' model in place, so the pointer is compared.
  card.set(detail, SyncPhase::idle, QDateTime::currentDateTimeUtc());
  EXPECT_EQ(card.rows(), before);
  EXPECT_FALSE(card.rows()->buttonsEnabled() == false);
  // Only the phase differs from the call before, so this shows that the buttons follow it even
  // when the books stay the same.
  card.set(detail, SyncPhase::syncing, QDateTime::currentDateTimeUtc());
  EXPECT_FALSE(card.rows()->buttonsEnabled()) << "no removal while syncing";

  // The sample reader's hand copy comes off at the next sync, and the removal can be taken back.
  auto view = makeView(AppModel::sampleReaderID());
  // The card above has a made-up reader; this one is on the page of a reader the model knows, so
  // the removal can go through the model.
  ContentsCard* contents = view->connectedPage()->contents();
  int hand = -1;
  for (int i = 0; i < contents->rows()->rowCount(); ++i)
    if (contents->rows()->entry(i).tags.contains(library::ReaderContent::Tag::device)) hand = i;
  ASSERT_GE(hand, 0);
  const QString id = contents->rows()->entry(hand).id;
  contents->toggle(hand);
  // The notice is waited for because the next line reads its text.
  until([&] { return model_->notice().has_value(); });
  EXPECT_EQ(model_->notice()->text, "The book comes off this reader at its next sync.");
  const auto statusOf = [&] {
    for (int i = 0; i < contents->rows()->rowCount(); ++i)
      if (contents->rows()->entry(i).id == id) return contents->rows()->entry(i).status;
    return library::CopyStatus::on;
  };
  EXPECT_TRUE(until([&] { return statusOf() == library::CopyStatus::remove; }));
  // A removal that is still pending turns the row's button into the way to take it back.
  EXPECT_EQ(rowButton(contents->rows()->entry(hand))->text, "Cancel Removal");
}

}  // namespace
}  // namespace vesk::readerviews::test
