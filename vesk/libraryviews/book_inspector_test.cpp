/*
 * Checks the inspector by changing the model under it and reading back its widgets. The fixture
 * fills the model with five made-up books and builds the inspector on first use; each test then
 * sets the selection, books, readers or open tab and looks at the current content again. Tests
 * that write, such as those of the switch, status and collections, add real books to the library
 * and wait until the model reports the change. Later tests build single tabs directly from a book,
 * without the column around them. Pointer comparisons tell a change made in place from a rebuild.
 */
#include "vesk/libraryviews/book_inspector.h"

#include "vesk/window/appearance.h"
#include "vesk/libraryviews/inspector_copies_tab.h"
#include "vesk/libraryviews/inspector_overview_tab.h"
#include "vesk/libraryviews/inspector_saved_tab.h"
#include "vesk/libraryviews/inspector_section.h"
#include "vesk/libraryviews/inspector_tab_picker.h"
#include "vesk/libraryviews/place_box.h"
#include "vesk/libraryviews/several_books.h"
#include "vesk/import/monitoring_operations.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_test_library.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <map>

namespace vesk::libraryviews {
namespace {

using library::Book;
using library::CopyStatus;
using library::InspectorTab;
using library::ReadingStatus;

// A plain book that is on the readers and has no series, collections, problem or reading place, so
// that a test sets just what it is about. Without a title it is named after its id: "b2" gives
// "Book b2", which many checks rely on.
Book sampleBook(const QString& id, const QString& title = {}) {
  Book b;
  b.id = id;
  b.title = title.isEmpty() ? QStringLiteral("Book ") + id : title;
  b.author = QStringLiteral("Ann Author");
  b.language = QStringLiteral("English");
  b.format = QStringLiteral("epub");
  b.file = id + QStringLiteral(".epub");
  b.size = QStringLiteral("1 MB");
  b.onReaders = true;
  return b;
}

library::Reader reader(const QString& id, const QString& name) {
  library::Reader r;
  r.id = id;
  r.name = name;
  return r;
}

// Texts of the visible labels under `root`, in creation order.
QStringList labelTexts(const QWidget* root) {
  QStringList texts;
  // The search goes through the whole subtree, so labels nested in sections and callouts count as
  // well. Labels with empty text are left out.
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  return texts;
}

QStringList menuTexts(QMenu* menu) {
  // Sending the signal by hand runs whatever fills the menu on opening, so its entries can be read
  // without a pop-up on screen. Texts come back as the actions hold them, with a literal ampersand
  // still doubled.
  emit menu->aboutToShow();
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
  return texts;
}

// The inspector over a model whose books and readers the test sets itself; the operations
// that write reach a real, empty library.
class InspectorTest : public window::test::WindowLibrary {
 protected:
  void SetUp() override {
    WindowLibrary::SetUp();
    open(false);
    // These books are put into the model alone, not into the library. A list arriving from the
    // library replaces them, which is why several tests deliver chosen kinds of events and don't
    // run the event loop.
    model_->setBooks({sampleBook("b1"), sampleBook("b2"), sampleBook("b3"), sampleBook("b4"), sampleBook("b5")});
    // The inspector keeps its own copy of the actions, so they have to be complete before the
    // first call of inspector().
    actions_.undo = &undo_;
    // Records the name of the scene and opens no window.
    actions_.openWindow = [this](const QString& scene) { opened_ << scene; };
  }
  // Builds the inspector on the first call, so a test can prepare the model beforehand; later
  // calls return the same one. At 340 wide it has room for the tabs in their full form.
  BookInspector& inspector() {
    if (!inspector_) {
      inspector_ = std::make_unique<BookInspector>(*model_, actions_);
      inspector_->resize(340, 800);
      inspector_->show();
    }
    return *inspector_;
  }
  // Null when the content is of another kind, so a check of the result is also a check of the
  // kind. The content is asked for anew at each call, because a change in the model may have
  // replaced it.
  SingleBookInspector* single() { return qobject_cast<SingleBookInspector*>(inspector().content()); }
  SeveralBooksInspector* several() { return qobject_cast<SeveralBooksInspector*>(inspector().content()); }
  void TearDown() override {
    // The inspector refers to the model and to the undo stack, so it has to go before the base
    // class takes down what it set up.
    inspector_.reset();
    WindowLibrary::TearDown();
  }

