/*
 * Tests the grouping of saved items and the Saved view on a model that starts with a launch
 * problem in place of a library. Items go straight into the model with setSavedItems, and the
 * tests then act on widgets and read the outcome from the model, or change the model and look at
 * the widgets. The view is built at the first call of view(), and a pass of the event loop usually
 * follows so that rows exist before they are asked for. Tests that switch the shared appearance
 * finish in light, which the later ones start from.
 */
#include "vesk/savedviews/saved_view.h"

#include "vesk/savedviews/conflict_box.h"
#include "vesk/savedviews/note_field.h"
#include "vesk/savedviews/saved_filter_bar.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/shell_test_library.h"
#include "vesk/window/activity_list.h"
#include "vesk/window/appearance.h"
#include "vesk/window/palette.h"
#include "vesk/window/view_screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace vesk::savedviews {
namespace {

using library::SavedItem;
using library::SavedKind;
using shell::AppModel;

// Fills in the fixed texts a row displays, so that a test names just what it is about. Fields such
// as bookID, readerID and note keep their defaults, and tests that need them set them afterwards.
SavedItem item(QString id, QString book, QString author, QString quote, SavedKind kind = SavedKind::passage) {
  SavedItem i;
  i.id = std::move(id);
  i.book = std::move(book);
  i.author = std::move(author);
  i.quote = std::move(quote);
  i.kind = kind;
  i.place = QStringLiteral("Chapter 1");
  i.from = QStringLiteral("Saved on Study");
  i.collected = QStringLiteral("Today");
  return i;
}

TEST(SavedGroups, GroupsByTitleInFirstOccurrenceOrder) {
  // Items 1 and 3 share a title but not an author, and item 2 stands between them. Items 4 and 5
  // spell one title in two ways: an e followed by a combining accent, and a single accented
  // letter. Five items must therefore give three groups.
  const std::vector<SavedItem> items = {item("1", "A", "Ann", "x"), item("2", "B", "", "y"),
                                        item("3", "A", "Other", "z"), item("4", QStringLiteral("Cafe\u0301"), "", "w"),
                                        item("5", QStringLiteral("Caf\u00E9"), "", "v")};
  // The groups point into this vector, so it must outlive them and must not move its elements.
  const auto groups = library::bookGroups(items);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].book, "A");
  // The group takes the author of its first item; "Other" from item 3 does not show.
  EXPECT_EQ(groups[0].author, "Ann");
  EXPECT_EQ(groups[0].items, (std::vector<const SavedItem*>{&items[0], &items[2]}));
  EXPECT_EQ(groups[1].items, (std::vector<const SavedItem*>{&items[1]}));
  // Of the two spellings, the one met first names the group.
  EXPECT_EQ(groups[2].book, QStringLiteral("Cafe\u0301"));
  EXPECT_EQ(groups[2].items, (std::vector<const SavedItem*>{&items[3], &items[4]}));  // canonically equal titles
  // Without an author the line starts at the separator. With one, the name stands between Unicode
  // isolate marks, so that a name written right to left can't reorder the count after it.
  EXPECT_EQ(library::groupCountLine(groups[1]), QStringLiteral(" \u00B7 1 item"));
  EXPECT_EQ(library::groupCountLine(groups[0]), QStringLiteral("\u2068Ann\u2069 \u00B7 2 items"));
  EXPECT_EQ(library::savedSubtitle(1), QStringLiteral("1 item \u00B7 full text with its surroundings, never clipped"));
  // Zero takes the plural, so the singular belongs to exactly one.
  EXPECT_EQ(library::savedSubtitle(0), QStringLiteral("0 items \u00B7 full text with its surroundings, never clipped"));
}

class SavedViewTest : public ::testing::Test {
 protected:
  // The clock goes into the services before the model is made from them. With a launch problem the
  // model has no library to write to, which is what makes a note's save fail further down.
  SavedViewTest() {
    services_.clock = clock_;
    model_ = std::make_unique<AppModel>(shell::LaunchProblem::inUse(), services_);
  }

