/*
 * Drives a real LibraryColumn against a live AppModel and checks that each follows the other. A
 * test fills the library and waits for the model to list the books, builds the column on that
 * model, then either changes the model and reads the widgets, or clicks, types and drops and reads
 * the model. Changes written to the database reach the model later, so they are waited for with
 * until(), while changes made on the model itself are mostly checked at once. Checks on geometry
 * first let the pending layout events run. The last test uses a prototype library in place of the
 * fixture's own.
 */
#include "vesk/libraryviews/library_column.h"

#include "vesk/libraryviews/book_list_model.h"
#include "vesk/libraryviews/book_table.h"
#include "vesk/libraryviews/cover_grid.h"
#include "vesk/libraryviews/filter_bar.h"
#include "vesk/libraryviews/import_banner.h"
#include "vesk/libraryviews/library_toolbar.h"
#include "vesk/window/drop_highlight.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/window/window_panes.h"
#include "vesk/window/window_test_library.h"
#include "vesk/shell/app_hooks.h"
#include "vesk/shell/prototype_library.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using library::LibraryViewMode;
using library::SidebarItem;
using Content = LibraryColumn::Content;
using shell::AppModel;

// Supplies the two steps the tests start from: a model holding known books, and a shown column on
// it. The column keeps a reference to the model, so the model has to outlive it.
class LibraryColumnTest : public window::test::WindowLibrary {
 protected:
  // Each book's title is its id in capitals, so "a" is listed as "A". That is why the tests can
  // search for "A" and expect a hit, or for "zz" and expect none.
  AppModel& openWith(const std::vector<QString>& ids, bool trashed = false) {
    auto& model = open(false);
    for (const QString& id : ids) addBook(id, id.toUpper(), trashed);
    // The books reach the model some time after addBook, so a column built without this wait could
    // start on an empty list. An ASSERT can't be used in a function that returns a value, so on a
    // timeout the test goes on and fails further down as well.
    EXPECT_TRUE(until([&] { return model.books().size() == ids.size(); }));
    return model;
  }
  // The caller owns the column. As a local of the test body it is destroyed before the fixture,
  // which its open action points back to.
  std::unique_ptr<LibraryColumn> column(AppModel& model) {
    auto out = std::make_unique<LibraryColumn>(model, window::WindowActions{nullptr, [this](const QString& s) {
                                                                              // Only records what the column asks to open, so a
                                                                              // test can compare the requests without a second
                                                                              // window.
                                                                              opened_ << s;
                                                                            }, {}});
    out->resize(1100, 700);
    // Shown because isVisible() is false for every child of a hidden window, and the toolbar
    // places its subtitle by laid-out widths.
    out->show();
    return out;
  }
  // What the column asked to open, in order; the banner's activity button adds "activity".
  QStringList opened_;
};

TEST_F(LibraryColumnTest, ContentFollowsTheListAndTheViewMode) {
  auto& model = openWith({"a", "b"});
  auto view = column(model);
  EXPECT_EQ(view->content(), Content::table);
  EXPECT_FALSE(view->table()->compact());
  model.setViewMode(LibraryViewMode::compact);
  EXPECT_TRUE(view->table()->compact());
  model.setViewMode(LibraryViewMode::covers);
  EXPECT_EQ(view->content(), Content::grid);
  ASSERT_NE(view->grid(), nullptr);
  // Nobody clicked this button: the model's change reached it through the toolbar's refresh(),
  // which checks the button at the index of the view mode.
  EXPECT_EQ(view->toolbar()->viewButton(LibraryViewMode::covers)->isChecked(), true);
  // The list empties and fills again within one turn (one filter for another): the grid shows.
  model.setSearch(QStringLiteral("zz"));
  model.setSearch(QString());
  // Runs any deleteLater() still pending from the moment the list was empty. The column holds its
  // grid in a QPointer, which turns null on deletion, so a grid wrongly left to die would fail the
  // next checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->content(), Content::grid);
  ASSERT_NE(view->grid(), nullptr);
  EXPECT_TRUE(view->grid()->isVisible());
  // The way back: a click sends the button's id to setViewMode. Checking a button from code sends
  // no idClicked, so refresh() can't loop into the model again.
  view->toolbar()->viewButton(LibraryViewMode::list)->click();
  EXPECT_EQ(model.viewMode(), LibraryViewMode::list);
  EXPECT_EQ(view->content(), Content::table);
}