  QUndoStack undo_;
  window::WindowActions actions_;
  // The scenes asked for through openWindow, in order.
  QStringList opened_;
  std::unique_ptr<BookInspector> inspector_;
};

TEST_F(InspectorTest, FollowsTheSelectionAndKeepsTheTab) {
  EXPECT_EQ(inspector().content()->objectName(), QStringLiteral("noBook"));
  EXPECT_TRUE(labelTexts(inspector().content()).contains(QStringLiteral("No Book Selected")));

  model_->setSelection({"b2"});
  ASSERT_TRUE(single());
  EXPECT_EQ(single()->title()->text(), QStringLiteral("Book b2"));

  model_->setSelection({"b1", "b2", "b3"});
  ASSERT_TRUE(several());
  EXPECT_EQ(several()->title()->text(), QStringLiteral("3 Books Selected"));

  model_->setSelection({"b1"});
  ASSERT_TRUE(single());
  // The segments are Overview, Saved and Copies, in that order, so index 2 is the copies tab. The
  // click has to store the choice in the model; that is how the tab is still open when b4 is
  // selected further down.
  auto* copies = qobject_cast<QAbstractButton*>(single()->picker()->segments(InspectorTabPicker::Form::tabs)
                                                    ->findChildren<QToolButton*>()
                                                    .at(2));
  QTest::mouseClick(copies, Qt::LeftButton);
  EXPECT_EQ(model_->inspectorTab(), InspectorTab::copies);
  EXPECT_TRUE(qobject_cast<CopiesTab*>(single()->tab()));
  model_->setSelection({"b4"});
  ASSERT_TRUE(single());
  EXPECT_EQ(single()->title()->text(), QStringLiteral("Book b4"));
  EXPECT_TRUE(qobject_cast<CopiesTab*>(single()->tab()));

  // Data is shown as typed, never as markup.
  auto books = model_->books();
  // Index 3 is b4, the book selected now, so the change has to show without a new selection.
  books[3].title = QStringLiteral("<b>Bold</b> & Co");
  model_->setBooks(books);
  EXPECT_EQ(single()->title()->textFormat(), Qt::PlainText);
  EXPECT_EQ(single()->title()->text(), QStringLiteral("<b>Bold</b> & Co"));
  // The title label takes the characters as they are, but the tooltip holds them escaped: the
  // angle brackets and the ampersand are written as entities.
  EXPECT_TRUE(single()->more()->toolTip().contains(QStringLiteral("More actions for &lt;b&gt;Bold&lt;/b&gt; &amp; Co")));
}

// A book the search or a filter hides leaves the inspector, and comes back with it.
// The inspector's Tab stops are its controls: its scroll area is no stop that shows nothing.
TEST_F(InspectorTest, ItsScrollAreaIsNoTabStop) {
  model_->setSelection({"b1"});
  ASSERT_TRUE(single());
  const auto stops = shell::focusOrder(&inspector());
  // Without this check an empty list would let the loop below pass without looking at anything.
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
}

TEST_F(InspectorTest, ShowsOnlySelectedBooksTheListShows) {
  model_->setSelection({"b2", "b3"});
  ASSERT_TRUE(several());
  // The search matches the title "Book b3" and hides b2. Two books stay selected, but one is left
  // to show, so the content changes from several books to one.
  model_->setSearch(QStringLiteral("b3"));
  ASSERT_TRUE(single());
  EXPECT_EQ(single()->title()->text(), QStringLiteral("Book b3"));
  model_->setSearch(QStringLiteral("nothing like it"));
  EXPECT_EQ(inspector().content()->objectName(), QStringLiteral("noBook"));
  EXPECT_TRUE(model_->selectedBooks().empty()) << "menu commands act on what is shown";
  model_->setSearch(QString());
  ASSERT_TRUE(several());
  // None of the sample books needs attention, so this filter hides both selected books. The
  // selection keeps their ids all the same, and they can come back once the filter is off.
  model_->setFilterAttention(true);
  EXPECT_EQ(inspector().content()->objectName(), QStringLiteral("noBook"));
  EXPECT_EQ(model_->selection(), (QSet<QString>{"b2", "b3"})) << "the selection itself is kept";
}

TEST_F(InspectorTest, HeaderAndTrash) {
  auto books = model_->books();
  books[0].series = QStringLiteral("Lighthouses, 2");
  // Index 1 is b2. A book in Trash gets the put-back button in place of preview, switch and more
  // menu; the two sets of controls exclude each other.
  books[1].trashed = true;
  model_->setBooks(books);
  model_->setSelection({"b1"});
  ASSERT_TRUE(single()->series());
  EXPECT_EQ(single()->series()->text(), QStringLiteral("Lighthouses, 2"));
  EXPECT_TRUE(single()->preview() && single()->onReaders() && single()->more());
  EXPECT_FALSE(single()->putBack());

  model_->setSelection({"b3"});
  // The book before this one had a series, so the accessor has to answer null for b3 even where
  // the controls are used again.
  EXPECT_FALSE(single()->series());

  // Trash is opened before b2 is selected, because the inspector shows a selected book just when
  // the current list shows it too.
  model_->setSidebar(library::SidebarItem::trash());
  model_->setSelection({"b2"});
  ASSERT_TRUE(single());
  EXPECT_TRUE(single()->putBack());
  EXPECT_FALSE(single()->preview() || single()->onReaders() || single()->more());
  EXPECT_TRUE(labelTexts(single()).contains(QStringLiteral(
      "In Trash, with its original and notes, until you empty it. It comes off readers at their next sync.")));
  EXPECT_TRUE(single()->picker());
}

TEST_F(InspectorTest, PreviewButtonNamesTheFocusedReader) {
  model_->setSelection({"b1"});
  EXPECT_EQ(single()->preview()->text(), QStringLiteral("Preview Pages"));
  // A reader id that no reader has. With no readers known, the click has to clear it and still
  // open the appearance window for b1.
  model_->setAppearanceReader(QStringLiteral("old"));
  single()->preview()->click();
  EXPECT_EQ(model_->appearanceBookID(), QStringLiteral("b1"));
  EXPECT_EQ(model_->appearanceReader(), std::nullopt);
  EXPECT_EQ(opened_, QStringList{QStringLiteral("appearance")});

  model_->setReaders({reader("r1", "Desk & Bed"), reader("r2", "Pocket")});
  // With two readers and no other choice made, the button names the first, r1. The ampersand is
  // doubled because a button takes a single one as the mark of a shortcut key.
  EXPECT_EQ(single()->preview()->text(), QStringLiteral("Preview on Desk && Bed"));
  single()->preview()->click();
  EXPECT_EQ(model_->appearanceReader(), QStringLiteral("r1"));
}

TEST_F(InspectorTest, SwitchPutsOnAndTakesOffWithUndo) {
  // The switch writes to the library, so this test needs a book that is really there; the
  // fixture's sample books exist in the model alone.
  addBook(QStringLiteral("real"), QStringLiteral("Real Book"));
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("real")).has_value(); }));
  model_->setSelection({"real"});
  ASSERT_TRUE(single()->onReaders()->isChecked());
  EXPECT_TRUE(single()->onReaders()->toolTip().contains(QStringLiteral("On every reader.")));
  single()->onReaders()->click();
  // The click starts an operation, and its outcome comes back through the model. The switch and
  // its tooltip are read after that, so they are checked against the stored state and not just the
  // click.
  ASSERT_TRUE(until([&] { return !model_->book(QStringLiteral("real"))->onReaders; }));
  EXPECT_FALSE(single()->onReaders()->isChecked());
  EXPECT_TRUE(single()->onReaders()->toolTip().contains(QStringLiteral("In the library only.")));
  EXPECT_EQ(undo_.undoText(), QStringLiteral("Take Off Readers"));
}