  // Built on first use, so a test can prepare the model before the view sees it, or call this
  // first and check that the view follows later changes. Further calls return the same view.
  SavedView& view() {
    if (!view_) {
      // Scenes the view asks to open are written down instead of opened.
      view_ = std::make_unique<SavedView>(*model_, &undo_, [this](const QString& scene) { opened_ << scene; });
      view_->resize(1000, 700);
      view_->show();
    }
    return *view_;
  }

  // Clicks near the top left corner; left to itself, QTest would click the centre of the widget.
  void click(QWidget* widget, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, QPoint(4, 4));
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  AppModel::Services services_;
  std::unique_ptr<AppModel> model_;
  // Declared ahead of the view, which is given its address, so that the stack is destroyed after
  // it.
  QUndoStack undo_;
  std::unique_ptr<SavedView> view_;
  QStringList opened_;
};

TEST_F(SavedViewTest, EmptyStateAndShowAll) {
  view();
  EXPECT_TRUE(view().showsEmptyState());
  EXPECT_EQ(view().subtitle(), library::savedSubtitle(0));

  auto fromReader = item("1", "A", "Ann", "x");
  // The item comes from the reader "study", while the test asks for those from "here". That
  // choice, the search and To Check would each hide it by themselves.
  fromReader.readerID = QStringLiteral("study");
  model_->setSavedItems({fromReader});
  model_->setSavedReader(QStringLiteral("here"));
  model_->setSavedSearch(QStringLiteral("nothing like it"));
  model_->setSavedToCheck(true);
  EXPECT_TRUE(view().showsEmptyState());
  view().showAllSavedItems();
  EXPECT_EQ(model_->savedSearch(), QString());
  EXPECT_FALSE(model_->savedToCheck());
  EXPECT_EQ(model_->savedReader(), QStringLiteral("here"));  // From stays
  EXPECT_TRUE(view().showsEmptyState());  // the item came from a reader
  // Dropping the reader choice is the last step that brings the item back, now that the search and
  // To Check are cleared.
  model_->setSavedReader(std::nullopt);
  EXPECT_FALSE(view().showsEmptyState());
  EXPECT_EQ(view().subtitle(), library::savedSubtitle(1));
}

// The empty page tells a library with nothing saved from choices that hide what is saved: only
// the second says nothing matches and offers to show everything.
TEST_F(SavedViewTest, AnEmptyPageSaysWhetherAnythingIsSaved) {
  const struct {
    const char* name;
    // Decides two things at once: whether the model gets its one passage, and whether the button
    // that shows everything is expected.
    bool saved;
    const char* search;
    library::SavedFilter filter;
    const char* title;
  } cases[] = {
      {"nothing saved", false, "", library::SavedFilter::all, "No Saved Items"},
      {"nothing saved, searched", false, "tide", library::SavedFilter::all, "No Saved Items"},
      {"nothing saved, one kind", false, "", library::SavedFilter::bookmarks, "No Saved Items"},
      {"a passage, searched for another", true, "tide", library::SavedFilter::all, "Nothing Matches"},
      {"a passage, bookmarks chosen", true, "", library::SavedFilter::bookmarks, "Nothing Matches"},
  };
  view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->setSavedItems(c.saved ? std::vector<SavedItem>{item("1", "A", "Ann", "x")} : std::vector<SavedItem>{});
    model_->setSavedSearch(QString::fromUtf8(c.search));
    model_->setSavedFilter(c.filter);
    // The page is empty in all five cases, but for different reasons. In the last one the passage
    // is there and the bookmark filter hides it, so the title must be "Nothing Matches".
    ASSERT_TRUE(view().showsEmptyState());
    EXPECT_EQ(view().emptyTitle()->text(), c.title);
    // Asks whether the button would show together with the page, so the answer does not depend on
    // the window being on screen.
    EXPECT_EQ(view().showAllButton()->isVisibleTo(view().emptyState()), c.saved);
  }
}