// Whether a label shows all of its text in the room it has.
bool showsAll(const QLabel& label) {
  // A wrapping label is cut when the height its text needs at the present width exceeds the height
  // it has; a label of one line is cut when its text is wider than its room.
  if (label.wordWrap()) return label.heightForWidth(label.contentsRect().width()) <= label.contentsRect().height();
  return label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width();
}

TEST_F(LibraryColumnTest, TitlesShowWholeBesideTheControls) {
  auto& model = openWith({"a"});
  auto view = column(model);
  view->setFixedSize(730, 600);  // the detail column of the window at its default size
  for (const auto& row : {SidebarItem::ofShelf(library::Shelf::all), SidebarItem::trash()}) {
    model.setSidebar(row);
    // Changing the row changes the texts at once, but the layout follows only when its posted
    // events run; before that the labels still have their old geometry.
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsAll(*view->toolbar()->heading())) << view->toolbar()->heading()->text().toStdString();
    EXPECT_TRUE(showsAll(*view->toolbar()->subheading())) << view->toolbar()->subheading()->text().toStdString();
    // Nothing in the bar has to be squeezed below what it needs.
    EXPECT_LE(view->toolbar()->minimumSizeHint().width(), view->width());
  }
}

// In a small window (1024 × 600, beside the sidebar or the inspector) the Trash's sentence
// would wrap beside the controls into a tall bar: it goes under them, across the bar, in two
// lines at most. A short subtitle stays beside the title.
TEST_F(LibraryColumnTest, TheSubtitleFitsCalmlyInANarrowColumn) {
  auto& model = openWith({"a"});
  auto view = column(model);
  // From the roomy width down to a narrow one on the same column, so a subtitle that moved under
  // the controls is placed again at each new width and for each row.
  for (const int width : {730, 560, 480}) {
    view->setFixedSize(width, 600);
    for (const auto& row : {SidebarItem::ofShelf(library::Shelf::all), SidebarItem::trash()}) {
      // Names the width and the row in a failure, for example "560 Trash".
      SCOPED_TRACE(std::to_string(width) + (row == SidebarItem::trash() ? " Trash" : " All Books"));
      model.setSidebar(row);
      QCoreApplication::processEvents();
      // Asked for anew after every change: placeSubtitle() moves the text between two labels,
      // clearing the one it leaves, so a label kept from an earlier round may be empty and hidden.
      const QLabel& subtitle = *view->toolbar()->subheading();
      EXPECT_EQ(subtitle.text(), model.listSubtitle());
      EXPECT_TRUE(subtitle.isVisible());
      EXPECT_TRUE(showsAll(subtitle)) << subtitle.text().toStdString();
      // Two lines and 4 pixels to spare. With a line spacing of 15 the limit is 34, so two lines
      // of 30 pass and three of 45 don't. The toolbar's own limit beside the controls is two and a
      // half lines, 37 here, which parts the same two cases.
      EXPECT_LE(subtitle.height(), 2 * subtitle.fontMetrics().lineSpacing() + 4);
      EXPECT_LE(view->toolbar()->height(), 80);
    }
  }
}

// Typing a search moves none of the bar's controls: the field's clear button, which comes with
// the text, made the field wider and pushed the buttons beside it along.
TEST_F(LibraryColumnTest, TypingASearchMovesNoControl) {
  auto& model = openWith({"a"});
  auto view = column(model);
  view->setFixedSize(730, 600);
  QCoreApplication::processEvents();
  LibraryToolbar& bar = *view->toolbar();
  // Positions and sizes within the toolbar, so both a moved control and a wider field show up as a
  // difference.
  auto places = [&] {
    return std::vector<QRect>{bar.viewButton(LibraryViewMode::list)->geometry(), bar.sortButton()->geometry(),
                              bar.search()->geometry(), bar.addBooks()->geometry()};
  };
  const auto before = places();
  bar.search()->setFocus();
  // Real key presses, because the toolbar listens to textEdited, which setText() doesn't send; the
  // model would never hear of the search.
  QTest::keyClicks(bar.search(), "a");
  ASSERT_EQ(model.search(), QStringLiteral("a"));
  // Gives the layout its chance to react to the clear button. Compared before this, the places
  // would match whatever size the field asks for.
  QCoreApplication::processEvents();
  EXPECT_EQ(places(), before);
}