TEST_F(InspectorTest, RebuildsOnlyForWhatItShowsAndNeverUnderAnOpenMenu) {
  model_->setSelection({"b1"});
  // A QPointer turns null when its widget is deleted, so a new inspector that happens to get the
  // same address can't pass for the old one.
  QPointer<SingleBookInspector> before = single();
  ASSERT_TRUE(before);
  auto books = model_->books();
  // Index 1 is b2, which isn't selected. The list of books changes, but nothing the inspector
  // shows does, so the widgets must stay.
  books[1].title = QStringLiteral("Another book moved on");  // as a preparation step elsewhere
  model_->setBooks(books);
  EXPECT_EQ(single(), before);

  // The menu belongs to the inspector. If the content were replaced while it is open, the menu
  // would vanish under the pointer.
  QMenu* menu = before->more()->menu();
  menu->popup(before->more()->mapToGlobal(QPoint(0, before->more()->height())));
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  // Index 0 is b1, the book shown. Its new title and the new tab both arrive while the menu is
  // open, and neither may disturb it; both have to appear after it closes.
  books[0].title = QStringLiteral("Renamed meanwhile");
  model_->setBooks(books);
  model_->setInspectorTab(InspectorTab::copies);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(single(), before);
  menu->hide();
  // Only the inspector's own queued rebuild: the test's books aren't the library's.
  QCoreApplication::sendPostedEvents(&inspector(), QEvent::MetaCall);
  // Widgets given up with deleteLater go when this event is delivered. Sending it here makes sure
  // that what is read next doesn't rest on a widget about to be deleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(single());
  EXPECT_EQ(single()->title()->text(), QStringLiteral("Renamed meanwhile"));
  EXPECT_TRUE(qobject_cast<CopiesTab*>(single()->tab()));
}

// A light/dark switch only repaints; a change of the book is shown in the same controls; a
// change of the kind of content builds it anew, and the focus stays in the inspector.
// The books are the library's own: waiting for the window lets the library's first list arrive,
// which has none of the test's books.
TEST_F(InspectorTest, TheFocusedControlOutlivesARebuildAndASchemeSwitchRebuildsNothing) {
  addBook(QStringLiteral("real"), QStringLiteral("Real Book"));
  addBook(QStringLiteral("other"), QStringLiteral("Other Book"));
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("real")) && model_->book(QStringLiteral("other")); }));
  model_->setSelection({"real"});
  inspector().activateWindow();
  // A widget gets the application's focus just while its window is active, so the focus checks
  // below mean nothing before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector()));
  QPointer<SingleBookInspector> before = single();
  ASSERT_TRUE(before);
  before->onReaders()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), before->onReaders());

  // Dark and then light: whichever appearance the test began with, at least one of the two calls
  // is a real switch.
  window::Appearance::current().set({window::AppearanceKind::dark, false});
  window::Appearance::current().set({window::AppearanceKind::light, false});
  EXPECT_EQ(single(), before);
  EXPECT_EQ(QApplication::focusWidget(), before->onReaders());

  auto books = model_->books();
  // The title check below needs index 0 to be the selected book, "real".
  books[0].title = QStringLiteral("Renamed meanwhile");
  model_->setBooks(books);
  EXPECT_EQ(single(), before);
  EXPECT_EQ(single()->title()->text(), QStringLiteral("Renamed meanwhile"));
  EXPECT_EQ(QApplication::focusWidget(), before->onReaders());

  // Going from one book to two changes the kind of content, so the inspector that holds the
  // focused switch is replaced. The focus has to move into the new content and not drop out of the
  // window.
  model_->setSelection({"real", "other"});
  ASSERT_TRUE(several());
  // The old content has to be really gone first; until then the focus could still be on one of its
  // controls.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(several()->isAncestorOf(QApplication::focusWidget()));
}