// The empty state's symbol and texts are drawn again in a new appearance's colours; the
// toolbar carries the activity button as the library's does.
TEST_F(SavedViewTest, EmptyStateFollowsTheAppearanceAndTheToolbarHasActivity) {
  view();
  ASSERT_TRUE(view().showsEmptyState());
  QLabel* symbol = nullptr;
  QLabel* description = nullptr;
  // The labels are told apart by what they hold: the symbol is the one with a picture, the
  // description the one with the known opening words.
  for (QLabel* label : view().emptyState()->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) symbol = label;
    if (label->text().startsWith("Passages and bookmarks")) description = label;
  }
  ASSERT_TRUE(symbol && description);
  // A copy of the pixels from before the switch, to compare with what is drawn afterwards.
  const QImage light = symbol->pixmap().toImage();
  window::Appearance::current().set({window::AppearanceKind::dark, false});
  EXPECT_NE(symbol->pixmap().toImage(), light);
  EXPECT_EQ(description->palette().color(QPalette::WindowText), window::secondaryColor());
  // Going back must give the first picture again, pixel for pixel, and it leaves light behind for
  // the next test.
  window::Appearance::current().set({window::AppearanceKind::light, false});
  EXPECT_EQ(symbol->pixmap().toImage(), light);
  EXPECT_EQ(description->palette().color(QPalette::WindowText), window::secondaryColor());

  QToolButton* activity = nullptr;
  for (auto* button : view().toolbarItems()->findChildren<QToolButton*>())
    if (qobject_cast<window::ActivityToolbarButton*>(button)) activity = button;
  ASSERT_TRUE(activity);
  EXPECT_TRUE(activity->isVisibleTo(&view()));
}

TEST_F(SavedViewTest, FilterBarWritesTheModel) {
  auto first = item("1", "A", "Ann", "x");
  first.bookID = QStringLiteral("a");
  auto bookmark = item("2", "B", "", "", SavedKind::bookmark);
  bookmark.bookID = QStringLiteral("b");
  model_->setSavedItems({first, bookmark});
  auto* bar = view().filterBar();
  // The buttons of the group are numbered with the values of the filter, so a filter can be cast
  // to find its button.
  bar->typeButtons()->button(static_cast<int>(library::SavedFilter::bookmarks))->click();
  EXPECT_EQ(model_->savedFilter(), library::SavedFilter::bookmarks);
  // The bookmark filter leaves item 2 alone in the list, yet the book choice below still offers A:
  // it is not narrowed by the kind chosen.
  EXPECT_EQ(view().list()->groups().size(), 1u);
  ASSERT_EQ(bar->bookChoice()->count(), 4);  // All Books, divider, A, B
  bar->bookChoice()->setCurrentIndex(3);
  emit bar->bookChoice()->activated(3);
  EXPECT_EQ(model_->savedBook(), QStringLiteral("b"));
  EXPECT_EQ(bar->fromChoice()->itemText(bar->fromChoice()->count() - 1), QStringLiteral("Written Here"));
  bar->toCheck()->click();
  EXPECT_TRUE(model_->savedToCheck());
  EXPECT_TRUE(bar->toCheck()->text().startsWith(QStringLiteral("To Check · ")));
  // Setting the text does not emit textEdited, which Qt sends for typing, so the signal follows by
  // hand. The leading spaces must reach the model as typed.
  view().searchField()->setText(QStringLiteral("  anything"));
  emit view().searchField()->textEdited(QStringLiteral("  anything"));
  EXPECT_EQ(model_->savedSearch(), QStringLiteral("  anything"));
}

// The To Check chip wears the attention mark only while something is to check: at zero a
// warning sign, even a grey one, would say otherwise.
TEST_F(SavedViewTest, TheToCheckMarkShowsOnlyWhenSomethingIsToCheck) {
  auto approximate = item("2", "B", "", "y");
  // An item whose place is approximate counts as something to check, so the second case has one
  // such item among two.
  approximate.approximate = true;
  const std::pair<std::vector<SavedItem>, const char*> cases[] = {
      {{item("1", "A", "Ann", "x")}, "To Check · 0"},
      {{item("1", "A", "Ann", "x"), approximate}, "To Check · 1"},
  };
  for (const auto& [items, text] : cases) {
    model_->setSavedItems(items);
    const QToolButton* chip = view().filterBar()->toCheck();
    EXPECT_EQ(chip->text(), QString::fromUtf8(text));
    // Compares two truths, so it fails both for a mark at zero and for a missing mark at one.
    EXPECT_EQ(chip->icon().isNull(), model_->savedToCheckCount() == 0) << text;
  }
}