TEST_F(LibraryColumnTest, EmptyStatesAndClearingGoesToAllBooks) {
  auto& model = openWith({"a"}, true);  // every book in Trash
  addCollection("Empty");
  auto view = column(model);
  // The one book is in the Trash, so All Books lists nothing.
  EXPECT_EQ(view->content(), Content::noMatch);  // All Books never says Trash is empty
  EXPECT_TRUE(view->filterBar()->isVisibleTo(view.get()));

  model.setSidebar(SidebarItem::trash());
  model.setSearch(QStringLiteral("nothing like this"));
  // The search matches nothing, yet in the Trash row the empty list is shown as trashEmpty and not
  // as noMatch, with no action button and no filter bar.
  EXPECT_EQ(view->content(), Content::trashEmpty);
  EXPECT_FALSE(view->emptyState()->action()->isVisibleTo(view.get()));
  EXPECT_FALSE(view->filterBar()->isVisibleTo(view.get()));

  model.setSidebar(SidebarItem::ofCollection("Empty"));
  model.setFilterAttention(true);
  EXPECT_EQ(view->content(), Content::noMatch);
  EXPECT_EQ(view->emptyState()->title()->text(), QStringLiteral("No Books Match"));
  // This button undoes everything that could hide books: the collection, the search and the
  // filters. The filter bar's own Clear, tested below, leaves the search alone.
  view->emptyState()->action()->click();
  EXPECT_EQ(model.sidebar(), SidebarItem::ofShelf(library::Shelf::all));
  EXPECT_TRUE(model.search().isEmpty());
  EXPECT_FALSE(model.hasFilters());

  // With no row selected the filter bar stays, as it does for All Books; of the rows tried here,
  // the Trash alone hides it.
  model.setSidebar(std::nullopt);
  EXPECT_TRUE(view->filterBar()->isVisibleTo(view.get()));
}

// Library Only and On Readers exclude each other, while Needs Attention combines with either.
TEST_F(LibraryColumnTest, FiltersAreExclusiveAndClearKeepsTheSearch) {
  auto& model = openWith({"a"});
  auto view = column(model);
  FilterBar& bar = *view->filterBar();
  EXPECT_TRUE(bar.attention()->text().startsWith(QStringLiteral("Needs Attention \u00B7 0")));
  // At zero nothing is marked: the ▲ comes with a book that needs attention, and goes with it.
  EXPECT_TRUE(bar.attention()->icon().isNull());
  std::vector<library::Book> books = model.books();
  // A missing original is enough to make a book count as needing attention. The altered copy is
  // handed to the model directly, without going through the database.
  books.front().originalMissing = true;
  model.setBooks(books);
  EXPECT_EQ(bar.attention()->text(), QStringLiteral("Needs Attention \u00B7 1"));
  EXPECT_FALSE(bar.attention()->icon().isNull());
  books.front().originalMissing = false;
  model.setBooks(books);
  EXPECT_TRUE(bar.attention()->icon().isNull());
  EXPECT_FALSE(bar.clear()->isVisibleTo(&bar));
  bar.libraryOnly()->click();
  // Turning this one on turns Library Only off, which was on from the click before.
  bar.onReaders()->click();
  EXPECT_TRUE(model.filterOnReaders());
  EXPECT_FALSE(model.filterLibraryOnly());
  bar.attention()->click();
  EXPECT_TRUE(model.filterAttention());
  EXPECT_TRUE(model.filterOnReaders());
  // Turning a filter off doesn't bring its opposite back. Needs Attention is still on, so Clear
  // stays visible.
  bar.onReaders()->click();  // off: the other stays as it is
  EXPECT_FALSE(model.filterLibraryOnly());
  EXPECT_TRUE(bar.clear()->isVisibleTo(&bar));

  // The search isn't counted as a filter: after Clear it is still set, and yet the Clear button is
  // gone.
  model.setSearch(QStringLiteral("A"));
  bar.clear()->click();
  EXPECT_FALSE(model.hasFilters());
  EXPECT_EQ(model.search(), QStringLiteral("A"));
  EXPECT_FALSE(bar.clear()->isVisibleTo(&bar));
}