// Moving from book to book keeps the column's controls, the focused one keeps the focus, and
// everything shown is the new book's: nothing of the previous book stays behind.
TEST_F(InspectorTest, AnotherBookIsShownInTheSameControls) {
  model_->setReaders({reader("r1", "Desk"), reader("r2", "Pocket")});
  model_->setCollections({QStringLiteral("Trip"), QStringLiteral("Work")});
  auto books = model_->books();
  // A copy of a book on one reader, with its state there. The reader's name matters too, as the
  // cards in the copies tab are looked up by it.
  const auto presence = [](const QString& id, const QString& name, CopyStatus status) {
    library::ReaderPresence p;
    p.readerID = id;
    p.reader = name;
    p.status = status;
    return p;
  };
  // The first book gets a series, a collection, a status, a place, a problem and an earlier file,
  // all of which the second lacks. Whatever fails to be cleared on the way to b2 then shows up in
  // the checks.
  books[0].series = QStringLiteral("Lighthouses, 2");
  books[0].collections = {QStringLiteral("Trip")};
  books[0].status = ReadingStatus::reading;
  books[0].lastPlace = library::BookPlace{40, QStringLiteral("Chapter 3"), QStringLiteral("Desk"), std::nullopt};
  books[0].copy = CopyStatus::attention;
  books[0].problem = QStringLiteral("Not an EPUB.");
  books[0].presences = {presence("r1", "Desk", CopyStatus::on), presence("r2", "Pocket", CopyStatus::queued)};
  books[0].olderFiles = {QStringLiteral("first.epub")};
  books[1].onReaders = false;
  books[1].format = QStringLiteral("markdown");
  // Both books are on Pocket, but b1 is still queued there and b2 has arrived. The copies part
  // below needs one reader in common with two different states.
  books[1].presences = {presence("r2", "Pocket", CopyStatus::on)};
  model_->setBooks(books);

  model_->setSelection({"b1"});
  inspector().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector()));
  QPointer<SingleBookInspector> shown = single();
  ASSERT_TRUE(shown);
  QPointer<QWidget> tab = shown->tab();
  shown->onReaders()->setFocus();

  model_->setSelection({"b2"});
  EXPECT_EQ(single(), shown);
  // The tab widget is kept as well as the inspector around it, so pointers into the tab's fixed
  // parts, such as the status box, stay good across books of the same kind.
  EXPECT_EQ(shown->tab(), tab);
  EXPECT_EQ(QApplication::focusWidget(), shown->onReaders());
  EXPECT_EQ(shown->bookID(), QStringLiteral("b2"));
  EXPECT_EQ(shown->title()->text(), QStringLiteral("Book b2"));
  EXPECT_FALSE(shown->series());
  EXPECT_FALSE(shown->onReaders()->isChecked());
  auto* overview = qobject_cast<OverviewTab*>(shown->tab());
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->status()->currentText(), QStringLiteral("Unread"));
  // b2 has no problem, no place and no collections: the callout, the place box and the chip of b1
  // have to be gone, and the note for a missing place has to be there instead.
  EXPECT_FALSE(overview->findChild<window::Callout*>());
  EXPECT_TRUE(overview->findChild<QLabel*>(QStringLiteral("noPlace")));
  EXPECT_FALSE(overview->findChild<PlaceBox*>());
  EXPECT_TRUE(overview->findChildren<Chip*>().isEmpty());
  EXPECT_TRUE(labelTexts(overview).contains(QStringLiteral("markdown")));
  // Its menus act on the book shown now.
  EXPECT_EQ(menuTexts(overview->addMenu()->menu()), (QStringList{"Trip", "Work"}));
  // The menu is filled on opening, so the signal comes before the last entry is triggered. An
  // entry still tied to the earlier book would open the report for b1.
  emit shown->more()->menu()->aboutToShow();
  shown->more()->menu()->actions().last()->trigger();
  EXPECT_EQ(model_->reportSheet(), QStringLiteral("b2"));

  // And back: the first book's place, callout and collection return.
  model_->setSelection({"b1"});
  EXPECT_EQ(single(), shown);
  EXPECT_EQ(shown->series()->text(), QStringLiteral("Lighthouses, 2"));
  // The overview pointer from before is used again here, which relies on the tab having been kept
  // through both changes of book.
  EXPECT_EQ(overview->findChild<PlaceBox*>()->where()->text(), QStringLiteral("Chapter 3"));
  EXPECT_TRUE(overview->findChild<window::Callout*>(QStringLiteral("problemCallout")));
  EXPECT_EQ(overview->findChildren<Chip*>().size(), 1);

  // The copies tab keeps a reader's card for the next book on that reader.
  model_->setInspectorTab(InspectorTab::copies);
  ASSERT_TRUE(qobject_cast<CopiesTab*>(shown->tab()));
  const auto cards = [&] {
    // Keyed by the accessible name, which is the reader's name. A card that has been taken out of
    // the tab has no parent and isn't counted.
    std::map<QString, QWidget*> byReader;
    for (auto* card : shown->tab()->findChildren<QWidget*>(QStringLiteral("copyRow")))
      if (card->parent()) byReader[card->accessibleName()] = card;
    return byReader;
  };
  const auto first = cards();
  // b1 has copies on Desk and Pocket, so there are two cards.
  ASSERT_EQ(first.size(), 2u);
  // The focused control goes with the earlier version's card; the focus stays in the column.
  auto* earlier = shown->tab()->findChild<QWidget*>(QStringLiteral("earlierFile"));
  ASSERT_TRUE(earlier);
  // The earlier file belongs to b1, and b2 has none, so the card with the focused button
  // disappears on the next selection. This is the case where the focus could be lost.
  earlier->findChild<QPushButton*>()->setFocus();
  model_->setSelection({"b2"});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(shown->tab()->findChild<QWidget*>(QStringLiteral("earlierFile")));
  EXPECT_TRUE(shown->isAncestorOf(QApplication::focusWidget()));
  const auto second = cards();
  ASSERT_EQ(second.size(), 1u);
  // The same widget as before, now filled for b2. The card for Desk may be deleted by this time,
  // so the pointers of the first map are compared and not followed.
  EXPECT_EQ(second.begin()->second, first.at(QStringLiteral("Pocket")));
  EXPECT_TRUE(labelTexts(shown->tab()).contains(QStringLiteral("On reader")));
  // The queued state of b1 must not remain on the card that was kept.
  EXPECT_FALSE(labelTexts(shown->tab()).contains(QStringLiteral("Goes on at next sync")));

  // Several books likewise.
  model_->setSelection({"b1", "b2"});
  QPointer<SeveralBooksInspector> group = several();
  ASSERT_TRUE(group);
  // b1 is on the readers and b2 isn't, so both directions are offered.
  EXPECT_TRUE(group->putOn() && group->takeOff());
  model_->setSelection({"b1", "b3", "b4"});
  EXPECT_EQ(several(), group);
  EXPECT_EQ(group->title()->text(), QStringLiteral("3 Books Selected"));
  // b1, b3 and b4 are all on the readers, so there is nothing to put on and that button goes,
  // although the inspector itself is the same.
  EXPECT_FALSE(group->putOn());
}