TEST_F(SavedViewTest, ClicksSelectLikeATable) {
  // Items 1 and 3 share a title, so the rows stand in the order 1, 3, 2 from top to bottom.
  model_->setSavedItems({item("1", "A", "Ann", "one"), item("2", "B", "", "two"), item("3", "A", "Ann", "three")});
  view();
  QCoreApplication::processEvents();
  auto* first = view().list()->row("1");
  auto* second = view().list()->row("2");
  auto* third = view().list()->row("3");
  ASSERT_TRUE(first && second && third);
  // Items of one title apart in the list share one section, where the title first occurs.
  EXPECT_EQ(view().list()->groups()[0].items.size(), 2u);
  EXPECT_LT(third->y(), second->y());

  // The actions exist before the row is selected but are fully transparent; selecting the row
  // brings them to full opacity.
  EXPECT_LT(first->actionsOpacity(), 0.001);
  click(first);
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"1"});
  EXPECT_EQ(first->actionsOpacity(), 1.0);
  click(second, Qt::ControlModifier);
  // Shift takes the clicked row in, and a second Shift click takes it out again: {1, 2} becomes
  // {1, 2, 3} and then {1, 2}. A range ending at that row would still have held it.
  click(third, Qt::ShiftModifier);
  EXPECT_EQ(model_->savedSelection(), (QSet<QString>{"1", "2", "3"}));
  click(third, Qt::ShiftModifier);
  EXPECT_EQ(model_->savedSelection(), (QSet<QString>{"1", "2"}));
  // A plain click replaces the selection, even when the clicked row was part of it.
  click(second);
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"2"});
  click(view().list()->viewport());  // empty space
  EXPECT_TRUE(model_->savedSelection().isEmpty());
}

// A click on the passage's text reaches its row, Ctrl adding to the selection; a drag over the
// text selects text and leaves the rows' selection alone.
TEST_F(SavedViewTest, AClickOnThePassageSelectsItsRowAndADragSelectsText) {
  model_->setSavedItems({item("1", "A", "Ann", "one quoted passage"), item("2", "B", "", "two quoted passages")});
  view();
  QCoreApplication::processEvents();
  QTextEdit* first = view().list()->row("1")->passageText();
  QTextEdit* second = view().list()->row("2")->passageText();
  ASSERT_TRUE(first && second);
  // A text edit receives the mouse on its viewport, so the point is measured there: a little in
  // from the left edge and halfway down.
  const QPoint inText(10, first->viewport()->height() / 2);
  QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, inText);
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"1"});
  QTest::mouseClick(second->viewport(), Qt::LeftButton, Qt::ControlModifier, inText);
  EXPECT_EQ(model_->savedSelection(), (QSet<QString>{"1", "2"}));
  // Ctrl on a row that is already selected takes it out. Row 2 is therefore unselected when the
  // drag begins, and a drag mistaken for a click would show as a changed selection.
  QTest::mouseClick(second->viewport(), Qt::LeftButton, Qt::ControlModifier, inText);
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"1"});

  // Press, move and release are sent one by one, since a single click event pair would select no
  // text. The 119 pixels between the points are enough to cover several letters.
  const QPoint from(1, inText.y()), to(120, inText.y());
  QTest::mousePress(second->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(second->viewport(), to);
  QTest::mouseRelease(second->viewport(), Qt::LeftButton, {}, to);
  EXPECT_TRUE(second->textCursor().hasSelection());
  EXPECT_EQ(model_->savedSelection(), QSet<QString>{"1"});
}

TEST_F(SavedViewTest, ExportHeaderCountsTheWholeSelection) {
  model_->setSavedItems({item("1", "A", "", "x"), item("2", "A", "", "y"),
                         item("3", "B", "", "z", SavedKind::bookmark)});
  // All three are selected, and then the filter hides the bookmark: the header still says 3, while
  // the items handed to an export are the two passages.
  model_->setSavedSelection({"1", "2", "3"});
  model_->setSavedFilter(library::SavedFilter::passages);
  EXPECT_EQ(view().exportHeader(), QStringLiteral("3 Selected"));
  EXPECT_EQ(model_->selectedSavedItems().size(), 2u);
  model_->setSavedSelection({});
  EXPECT_EQ(view().exportHeader(), QStringLiteral("Everything"));
  // popup() returns at once, where exec() would wait for a choice. The first of the four actions
  // is the header line itself, which is why its text is checked too.
  view().exportButton()->menu()->popup(QPoint());
  const auto actions = view().exportButton()->menu()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Everything"));
  EXPECT_EQ(actions[3]->text(), QStringLiteral("Copy as Quotes"));
  view().exportButton()->menu()->hide();
}