TEST_F(LibraryColumnTest, ToolbarReadsAndWritesTheModel) {
  auto& model = openWith({"a"});
  auto view = column(model);
  LibraryToolbar& bar = *view->toolbar();
  bar.search()->setFocus();
  // Each key goes through textEdited to setSearch, so the model has "z" and then "zz"; the only
  // title is "A", so the list ends up empty.
  QTest::keyClicks(bar.search(), "zz");
  EXPECT_EQ(model.search(), QStringLiteral("zz"));
  EXPECT_EQ(view->content(), Content::noMatch);

  // Set on the model, not in the menu: sortChanged makes the toolbar build the tooltip from the
  // sort's name in small letters.
  model.setSort(library::LibrarySort::read);
  EXPECT_EQ(bar.sortButton()->toolTip(), QStringLiteral("Sort by recently read"));

  model.setShowInspector(true);
  EXPECT_EQ(bar.inspectorToggle()->text(), QStringLiteral("Hide Inspector"));
  bar.inspectorToggle()->click();
  EXPECT_FALSE(model.showInspector());
  EXPECT_EQ(bar.inspectorToggle()->toolTip(), QStringLiteral("Show the inspector (Ctrl+Alt+I)"));

  // The button only raises a flag in the model, so the test can check it without a file dialog.
  bar.addBooks()->click();
  EXPECT_TRUE(model.fileImporterShown());
  EXPECT_EQ(LibraryColumn::windowTitle(QStringLiteral("A [*] list")), QStringLiteral("A [*][*] list"));
}

// Drags of files from outside, as the window system sends them.
class Dragging {
 public:
  // The target isn't owned and must outlive the object. The URLs live in a member because the
  // events carry only a pointer to the mime data.
  explicit Dragging(QWidget* target, const QList<QUrl>& urls) : target_(target) { mime_.setUrls(urls); }
  // Delivered at once, so the highlight can be checked as soon as this returns; the result is
  // whether the target accepted the drag.
  bool enter() {
    QDragEnterEvent event(QPoint(50, 50), Qt::CopyAction, &mime_, Qt::LeftButton, {});
    QApplication::sendEvent(target_, &event);
    return event.isAccepted();
  }
  void leave() {
    QDragLeaveEvent event;
    QApplication::sendEvent(target_, &event);
  }
  // Sends the drop alone. The caller sends enter() first, as a window system would.
  bool drop() {
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, &mime_, Qt::LeftButton, {});
    QApplication::sendEvent(target_, &event);
    return event.isAccepted();
  }

 private:
  QWidget* target_;
  QMimeData mime_;
};