// A title, author or file name with no break point (a Markdown file titled by its name, a saved
// page titled by its address) wraps inside its words: the inspector asks for no more room than
// with a short title, and at its least width every tab stays within it, on every tab.
TEST_F(InspectorTest, TextsWithNoBreakPointWrapInsideTheirWords) {
  const QString name = QStringLiteral("alices_adventures_in_wonderland_by_lewis_carroll_project_gutenberg_11.md");
  const QString address = QStringLiteral("https://www.example.org/library/classics/alices-adventures-in-wonderland-by-lewis-carroll");
  Book unbroken = sampleBook("b1", name);
  unbroken.author = address;
  unbroken.series = name;
  unbroken.file = name;
  unbroken.collections = {name};
  // The same name with spaces for underscores: as many characters, but with places to break. It is
  // the measure for the preferred width, while the short title of b3 is the measure for the least
  // width.
  Book spaced = sampleBook("b2", QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')));
  spaced.author = QString(address).replace(QLatin1Char('/'), QLatin1Char(' '));
  spaced.series = spaced.title;
  spaced.file = spaced.title;
  Book short_ = sampleBook("b3", QStringLiteral("Emma"));
  model_->setCollections({name});
  model_->setBooks({unbroken, spaced, short_});
  // Only layouts run meanwhile: the test's books aren't the library's.
  const auto settled = [this](const QString& id) {
    model_->setSelection({id});
    // Layouts are recalculated when a posted layout request is delivered. Without this the size
    // hints could still be those of the book before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return single();
  };
  for (const InspectorTab tab : {InspectorTab::overview, InspectorTab::saved, InspectorTab::copies}) {
    SCOPED_TRACE(static_cast<int>(tab));
    model_->setInspectorTab(tab);
    ASSERT_TRUE(settled("b3"));
    // Both widths are stored as numbers before the next book is selected, because that book is
    // shown in the same widgets and changes their hints.
    const int least = settled("b3")->minimumSizeHint().width();
    const int spacedHint = settled("b2")->sizeHint().width();
    SingleBookInspector* shown = settled("b1");
    EXPECT_LE(shown->minimumSizeHint().width(), least);
    EXPECT_LE(shown->sizeHint().width(), spacedHint);

    // A narrow column in which the tabs must still keep their full form.
    inspector().resize(310, 800);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The content is no wider than the visible part of the scroll area, so nothing lies out of
    // reach to the side.
    EXPECT_LE(shown->scroll()->widget()->width(), shown->scroll()->viewport()->width());
    const QRect room = inspector().rect();
    InspectorTabPicker* picker = shown->picker();
    ASSERT_EQ(picker->form(), InspectorTabPicker::Form::tabs);
    const QList<QToolButton*> tabs = picker->segments(picker->form())->findChildren<QToolButton*>();
    ASSERT_EQ(tabs.size(), 3);
    for (QToolButton* button : tabs) {
      EXPECT_TRUE(button->isVisibleTo(&inspector()));
      // Mapped to the column's own coordinates, so that a button counts as outside even if the
      // widget around it reaches past the edge.
      EXPECT_TRUE(room.contains(QRect(button->mapTo(&inspector(), QPoint(0, 0)), button->size())))
          << button->mapTo(&inspector(), QPoint(0, 0)).x() << " + " << button->width() << " past " << room.width();
    }
    for (const QLabel* label : shown->findChildren<QLabel*>()) {
      // A hidden label takes no part in the layout, and its geometry says nothing about what is on
      // screen.
      if (!label->isVisibleTo(&inspector())) continue;
      EXPECT_LE(label->mapTo(&inspector(), QPoint(label->width(), 0)).x(), room.width()) << label->text().toStdString();
    }
    // Back to the usual width, so that the next tab is measured from the same start.
    inspector().resize(340, 800);
  }
}

TEST_F(InspectorTest, TabPickerNarrowsToCopiesThenToAMenu) {
  model_->setSelection({"b1"});
  InspectorTabPicker* picker = single()->picker();
  const QStringList tabs = [&] {
    QStringList texts;
    for (auto* b : picker->segments(InspectorTabPicker::Form::tabs)->findChildren<QToolButton*>()) texts << b->text();
    return texts;
  }();
  // Button texts carry a doubled ampersand for a literal one. The combo box further down shows its
  // entries as they are, with a single one.
  EXPECT_EQ(tabs, (QStringList{"Overview", "Saved \u00B7 0", "Copies && Versions"}));
  const int wide = picker->segments(InspectorTabPicker::Form::tabs)->sizeHint().width();
  const int shortWide = picker->segments(InspectorTabPicker::Form::shortTabs)->sizeHint().width();
  // The steps below need a real gap between the two forms; with equal widths the short form would
  // have no range of its own.
  ASSERT_LT(shortWide, wide);

  // Each form is tried at its limit. At exactly the width the full tabs ask for they are shown,
  // one pixel less gives the short ones, and one pixel less than those need gives the menu.
  picker->resize(wide, picker->height());
  EXPECT_EQ(picker->form(), InspectorTabPicker::Form::tabs);
  picker->resize(wide - 1, picker->height());
  EXPECT_EQ(picker->form(), InspectorTabPicker::Form::shortTabs);
  picker->resize(shortWide - 1, picker->height());
  EXPECT_EQ(picker->form(), InspectorTabPicker::Form::menu);
  model_->setInspectorTab(InspectorTab::saved);
  // Asked for again after the tab changed, and again after the next change, so that the test
  // doesn't depend on the picker outliving it. The width is set again for the same reason.
  picker = single()->picker();
  picker->resize(shortWide - 1, picker->height());
  EXPECT_EQ(picker->menu()->currentText(), QStringLiteral("Saved \u00B7 0"));
  EXPECT_EQ(picker->menu()->itemText(2), QStringLiteral("Copies & Versions"));
  // Sends the signal a user's choice sends. Setting the current index from code wouldn't send it,
  // and the model wouldn't hear of the choice.
  picker->menu()->activated(2);
  EXPECT_EQ(model_->inspectorTab(), InspectorTab::copies);
  picker = single()->picker();
  picker->resize(wide + 10, picker->height());
  EXPECT_EQ(picker->form(), InspectorTabPicker::Form::tabs);

  // The column itself: narrow gives the menu, wide the tabs (only layouts run meanwhile: the
  // test's books aren't the library's).
  inspector().resize(150, 800);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(single()->picker()->form(), InspectorTabPicker::Form::menu);
  inspector().resize(600, 800);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(single()->picker()->form(), InspectorTabPicker::Form::tabs);
}

TEST_F(InspectorTest, MoreMenuEndsWithThePreparationReport) {
  model_->setSelection({"b1"});
  const QStringList items = menuTexts(single()->more()->menu());
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.last(), QStringLiteral("Preparation Report"));
  // The menu was filled when its texts were read above, so its last action can be triggered
  // straight away.
  single()->more()->menu()->actions().last()->trigger();
  EXPECT_EQ(model_->reportSheet(), QStringLiteral("b1"));
}

// The ⋯ button's face is drawn in the appearance of the moment, also after a live switch.
TEST_F(InspectorTest, TheMoreButtonFollowsALiveSwitch) {
  model_->setSelection({"b1"});
  QToolButton* more = single()->more();
  ASSERT_TRUE(more);
  // The sum of the differences of the three channels: (10, 20, 30) and (12, 18, 33) are 2 + 2 + 3
  // = 7 apart.
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  using K = window::AppearanceKind;
  // Dark first and then light on the same button, so the second pass is a switch while the button
  // is on screen.
  for (const auto& [kind, other] : {std::pair{K::dark, K::light}, std::pair{K::light, K::dark}}) {
    window::Appearance::current().set({kind, false});
    const QImage image = more->grab().toImage();
    // A point near the left edge at half height, for the colour of the face and not of the dots.
    // It is compared for nearness to the shelf colour of either appearance, so a small difference
    // from drawing doesn't fail the test.
    const QColor face = image.pixelColor(4, image.height() / 2);
    EXPECT_LT(distance(face, window::resolvedColor(window::PaletteColor::shelf, kind)),
              distance(face, window::resolvedColor(window::PaletteColor::shelf, other)))
        << "face " << face.name().toStdString() << " in " << int(kind);
  }
}