TEST_F(SavedViewTest, ShowInTheBookAndBookDetails) {
  auto withAnchor = item("1", "A", "", "x");
  // This id belongs to neither of the books below, though they share the item's title. It shows
  // that going to the passage uses the item's own id and anchor, while the details look a book up
  // by its title.
  withAnchor.bookID = QStringLiteral("book-a");
  withAnchor.anchor = 42;
  auto withoutBook = item("2", "Gone", "", "y");
  model_->setSavedItems({withAnchor, withoutBook});
  library::Book first, second;
  first.id = QStringLiteral("first-a");
  first.title = QStringLiteral("A");
  second.id = QStringLiteral("second-a");
  second.title = QStringLiteral("A");
  model_->setBooks({first, second});
  // Starting values that differ from the expected ones, so that a call which does nothing can't
  // pass.
  model_->setAppearanceBookID(QStringLiteral("earlier"));
  model_->setShowInspector(false);
  view();
  QCoreApplication::processEvents();

  view().list()->row("1")->showInBook();
  EXPECT_EQ(model_->appearanceBookID(), QStringLiteral("book-a"));
  EXPECT_EQ(model_->appearancePlace(), 42u);
  // This item has neither a book id nor an anchor. The chosen book stays, the place is cleared,
  // and the appearance scene is opened all the same.
  view().list()->row("2")->showInBook();
  EXPECT_EQ(model_->appearanceBookID(), QStringLiteral("book-a"));  // no book: stays
  EXPECT_EQ(model_->appearancePlace(), std::nullopt);
  EXPECT_EQ(opened_, (QStringList{"appearance", "appearance"}));

  // No book has this title, so the inspector stays closed.
  view().showBookDetails(QStringLiteral("Gone"));
  EXPECT_FALSE(model_->showInspector());
  view().showBookDetails(QStringLiteral("A"));
  // Two books match the title, and the first in the list is taken.
  EXPECT_EQ(model_->selection(), QSet<QString>{"first-a"});
  EXPECT_TRUE(model_->showInspector());
}

TEST_F(SavedViewTest, TypingSurvivesRebuildsAndAFailedSaveKeepsTheText) {
  auto noted = item("1", "A", "", "x");
  model_->setSavedItems({noted});
  view();
  QCoreApplication::processEvents();
  NoteField* field = view().list()->row("1")->noteField();
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->statusText().isEmpty());
  field->editor()->setFocus();
  QTest::keyClicks(field->editor(), "abc");
  // The status changes with the keystrokes and the model holds the draft at once; the write itself
  // waits for the pause.
  EXPECT_EQ(field->statusText(), QStringLiteral("Saving…"));
  EXPECT_EQ(model_->noteDrafts().value("1"), QStringLiteral("abc"));

  // The model's list changes underneath: the row is updated in place, cursor and text kept.
  model_->setSavedItems({noted, item("2", "B", "", "y")});
  EXPECT_EQ(view().list()->row("1")->noteField(), field);
  EXPECT_EQ(field->editor()->toPlainText(), QStringLiteral("abc"));
  EXPECT_EQ(field->editor()->textCursor().position(), 3);

  // One millisecond short of the 700 the save waits for. The passes that follow give a save that
  // started too early the chance to show itself.
  clock_->advance(std::chrono::milliseconds(699));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(field->statusText(), QStringLiteral("Saving…"));
  clock_->advance(std::chrono::milliseconds(1));
  // The failure arrives through the event loop, so this waits for the status to leave "Saving…"
  // instead of counting passes.
  shell::test::ShellLibrary::processEventsUntil([&] { return field->statusText() != QStringLiteral("Saving…"); });
  EXPECT_EQ(field->statusText(), QStringLiteral("Not saved yet: the library couldn’t be written."));
  EXPECT_EQ(field->editor()->toPlainText(), QStringLiteral("abc"));
}