TEST_F(LibraryColumnTest, DroppedFilesAreImportedInOneCall) {
  auto& model = openWith({"a"});
  auto view = column(model);
  QDir dir(data_.path());
  ASSERT_TRUE(dir.mkpath("drop/folder"));
  // These three are what is dropped. The file inside the folder is created below but isn't among
  // the URLs, so its row can only come from walking the folder.
  const QStringList names{"drop/book.epub", "drop/notes.txt", "drop/folder"};
  for (const QString& name : {names[0], names[1], QStringLiteral("drop/folder/inner.md")}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  QList<QUrl> urls;
  for (const QString& name : names) urls << QUrl::fromLocalFile(dir.filePath(name));

  Dragging drag(view.get(), urls);
  EXPECT_TRUE(drag.enter());
  EXPECT_TRUE(view->dropTarget()->targeted());
  drag.leave();
  EXPECT_FALSE(view->dropTarget()->targeted());

  // The leave ended the first drag, so a new one has to enter before the drop.
  EXPECT_TRUE(drag.enter());
  EXPECT_TRUE(drag.drop());
  EXPECT_FALSE(view->dropTarget()->targeted());
  // The folder is walked on the import's thread: its rows follow.
  ASSERT_TRUE(until([&] { return !model.importItems().empty(); }));
  QStringList shown;
  for (const auto& item : model.importItems()) shown << item.file;
  // Compared as soon as there is any row, so the three have to arrive together, in the order of
  // the drop with the folder replaced by the file in it.
  EXPECT_EQ(shown, (QStringList{"book.epub", "notes.txt", "inner.md"}));
  // The real import has to end first; its end could otherwise clear the importing flag that is set
  // by hand next.
  ASSERT_TRUE(until([&] { return !model.importing(); }));

  // While an import runs, nothing is highlighted and the drop is refused, saying why.
  model.setImporting(true);
  Dragging again(view.get(), urls);
  again.enter();
  EXPECT_FALSE(view->dropTarget()->targeted());
  EXPECT_FALSE(again.drop());
  EXPECT_EQ(model.problemAlert(), std::optional<QString>(window::kStillAddingBooks));

  // Nothing local in the drag: nothing to take.
  model.setImporting(false);
  // The importing flag is cleared before this, so the refusal comes from the URL alone.
  Dragging web(view.get(), {QUrl(QStringLiteral("https://example.org/book.epub"))});
  EXPECT_FALSE(web.enter());
}

// Follows the banner through its life: it comes with the summary, stays when the activity is
// opened, and goes on dismissal or on a change of row.
TEST_F(LibraryColumnTest, BannerComesWithTheSummaryStaysForActivityAndLeavesWithTheList) {
  auto& model = openWith({"a"});
  auto view = column(model);
  EXPECT_FALSE(view->bannerShown());
  import::ImportSummary added;
  added.added = {QStringLiteral("a")};
  model.setImportSummary(added);
  model.setImportSummaryShown(true);
  // Already true while the banner is still sliding in, so no wait is needed.
  EXPECT_TRUE(view->bannerShown());
  EXPECT_EQ(view->banner()->text()->textFormat(), Qt::RichText);
  EXPECT_TRUE(view->banner()->text()->text().contains(QStringLiteral("Originals are kept on this computer")));
  view->banner()->showActivity()->click();
  // Comparing the whole list also shows that the one click asked only once.
  EXPECT_EQ(opened_, QStringList{"activity"});
  EXPECT_TRUE(model.importSummaryShown());
  // Dismissing clears the flag in the model, and the column takes the banner away in answer to
  // that.
  view->banner()->dismiss()->click();
  EXPECT_FALSE(model.importSummaryShown());
  EXPECT_FALSE(view->bannerShown());
  // Moving to another row leaves the summary behind instead of carrying it over every list.
  model.setImportSummaryShown(true);
  model.setSidebar(SidebarItem::trash());
  EXPECT_FALSE(model.importSummaryShown());
  EXPECT_FALSE(view->bannerShown());
}

// An import that only met files it refused or couldn't read kept nothing: the banner ticks
// nothing and says nothing of kept originals.
TEST_F(LibraryColumnTest, ABannerOfRefusedFilesSaysNothingWasKept) {
  auto& model = openWith({"a"});
  auto view = column(model);
  import::ImportSummary refused;
  // Only file names: these files never became books, so there is no id to give.
  refused.unsupported = {QStringLiteral("scan.pdf")};
  refused.unreadable = {QStringLiteral("broken.epub")};
  model.setImportSummary(refused);
  model.setImportSummaryShown(true);
  ASSERT_TRUE(view->bannerShown());
  EXPECT_FALSE(view->banner()->kept());
  const QString text = view->banner()->text()->text();
  EXPECT_FALSE(text.contains(QStringLiteral("Originals are kept"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Nothing was added. Your library is unchanged."))) << text.toStdString();

  refused.added = {QStringLiteral("a")};
  // The banner is still up: a new summary rewrites it in place, without the shown flag being set
  // again.
  model.setImportSummary(refused);
  EXPECT_TRUE(view->banner()->kept());
  EXPECT_TRUE(view->banner()->text()->text().contains(QStringLiteral("Originals are kept on this computer")));
}

// An import whose kept books none of them can be prepared promises no copies: no tick, no word of
// preparing in the background, and where to see why. One that can be prepared brings the tick back.
TEST_F(LibraryColumnTest, ABannerOfBooksThatCantBePreparedPromisesNoCopies) {
  auto& model = openWith({"a", "b"});
  // Writes to the database behind the model's back, so the caller has to wait for the model to
  // notice. The code and the message are set together and, without a message, both become NULL.
  const auto setProblem = [&](const char* id, const std::optional<QString>& message) {
    database().writer->write([&](DatabaseConnection& c) {
      c.execute("UPDATE book SET problem_code = ?, problem_message = ? WHERE id = ?",
                message ? std::optional<QString>("unreadable") : std::nullopt, message, QString::fromUtf8(id));
    });
  };
  setProblem("a", QStringLiteral("The file isn’t a valid EPUB."));
  setProblem("b", QStringLiteral("The file is empty."));
  ASSERT_TRUE(until([&] { return model.findBook("a")->problem && model.findBook("b")->problem; }));
  auto view = column(model);
  import::ImportSummary summary;
  summary.added = {QStringLiteral("a"), QStringLiteral("b")};
  summary.unsupported = {QStringLiteral("scan.pdf")};
  model.setImportSummary(summary);
  model.setImportSummaryShown(true);
  ASSERT_TRUE(view->bannerShown());
  // Kept and ticked are separate: both originals are kept, but the tick also needs a kept book
  // that can be prepared, and here neither can.
  EXPECT_TRUE(view->banner()->kept());
  EXPECT_FALSE(view->banner()->ticked());
  QString text = view->banner()->text()->text();
  EXPECT_FALSE(text.contains(QStringLiteral("prepared in the background"))) << text.toStdString();
  EXPECT_TRUE(text.contains(
      QStringLiteral("None of these books can be prepared for a reader. Select one in Needs Attention to see why.")))
      << text.toStdString();

  // One book instead of two, so the sentence changes to the singular.
  summary.added = {QStringLiteral("a")};
  model.setImportSummary(summary);
  text = view->banner()->text()->text();
  EXPECT_TRUE(text.contains(QStringLiteral("This book can’t be prepared for a reader. Select it in Needs Attention to see why.")))
      << text.toStdString();

  summary.added = {QStringLiteral("a"), QStringLiteral("b")};
  model.setImportSummary(summary);
  // The summary isn't touched after this. The banner has to follow the books themselves: "a" still
  // has its problem, but "b" can be prepared again, and one such book is enough for the tick.
  setProblem("b", std::nullopt);
  EXPECT_TRUE(until([&] { return view->banner()->ticked(); }));
  EXPECT_TRUE(view->banner()->text()->text().contains(QStringLiteral("Originals are kept on this computer")));
}

// Books added at the end of a list longer than the view are selected and shown; the banner that
// comes in above the list afterwards leaves them shown.
TEST_F(LibraryColumnTest, TheBannerLeavesTheAddedBooksShown) {
  std::vector<QString> ids;
  // Padded to two digits, so 7 gives "b07" and the ids sort as text in the order of their numbers.
  for (int i = 0; i < 40; ++i) ids.push_back(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')));
  auto& model = openWith(ids);
  auto view = column(model);
  // Comes to 826 × 648, too low for forty rows to show at once.
  view->resize(1366 - 220 - 320, 768 - 120);
  BookTable* table = view->table();
  const BookListModel& rows = table->rows();
  ASSERT_EQ(rows.rowCount(), 40);
  QSet<QString> added;
  // Taken from the model's own last three rows, so the test doesn't depend on the sort order.
  for (int row = 37; row < 40; ++row) added.insert(rows.book(row).id);
  model.setSelection(added);
  const auto shown = [&] {
    for (const QString& id : added) {
      // In the viewport's coordinates: a top below 0 means cut off above, a bottom at or past the
      // viewport's height means cut off below.
      const QRect rect = table->visualRect(rows.index(rows.rowOf(id), 0));
      if (rect.top() < 0 || rect.bottom() >= table->viewport()->height()) return false;
    }
    return true;
  };
  // Selecting alone has to scroll the rows into view; without this, a failure at the end couldn't
  // be put down to the banner.
  ASSERT_TRUE(shown());
  import::ImportSummary summary;
  summary.added = {added.begin(), added.end()};
  model.setImportSummary(summary);
  model.setImportSummaryShown(true);
  // The column offers no accessor for its animation, so it is found as a direct child; the search
  // leaves out animations deeper in the widgets.
  auto* slide = view->findChild<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(slide);
  ASSERT_TRUE(until([&] { return slide->state() == QAbstractAnimation::Stopped; }));
  // The last step of the slide may leave a layout request pending; only after it does the list
  // have its final height.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // A banner without height would have taken no room from the list, and the check below would
  // prove nothing.
  ASSERT_GT(view->banner()->height(), 0);
  EXPECT_TRUE(shown());
}

// An import's books selected before the list holds them, then listed a few at a time while the
// banner comes in: every one of them ends up shown, not only the first to arrive.
TEST_F(LibraryColumnTest, AddedBooksListedAFewAtATimeAreAllShown) {
  std::vector<QString> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')));
  auto& model = openWith(ids);
  auto view = column(model);
  view->resize(1024 - 320, 600 - 120);
  BookTable* table = view->table();
  const BookListModel& rows = table->rows();
  table->scrollToTop();
  QSet<QString> added{"z1", "z2", "z3"};
  // The import ends before its books are listed.
  import::ImportSummary summary;
  summary.added = {added.begin(), added.end()};
  model.setImportSummary(summary);
  // Selects ids the list doesn't hold yet, so there is nothing to scroll to until the books
  // arrive.
  model.setSelection(added);
  model.setImportSummaryShown(true);
  // Added one by one, in whatever order the set gives them, so the list may grow in several steps
  // while the banner is moving.
  for (const QString& id : added) addBook(id, id.toUpper());
  // The 40 books from the start and the 3 added; their rows can be looked up only once they are
  // listed.
  ASSERT_TRUE(until([&] { return model.books().size() == 43; }));
  const auto shown = [&] {
    for (const QString& id : added) {
      const QRect rect = table->visualRect(rows.index(rows.rowOf(id), 0));
      if (rect.top() < 0 || rect.bottom() >= table->viewport()->height()) return false;
    }
    return true;
  };
  auto* slide = view->findChild<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(until([&] { return slide->state() == QAbstractAnimation::Stopped; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_TRUE(shown());
}

// Each sentence and mark the banner can show, with an import that makes it true and one that makes
// it false: its counts name what befell each file, and the tick with "Originals are kept" comes
// only with a kept book that can go to a reader.
TEST_F(LibraryColumnTest, EverySentenceOfTheBannerFollowsTheImport) {
  // "a" stays sound, "b" and "c" get a problem, and "d" and "e" lose their originals. The cases
  // below are combinations of these five.
  auto& model = openWith({"a", "b", "c", "d", "e"});
  database().writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE book SET problem_code = 'unreadable', problem_message = 'The file is empty.' WHERE id IN ('b', 'c')");
    // A missing original is marked on the original, not on the book, so it is reached through the
    // book's current source.
    c.execute("UPDATE original SET missing_at = '2025-03-09 12:00:00.000' WHERE sha256 IN "
              "(SELECT current_source FROM book WHERE id IN ('d', 'e'))");
  });
  // Both updates have to be in the model before the first case, since the banner's sentences
  // depend on the state of the books as well as on the summary.
  ASSERT_TRUE(until([&] {
    return model.findBook("b")->problem && model.findBook("c")->problem && model.findBook("d")->originalMissing &&
           model.findBook("e")->originalMissing;
  }));
  auto view = column(model);
  const std::vector<QString> a{"a"}, b{"b"}, bc{"b", "c"}, ab{"a", "b"}, ad{"a", "d"}, de{"d", "e"}, none;
  const QString kept = "Originals are kept on this computer; anything a reader needs is prepared in the background.";
  const QString nothing = "Nothing was added. Your library is unchanged.";
  const QString oneFails = "This book can\u2019t be prepared for a reader. Select it in Needs Attention to see why.";
  const QString allFail = "None of these books can be prepared for a reader. Select one in Needs Attention to see why.";
  const QString oneGone =
      "One original is no longer on this computer. Select its book in Needs Attention to see what to do.";
  const QString twoGone =
      "2 originals are no longer on this computer. Select their books in Needs Attention to see what to do.";
  // Each case is an import, the bold counts it gives, the one sentence after them and the tick.
  // "ab" gives "Added 2 · Needs attention 1." and keeps the tick, because "a" can be prepared.
  // "ad" gives the same counts but no tick: the lost original of "d" decides the sentence even
  // though "a" is sound.
  const struct {
    const char* name;
    std::vector<QString> added, alreadyHere, originalsBack;
    std::vector<QString> unsupported, unreadable, noSpace;
    QString counts;
    QString after;
    bool ticked;
  } cases[] = {
      {"a book added", a, none, none, {}, {}, {}, "Added 1.", kept, true},
      {"a book and refused files", a, none, none, {"scan.pdf"}, {"huge.epub", "huge2.epub"}, {"full.epub"},
       "Added 1 \u00B7 Not a book vesk reads 1 \u00B7 Couldn\u2019t be read 2 \u00B7 Disk full 1.", kept, true},
      {"one of two can\u2019t be prepared", ab, none, none, {}, {}, {}, "Added 2 \u00B7 Needs attention 1.", kept, true},
      {"the one added can\u2019t be prepared", b, none, none, {}, {}, {}, "Added 1 \u00B7 Needs attention 1.", oneFails,
       false},
      {"none added can be prepared", bc, none, none, {}, {}, {}, "Added 2 \u00B7 Needs attention 2.", allFail, false},
      {"already here", none, a, none, {}, {}, {}, "Already here 1.", kept, true},
      {"already here and can\u2019t be prepared", none, b, none, {}, {}, {}, "Already here 1.", oneFails, false},
      {"an original put back", none, none, a, {}, {}, {}, "Original put back 1.", kept, true},
      {"only refused files", none, none, none, {"scan.pdf"}, {"huge.epub"}, {},
       "Not a book vesk reads 1 \u00B7 Couldn\u2019t be read 1.", nothing, false},
      {"an added book\u2019s original gone since", ad, none, none, {}, {}, {}, "Added 2 \u00B7 Needs attention 1.",
       oneGone, false},
      {"two originals gone since", de, none, none, {}, {}, {}, "Added 2 \u00B7 Needs attention 2.", twoGone, false},
  };
  // One column serves all the cases, so each also checks that nothing of the case before is left
  // in the banner.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    import::ImportSummary summary;
    summary.added = c.added;
    summary.alreadyHere = c.alreadyHere;
    summary.originalsBack = c.originalsBack;
    summary.unsupported = c.unsupported;
    summary.unreadable = c.unreadable;
    summary.noSpace = c.noSpace;
    model.setImportSummary(summary);
    model.setImportSummaryShown(true);
    ASSERT_TRUE(view->bannerShown());
    const QString text = view->banner()->text()->text();
    // With both tags included the counts have to match as a whole; a count too many before or
    // after would fail.
    EXPECT_TRUE(text.contains("<b>" + c.counts + "</b>")) << text.toStdString();
    EXPECT_TRUE(text.contains(c.after)) << text.toStdString();
    // The six sentences exclude each other: the expected one is there and the other five are not.
    for (const QString& other : {kept, nothing, oneFails, allFail, oneGone, twoGone}) {
      if (other != c.after) {
        EXPECT_FALSE(text.contains(other)) << text.toStdString();
      }
    }
    EXPECT_EQ(view->banner()->ticked(), c.ticked);
  }
}

// The prototype library in each presentation, for people to look at.
TEST_F(LibraryColumnTest, PrototypeScreenshots) {
  shell::PrototypeLibrary sample(library::Scenario::everyday, clock_->now());
  shell::AppModel::Services services;
  services.clock = clock_;
  // prototypeModel gives back a factory, which is called at once. The test owns this model, unlike
  // the fixture's.
  auto model = shell::prototypeModel(sample, services)();
  auto view = column(*model);
  view->resize(1000, 640);
  ASSERT_EQ(view->content(), Content::table);
  // Makes sure the pictures show a filled list and not an empty state.
  EXPECT_GT(view->rows().rowCount(), 3);
  for (auto [mode, name] : {std::pair{LibraryViewMode::list, "library-list"},
                            std::pair{LibraryViewMode::compact, "library-compact"},
                            std::pair{LibraryViewMode::covers, "library-covers"}}) {
    model->setViewMode(mode);
    // The callback lets pending layout and painting run, so a picture doesn't show the previous
    // mode half laid out.
    window::writeScreenshots(*view, QString::fromLatin1(name), [] { QApplication::processEvents(); });
  }
  // The column refers to the model, so it goes first.
  view.reset();
}

}  // namespace
}  // namespace vesk::libraryviews