// --- Overview ---

TEST_F(InspectorTest, OverviewCalloutsComeFirstAndOnlyWhenTheyApply) {
  struct Case {
    const char* name;
    CopyStatus copy;
    std::optional<QString> problem;
    QString missing;
    QStringList callouts;
  };
  // The problem callout needs both an attention state and a problem text; either one alone gives
  // nothing. The letters callout depends on the missing letters alone, whatever the state of the
  // copy.
  const Case cases[] = {
      {"both, problem first", CopyStatus::attention, QStringLiteral("Not an EPUB."), QStringLiteral("\u0416"),
       {"problemCallout", "lettersCallout"}},
      {"attention without a problem", CopyStatus::attention, std::nullopt, QString(), {}},
      {"a problem while on readers", CopyStatus::on, QStringLiteral("Not an EPUB."), QString(), {}},
      {"letters only", CopyStatus::on, std::nullopt, QStringLiteral("\u0416\u0436"), {"lettersCallout"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = sampleBook("b1");
    book.copy = c.copy;
    book.problem = c.problem;
    book.missingGlyphs = c.missing;
    OverviewTab tab(*model_, book);
    QStringList order;
    // The direct children in the order they were added: callouts are noted by object name and
    // sections by title, so one list shows both which are there and what comes first.
    for (QObject* child : tab.children())
      if (auto* w = qobject_cast<QWidget*>(child)) {
        if (qobject_cast<window::Callout*>(w)) order << w->objectName();
        else if (auto* s = qobject_cast<InspectorSection*>(w)) order << s->title();
      }
    EXPECT_EQ(order, c.callouts + QStringList({"Reading", "Reading Place", "Collections", "Information"}));
  }
  // A book whose original is gone says so first, and never that its original is kept; with nothing
  // known of any backup (a library restored on a new computer knows none), both ways are offered.
  for (const std::optional<QString>& problem : {std::optional<QString>(), std::optional<QString>("Not an EPUB.")}) {
    Book gone = sampleBook("b1");
    gone.copy = CopyStatus::attention;
    gone.problem = problem;
    // The missing original takes over the callout with or without a problem text: both passes
    // expect the same sentence, and "Not an EPUB." doesn't appear in it.
    gone.originalMissing = true;
    OverviewTab tab(*model_, gone);
    auto* callout = tab.findChild<window::Callout*>(QStringLiteral("problemCallout"));
    ASSERT_TRUE(callout);
    EXPECT_EQ(callout->accessibleName(),
              "The original file isn\u2019t on this computer. Restore it from a backup, or add the file again.");
    EXPECT_FALSE(callout->findChild<QLabel*>()->text().contains("The original is kept"));
  }
  // The sentence agrees with its count.
  const std::pair<const char*, std::vector<const char*>> letters[] = {
      {"\u0416", {"1 letter shows as boxes.", "12px\">\u0416</span> isn\u2019t in the reader\u2019s type."}},
      {"\u0416\u0436",
       {"2 letters show as boxes.", "12px\">\u0416\u200B\u0436</span> aren\u2019t in the reader\u2019s type."}},
      {"\u0416\u202F",
       {"2 letters show as boxes.", "12px\">\u0416 U+202F</span> aren\u2019t in the reader\u2019s type."}},
  };
  // One letter takes the singular and two the plural. Between two visible letters stands a
  // zero-width space, so that the line can break there. A character that can't be seen, such as
  // U+202F, is written out by its code and still counts as one letter.
  for (const auto& [missing, parts] : letters) {
    Book one = sampleBook("b1");
    one.missingGlyphs = QString::fromUtf8(missing);
    OverviewTab tab(*model_, one);
    const QString text = tab.findChild<window::Callout*>(QStringLiteral("lettersCallout"))->findChild<QLabel*>()->text();
    for (const char* part : parts) EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << text.toStdString();
    EXPECT_TRUE(text.contains(window::monoFont(12).family()));
  }
  // Letters no installed font holds (code points no letter has been given) are set without a
  // search through every font for each, at each layout: the paragraph doesn't fall back. Letters
  // its font holds fall back as any text does.
  QString unheld;
  // Sixteen code points, from 2FE0 up to and including 2FEF.
  for (char16_t c = 0x2FE0; c < 0x2FF0; ++c) unheld += QChar(c);
  const std::pair<QString, bool> fallbacks[] = {{unheld, false}, {QStringLiteral("\u0416\u0436"), true}};
  for (const auto& [missing, fallsBack] : fallbacks) {
    Book book = sampleBook("b1");
    book.missingGlyphs = missing;
    OverviewTab tab(*model_, book);
    const auto* label = tab.findChild<window::Callout*>(QStringLiteral("lettersCallout"))->findChild<QLabel*>();
    // The zero-width spaces put between the letters are removed first; with them in place the run
    // of letters wouldn't be found.
    EXPECT_TRUE(QString(label->text()).remove(QChar(0x200B)).contains(missing)) << "the letters themselves, shown as boxes";
    // NoFontMerging is the flag that stops the search through other fonts, so falling back means
    // that the flag is absent.
    EXPECT_EQ(!(label->font().styleStrategy() & QFont::NoFontMerging), fallsBack) << missing.toStdString();
  }
}

// A long line of letters with no space between them wraps: the tab fits the inspector's least
// width, so its tabs and its text stay within the window.
TEST_F(InspectorTest, ALongLineOfMissingLettersWraps) {
  Book book = sampleBook("b1");
  // 72 neighbouring code points, 0905 to 094C, with no space among them. The count in the callout
  // has to be 72 as well.
  for (char16_t c = 0x0905; c < 0x0905 + 72; ++c) book.missingGlyphs += QChar(c);
  OverviewTab tab(*model_, book);
  const QString text = tab.findChild<window::Callout*>(QStringLiteral("lettersCallout"))->findChild<QLabel*>()->text();
  EXPECT_TRUE(text.contains("72 letters show as boxes."));
  EXPECT_LE(tab.minimumSizeHint().width(), 300);
}

TEST_F(InspectorTest, OverviewReadingPlace) {
  Book book = sampleBook("b1");
  book.lastPlace = library::BookPlace{40, QStringLiteral("Chapter 3"), QStringLiteral("Desk"), std::nullopt};
  {
    // The book has a place but is still unread, and the status decides: no place box, just the
    // note.
    OverviewTab unread(*model_, book);
    EXPECT_TRUE(unread.findChild<QLabel*>(QStringLiteral("noPlace")));
    EXPECT_FALSE(unread.findChild<PlaceBox*>());
  }
  book.status = ReadingStatus::reading;
  OverviewTab reading(*model_, book);
  auto* box = reading.findChild<PlaceBox*>();
  ASSERT_TRUE(box);
  EXPECT_FALSE(reading.findChild<QLabel*>(QStringLiteral("noPlace")));
  // Just the end of the line is compared, from the percentage on, so that the styling in front of
  // it may change freely.
  EXPECT_TRUE(box->line()->text().endsWith(QStringLiteral("40%</span> \u00B7 on Desk")));
  ASSERT_TRUE(box->where());
  EXPECT_EQ(box->where()->text(), QStringLiteral("Chapter 3"));

  // Without a chapter the box stays, with its percentage and reader, and where() is null.
  book.lastPlace->place.clear();
  OverviewTab noWhere(*model_, book);
  EXPECT_FALSE(noWhere.findChild<PlaceBox*>()->where());
}

TEST_F(InspectorTest, OverviewStatusAndCollectionsWrite) {
  addCollection(QStringLiteral("Trip"));
  addCollection(QStringLiteral("Work & Play"));
  addBook(QStringLiteral("real"), QStringLiteral("Real Book"));
  // Both the book and the two collections have to arrive in the model before the selection, since
  // the writes below go to the library.
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("real")) && model_->collections().size() == 2; }));
  model_->setSelection({"real"});
  auto* overview = qobject_cast<OverviewTab*>(single()->tab());
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->status()->currentText(), QStringLiteral("Unread"));
  // The index is looked up by its text, so the test doesn't depend on the order of the statuses.
  // The signal is sent by hand, as a choice by the user would send it.
  overview->status()->activated(overview->status()->findText(QStringLiteral("Finished")));
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("real"))->status == ReadingStatus::finished; }));
  // Fetched again after each write, because the model's update may have replaced the tab.
  overview = qobject_cast<OverviewTab*>(single()->tab());
  EXPECT_EQ(overview->status()->currentText(), QStringLiteral("Finished"));

  EXPECT_EQ(menuTexts(overview->addMenu()->menu()), (QStringList{"Trip", "Work && Play"}));
  // Entry 1 is "Work & Play". Once the book is in it, the menu offers "Trip" alone, and the chip
  // shows the name with a single ampersand where the menu needs two.
  overview->addMenu()->menu()->actions().at(1)->trigger();
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("real"))->collections.size() == 1; }));
  overview = qobject_cast<OverviewTab*>(single()->tab());
  EXPECT_EQ(menuTexts(overview->addMenu()->menu()), QStringList{"Trip"});
  QStringList chips;
  for (auto* chip : overview->findChildren<Chip*>()) chips << chip->text();
  EXPECT_EQ(chips, QStringList{"Work & Play"});
}