// A light/dark switch recolours the rows where they are: the note being typed keeps its focus,
// text and cursor, and the passage takes the new appearance's ink and secondary colour.
TEST_F(SavedViewTest, AnAppearanceSwitchRecoloursTheRowsInPlace) {
  auto passage = item("1", "A", "", "the quote");
  // With text before and after it, the passage has three stretches, of which the quote alone takes
  // the ink colour.
  passage.before = QStringLiteral("Before");
  passage.after = QStringLiteral("after.");
  model_->setSavedItems({passage});
  view().activateWindow();
  // The focus is compared further down, and Qt reports a focused widget only while one of the
  // application's windows is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
  // Turns null if the row is deleted, so a row rebuilt at the same address can't pass for the old
  // one.
  QPointer<SavedRow> row = view().list()->row("1");
  ASSERT_TRUE(row && row->noteField() && row->passageText());
  QTextEdit* editor = row->noteField()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "Tea");

  const auto colourAt = [&](int position) {
    QTextCursor cursor(row->passageText()->document());
    // A cursor without a selection reports the format of the character before it, so reading the
    // character at a position means standing one past it.
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
  };
  // "Before" has 6 characters and one separator follows, so the quote starts at 7. It has 9
  // characters, so the text after it starts at 7 + 9 + 1 = 17.
  const int quote = static_cast<int>(passage.before.size()) + 1;
  for (const auto kind : {window::AppearanceKind::dark, window::AppearanceKind::light}) {
    window::Appearance::current().set({kind, false});
    ASSERT_EQ(view().list()->row("1"), row.data());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(colourAt(0), window::secondaryColor());
    EXPECT_EQ(colourAt(quote), window::paletteColor(window::PaletteColor::ink));
    EXPECT_EQ(colourAt(quote + static_cast<int>(passage.quote.size()) + 1), window::secondaryColor());
  }
  // The new keys land after "Tea" only if the switch left the cursor where it was.
  QTest::keyClicks(editor, " at five");
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("Tea at five"));
  EXPECT_EQ(model_->noteDrafts().value("1"), QStringLiteral("Tea at five"));
}

// The colour of a widget's strongest mark, as drawn: the pixel farthest from its corner's.
QColor strongestMark(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  const QColor corner = image.pixelColor(0, 0);
  QColor mark = corner;
  // Below any possible distance, so the first pixel is taken even in an image of one colour. Of
  // several equally distant pixels the first one met is kept, row by row.
  int farthest = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green()) +
                    std::abs(c.blue() - corner.blue());
      if (d > farthest) farthest = d, mark = c;
    }
  return mark;
}

// Adds up the differences of red, green and blue, which gives 0 for equal colours and at most 765.
// For example (10, 20, 30) and (0, 25, 30) are 15 apart; transparency is not counted.
int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The links of a group and of a row are drawn in the link colour of the appearance of the
// moment, also after a live switch: nearer it than the other appearance's; the note's field
// takes the card colour of the moment.
TEST_F(SavedViewTest, LinksAndTheNoteTakeTheColoursOfALiveSwitch) {
  model_->setSavedItems({item("1", "A", "Ann", "x")});
  // The row's actions are transparent until it is selected, and a picture of them would hold no
  // mark to measure.
  model_->setSavedSelection({"1"});
  view();
  QCoreApplication::processEvents();
  QList<QPushButton*> links;
  for (const QString text : {"Book Details", "Show in the Book", "Copy", "Remove"}) {
    for (QPushButton* button : view().findChildren<QPushButton*>())
      if (button->text() == text) links << button;
  }
  // One link for each text. Without this check a renamed button would drop out of the loop below
  // unnoticed.
  ASSERT_EQ(links.size(), 4);
  using K = window::AppearanceKind;
  for (const auto& [kind, other] : {std::pair{K::dark, K::light}, std::pair{K::light, K::dark}}) {
    window::Appearance::current().set({kind, false});
    const QColor now = window::resolvedColor(window::PaletteColor::green, kind);
    const QColor stale = window::resolvedColor(window::PaletteColor::green, other);
    for (QPushButton* link : links) {
      const QColor mark = strongestMark(link);
      // Nearer instead of equal, because thin, smoothed letters may not contain a single pixel in
      // the full link colour.
      EXPECT_LT(distance(mark, now), distance(mark, stale)) << link->text().toStdString() << " in " << int(kind);
    }
    QTextEdit* note = view().list()->row("1")->noteField()->editor();
    const QImage field = note->grab().toImage();
    // The note is empty, so a point 12 pixels in from the right edge and halfway down shows the
    // background and no text.
    EXPECT_EQ(field.pixelColor(field.width() - 12, field.height() / 2),
              window::resolvedColor(window::PaletteColor::card, kind)) << int(kind);
  }
}

// Emptying a note under the Notes filter takes its row out of the list inside the keystroke: the
// row goes once the editor is done with it.
TEST_F(SavedViewTest, ARowTypedOutOfTheFilterOutlivesItsKeystroke) {
  auto noted = item("1", "A", "", "x");
  // A single letter, so that one Backspace empties the note and takes the item out of the Notes
  // filter.
  noted.note = QStringLiteral("k");
  model_->setSavedItems({noted, item("2", "A", "", "y")});
  model_->setSavedFilter(library::SavedFilter::notes);
  view();
  QCoreApplication::processEvents();
  ASSERT_TRUE(view().list()->row("1"));
  // Turns null when the editor is destroyed, which lets the test see it alive after the keystroke
  // and gone later.
  QPointer<QTextEdit> editor = view().list()->row("1")->noteField()->editor();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(model_->noteDrafts().value("1"), QString());
  // The editor is still handling the key when its row leaves the list. Deleting it on the spot
  // would return into a destroyed object.
  EXPECT_TRUE(editor);
  EXPECT_FALSE(view().list()->row("1"));
  // Item 2 has no note either, so nothing is left to show.
  EXPECT_TRUE(view().showsEmptyState());
  // Runs the pending deletions by hand, so the test need not rely on the event loop reaching them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(editor);
}

TEST_F(SavedViewTest, ConflictShowsEveryVersionAndCombinesThemInOrder) {
  auto conflicted = item("1", "A", "", "x");
  conflicted.hasConflict = true;
  conflicted.versions = {{"v1", "On Study", "first"}, {"v2", "Here", "second"}, {"v3", "On X4", "third"}};
  model_->setSavedItems({conflicted});
  view();
  QCoreApplication::processEvents();
  auto* row = view().list()->row("1");
  ASSERT_TRUE(row);
  // A row in conflict offers its versions in a box and has no field to type in until one is
  // chosen.
  EXPECT_EQ(row->noteField(), nullptr);
  auto* box = row->findChild<ConflictBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->findChildren<QAbstractButton*>().size(), 4);  // three "Use This Version" and Combine
  // The texts are joined by line breaks in the order the versions are stored, so neither the local
  // version nor the longest comes first by right.
  EXPECT_EQ(ConflictBox::combined(conflicted), QStringLiteral("first\nsecond\nthird"));
  window::writeScreenshots(view(), QStringLiteral("saved-conflict"));
}

TEST_F(SavedViewTest, BuildsOnlyTheRowsNearTheViewport) {
  std::vector<SavedItem> many;
  for (int i = 0; i < 2000; ++i) {
    // Four items to a title: 2000 items make 500 groups, far more than the 60 widgets allowed
    // below.
    many.push_back(item(QString::number(i), QStringLiteral("Book %1").arg(i / 4), QStringLiteral("Author"),
                        QStringLiteral("Passage number %1, long enough to wrap over a line or two in the view.").arg(i)));
  }
  model_->setSavedItems(many);
  view();
  QCoreApplication::processEvents();
  EXPECT_LT(view().list()->builtWidgets(), 60);
  // Rows far from the viewport are not built, and asking for one gives null, so it has to be
  // scrolled into view first. The row at the top must go in turn, or the number of widgets would
  // grow with the scrolling.
  view().list()->reveal(QStringLiteral("1500"));
  ASSERT_TRUE(view().list()->row(QStringLiteral("1500")));
  EXPECT_FALSE(view().list()->row(QStringLiteral("0")));
  EXPECT_LT(view().list()->builtWidgets(), 60);
}