// --- Saved ---

TEST_F(InspectorTest, SavedTabListsEightAndLinksToThisBooksItems) {
  std::vector<library::SavedItem> items;
  for (int i = 0; i < 9; ++i) {
    library::SavedItem item;
    item.id = QStringLiteral("s%1").arg(i);
    item.bookID = QStringLiteral("b1");
    item.book = QStringLiteral("Same Title");
    item.quote = QStringLiteral("Quote %1").arg(i);
    // One bookmark among the passages, within the first eight, so that the rows show both kinds.
    item.kind = i == 1 ? library::SavedKind::bookmark : library::SavedKind::passage;
    items.push_back(item);
  }
  library::SavedItem other = items[0];
  other.id = QStringLiteral("other");
  other.bookID = QStringLiteral("b2");
  // An item of another book with the same title, put first in the list. If items were matched by
  // title it would take one of the eight rows and be counted in the Saved view.
  items.insert(items.begin(), other);
  model_->setSavedItems(items);

  Book book = sampleBook("b1", QStringLiteral("Same Title"));
  SavedTab tab(*model_, book);
  // Nine items belong to this book and eight rows are shown: quotes 0 to 7 get a row each, with
  // item 1 shown as a bookmark, and quote 8 is left out.
  EXPECT_EQ(tab.rows(), 8);
  EXPECT_EQ(tab.findChildren<QWidget*>(QStringLiteral("savedRow")).size(), 8);
  const QStringList texts = labelTexts(&tab);
  EXPECT_TRUE(texts.contains(QStringLiteral("\u201CQuote 0\u201D")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Bookmark")));
  EXPECT_FALSE(texts.contains(QStringLiteral("\u201CQuote 8\u201D")));

  tab.openAll()->click();
  EXPECT_EQ(model_->savedBook(), QStringLiteral("b1"));
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::saved());
  // The Saved view then shows this book's items, not those of another book of the same title.
  std::vector<QString> shown;
  for (const auto& item : model_->visibleSavedItems()) shown.push_back(item.id);
  // All nine of them this time: the limit of eight is the tab's, not the view's.
  EXPECT_EQ(shown.size(), 9u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), QStringLiteral("other")), 0);

  SavedTab empty(*model_, sampleBook("b5"));
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_TRUE(empty.findChild<QLabel*>(QStringLiteral("noSaved")));
  // Even with nothing saved the button is there, next to the note.
  EXPECT_TRUE(empty.openAll());
}

// --- Copies ---