// Tab goes on into rows built below the viewport's edge: the view follows the focus, so every
// stop it reaches in the list is in sight, a row's actions included.
TEST_F(SavedViewTest, TabbingThroughTheRowsKeepsTheFocusInSight) {
  std::vector<SavedItem> many;
  for (int i = 0; i < 60; ++i) {
    auto next = item(QString::number(i), QStringLiteral("Book %1").arg(i / 6), QStringLiteral("Author"),
                     QStringLiteral("Passage number %1, long enough to wrap over a line or two in the view.").arg(i));
    // Gives every row a note, so the Tab order runs through editors as well as through the
    // actions.
    next.note = QStringLiteral("Note %1").arg(i);
    many.push_back(next);
  }
  model_->setSavedItems(many);
  view().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
  QCoreApplication::processEvents();
  SavedList* list = view().list();
  int inList = 0, actions = 0;
  for (int press = 0; press < 80; ++press) {
    QWidget* from = QApplication::focusWidget();
    // The key goes to the widget that has the focus, as it would from a keyboard; the view
    // receives it when nothing has the focus yet.
    QTest::keyClick(from ? from : &view(), Qt::Key_Tab);
    // The list scrolls and builds rows in answer to the focus, so it gets a pass before positions
    // are measured.
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    // Tab also stops at the filter bar and other controls outside the list, which don't scroll and
    // are not counted.
    if (!focused || !list->viewport()->isAncestorOf(focused)) continue;
    ++inList;
    // The focused widget may sit several levels deep in its row, so its rectangle is first carried
    // over to the viewport. It must lie inside completely; a part in sight is not enough.
    const QRect shown(focused->mapTo(list->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(list->viewport()->rect().contains(shown))
        << "press " << press << ": " << focused->metaObject()->className() << " at " << shown.y();
    // A row's actions show only under the pointer or with the row selected, and when Tab reaches them.
    const auto* button = qobject_cast<QAbstractButton*>(focused);
    if (button && QStringList{"Show in the Book", "Copy", "Remove"}.contains(button->text())) {
      ++actions;
      // Climbs from the button to the row that holds it, since the opacity is kept by the row.
      QWidget* row = focused->parentWidget();
      while (row && !qobject_cast<SavedRow*>(row)) row = row->parentWidget();
      ASSERT_TRUE(row);
      EXPECT_EQ(static_cast<SavedRow*>(row)->actionsOpacity(), 1.0) << "press " << press << ": " << button->text().toStdString();
    }
  }
  // The checks above run only for stops inside the list, so these lower bounds keep the test from
  // passing when Tab hardly got there.
  EXPECT_GT(inList, 20);
  EXPECT_GT(actions, 6);
  EXPECT_GT(list->verticalScrollBar()->value(), 0) << "the view went down with the focus";
}

TEST_F(SavedViewTest, Screenshots) {
  // The three items cover what a row can look like: a quote over two lines with its surroundings
  // and a note, a bookmark at an approximate place, and a passage without an author.
  auto first = item("1", "Salt and Stone", "Mira Hale", "The tide returns\nat dusk");
  first.before = QStringLiteral("She waited by the harbour wall.");
  first.after = QStringLiteral("Nobody came.");
  first.note = QStringLiteral("Use in the talk.");
  first.noteLabel = QStringLiteral("Written on Study · Yesterday");
  auto second = item("2", "Salt and Stone", "Mira Hale", "", SavedKind::bookmark);
  second.approximate = true;
  auto third = item("3", "North Road", "", "Fog, and nothing else.");
  model_->setSavedItems({first, second, third});
  model_->setSavedSelection({"2"});
  view();
  QCoreApplication::processEvents();
  // A few more passes, so that row heights and positions have settled before the picture is taken.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  window::writeScreenshots(view(), QStringLiteral("saved"));
  // A search that matches nothing turns the same view into its empty page for the second picture.
  model_->setSavedSearch(QStringLiteral("no such passage"));
  window::writeScreenshots(view(), QStringLiteral("saved-empty"));
}

}  // namespace
}  // namespace vesk::savedviews