TEST_F(InspectorTest, CopiesTabSections) {
  Book book = sampleBook("b1");
  book.sourceSHA256 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  book.olderFiles = {QStringLiteral("first.epub"), QStringLiteral("second.epub")};
  {
    CopiesTab tab(*model_, book);
    QStringList earlier;
    for (auto* card : tab.findChildren<QWidget*>(QStringLiteral("earlierFile"))) earlier << card->accessibleName();
    EXPECT_EQ(earlier, (QStringList{"first.epub", "second.epub"}));
    const QStringList texts = labelTexts(&tab);
    // The 64 digits are shortened to the first eight and the last eight, in groups of four.
    EXPECT_TRUE(texts.contains(QStringLiteral("0123 4567 \u2026 89ab cdef")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Fingerprint")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Integrity")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No reader copies")));
    EXPECT_FALSE(tab.findChild<InspectorSection*>(QStringLiteral("monitoredFile")));
  }
  // Now the book has a time of its last check, and with it the Integrity line appears; before,
  // there was the fingerprint alone.
  book.verifiedAt = clock_->now();
  CopiesTab checked(*model_, book);
  EXPECT_TRUE(labelTexts(&checked).contains(QStringLiteral("Integrity")));

  auto* older = checked.findChildren<QWidget*>(QStringLiteral("earlierFile")).at(0);
  // The button of an earlier file leads to the Saved view, with the items to check turned on.
  older->findChild<QPushButton*>()->click();
  EXPECT_TRUE(model_->savedToCheck());
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::saved());
}

TEST_F(InspectorTest, MonitoredFileSectionFollowsTheMonitoringSnapshot) {
  ASSERT_TRUE(model_->monitoring());
  addBook(QStringLiteral("b1"), QStringLiteral("Walden"));
  // The fixture's own books include a b1 too, so its presence alone would end the wait at once. A
  // count of one shows that the library's list has taken their place.
  ASSERT_TRUE(until([&] { return model_->book(QStringLiteral("b1")) && model_->books().size() == 1; }));
  model_->setSelection({"b1"});
  model_->setInspectorTab(InspectorTab::copies);
  EXPECT_FALSE(single()->findChild<InspectorSection*>(QStringLiteral("monitoredFile")));

  import::MonitoringSnapshot snapshot;
  import::MonitoringSnapshot::File file;
  file.id = QStringLiteral("f1");
  file.url = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Books/b1.epub"));
  file.error = QStringLiteral("The file can\u2019t be read.");
  file.missing = true;
  // Files are found by the id of the book, not by the id of the file, which is "f1" here.
  snapshot.files[QStringLiteral("b1")] = file;
  // No new selection is made: the open copies tab has to pick up the snapshot by itself.
  model_->monitoring()->setMonitoring(snapshot);
  auto* section = single()->findChild<InspectorSection*>(QStringLiteral("monitoredFile"));
  ASSERT_TRUE(section);
  // The home folder at the start of the path is shown as a tilde.
  EXPECT_EQ(section->findChild<PathLabel*>()->path(), QStringLiteral("~/Books/b1.epub"));
  auto* note = section->findChild<QLabel*>(QStringLiteral("monitoredNote"));
  // The expected text is asked of the file with the model's own time, so the check is that the
  // note is passed on, whatever its wording.
  EXPECT_EQ(note->text(), file.note(model_->now()));
  EXPECT_EQ(note->palette().color(QPalette::WindowText), window::paletteColor(window::PaletteColor::rust));
  QStringList buttons;
  for (auto* b : section->findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_EQ(buttons, (QStringList{"Show Monitored File in Files", "Stop Following This File"}));

  // A long path keeps its two ends on two lines.
  PathLabel* path = section->findChild<PathLabel*>();
  // More than 300 characters, far beyond two lines of 200 pixels, so the middle is left out and
  // both ends remain. The height is that of two lines and 2 pixels between or around them.
  const QString longPath = QStringLiteral("/srv/") + QString(300, QLatin1Char('x')) + QStringLiteral("/end.epub");
  PathLabel long_(longPath);
  const QString shown = long_.shownText(200);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/srv/x")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("x/end.epub")));
  EXPECT_TRUE(shown.contains(QStringLiteral("\u2026")));
  EXPECT_LT(shown.size(), longPath.size());
  EXPECT_EQ(long_.heightForWidth(200), 2 * long_.fontMetrics().lineSpacing() + 2);
  // With ample room the path is shown whole. This is the last use of the pointer, which belongs to
  // the section that goes in the next step.
  EXPECT_EQ(path->shownText(2000), path->path());

  // Once the file is no longer followed the section goes.
  model_->monitoring()->setMonitoring({});
  EXPECT_FALSE(single()->findChild<InspectorSection*>(QStringLiteral("monitoredFile")));

  // Set once more, so that the section is in the picture.
  model_->monitoring()->setMonitoring(snapshot);
  window::writeScreenshots(inspector(), QStringLiteral("inspector-copies-monitored"));
}

// --- Several books ---

TEST_F(InspectorTest, SeveralBooks) {
  auto books = model_->books();
  // b1 and b2 are in the library only, b3 to b5 are on the readers. The cases below choose from
  // the two groups to get one button, the other, or both.
  books[0].onReaders = books[1].onReaders = false;
  model_->setBooks(books);
  struct Case {
    QSet<QString> ids;
    int covers;
    QString title;
    bool putOn, takeOff;
  };
  // The fan shows one cover for each book up to four, so five books give four covers while the
  // title still says five. A button appears when at least one selected book would be changed by
  // it: b1 with b3 and b4 gives both.
  const Case cases[] = {
      {{"b1", "b2"}, 2, "2 Books Selected", true, false},
      {{"b3", "b4"}, 2, "2 Books Selected", false, true},
      {{"b1", "b3", "b4"}, 3, "3 Books Selected", true, true},
      {{"b1", "b2", "b3", "b4", "b5"}, 4, "5 Books Selected", true, true},
  };
  for (const auto& c : cases) {
    model_->setSelection(c.ids);
    ASSERT_TRUE(several());
    EXPECT_EQ(several()->fan()->covers(), c.covers);
    EXPECT_EQ(several()->title()->text(), c.title);
    EXPECT_EQ(several()->putOn() != nullptr, c.putOn);
    EXPECT_EQ(several()->takeOff() != nullptr, c.takeOff);
  }
  // There are no collections yet, so the menu has no entries.
  EXPECT_TRUE(menuTexts(several()->addTo()->menu()).isEmpty());
  model_->setCollections({QStringLiteral("Trip & Co")});
  EXPECT_EQ(menuTexts(several()->addTo()->menu()), QStringList{"Trip && Co"});
  // The last case is still selected, all five books, of which b1 and b2 are off the readers.
  EXPECT_EQ(several()->summary()->text(), QStringLiteral("2 in library only"));
}

}  // namespace
}  // namespace vesk::libraryviews
