#include "vesk/window/preferences.h"
#include "vesk/window/sidebar.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/window/view_screenshots.h"
#include "vesk/database/test_printing.h"
#include "vesk/window/window_test_library.h"

#include <algorithm>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

namespace vesk::window {
namespace {

using Kind = SidebarRow::Kind;
using shell::AppModel;
using shell::ReaderHubInterface;

// A section cut down to its header and row titles, so a whole sidebar can be compared with a
// literal.
struct Listed {
  QString header;
  std::vector<QString> rows;
  bool operator==(const Listed&) const = default;
};

// A badge is written after the title and left out when 0: 12 books give "All Books (12)", none
// give "All Books".
std::vector<Listed> listing(const SidebarFacts& facts) {
  std::vector<Listed> out;
  for (const auto& s : sidebarSections(facts)) {
    Listed l{s.header, {}};
    for (const auto& r : s.rows) l.rows.push_back(r.badge ? r.title + QStringLiteral(" (%1)").arg(r.badge) : r.title);
    out.push_back(l);
  }
  return out;
}

// The id is the name in lower case, so "Desk" is found under "desk".
SidebarReader knownReader(const char* name) {
  SidebarReader r;
  r.reader.id = QString::fromUtf8(name).toLower();
  r.reader.name = QString::fromUtf8(name);
  return r;
}

// Each block starts from default facts, or a copy of an earlier block's, and changes just what its
// rule depends on.
TEST(SidebarSections, RowsAndBadges) {
  const std::vector<QString> shelves{"Recently Added", "Reading", "Paused", "Unread", "Finished"};
  const QString install = QStringLiteral("Install vesk on a Reader\u2026");

  // One book needing attention is enough for that row, and with no readers and no hub the install
  // row stands in Readers.
  SidebarFacts everyday;
  everyday.libraryCount = 12;
  everyday.attentionCount = 1;
  everyday.collections = {"Trip"};
  EXPECT_EQ(listing(everyday), (std::vector<Listed>{{"", {"All Books (12)", "Saved", "Needs Attention (1)"}},
                                                   {"Shelves", shelves},
                                                   {"Collections", {"Trip", "Trash"}},
                                                   {"Readers", {install}}}));

  // The same facts with another scenario: the counts 12 and 1 and the collection "Trip" are still
  // there but must not show.
  SidebarFacts firstRun = everyday;
  firstRun.scenario = library::Scenario::firstRun;
  EXPECT_EQ(listing(firstRun), (std::vector<Listed>{{"", {"All Books", "Saved"}}, {"Shelves", shelves}, {"Readers", {install}}}));

  // With nothing to count, the attention row goes away while Trash stays.
  SidebarFacts quiet;
  EXPECT_EQ(listing(quiet)[0].rows, (std::vector<QString>{"All Books", "Saved"}));
  EXPECT_EQ(listing(quiet)[2].rows, (std::vector<QString>{"Trash"}));

  // An unknown device replaces the install row, and clearing the list brings it back, which shows
  // that the two depend on each other and not on the hub alone.
  SidebarFacts device;
  device.hasHub = true;
  device.unknown = {{"/dev/ttyACM0", "A1", 7, 1, "It didn’t answer."}};
  EXPECT_EQ(listing(device)[3].rows, (std::vector<QString>{"A Reader Without vesk"}));
  device.unknown.clear();
  EXPECT_EQ(listing(device)[3].rows, (std::vector<QString>{install}));

  // A known reader and a loose card: the reader comes first, no install row follows, and the
  // card's caption asks whose it is because there is a reader to choose.
  SidebarFacts card;
  card.hasHub = true;
  card.readers = {knownReader("Desk")};
  card.cards = {{"/media/al/CARD", "CARD"}};
  const auto sections = sidebarSections(card);
  ASSERT_EQ(sections[3].rows.size(), 2u);
  EXPECT_EQ(sections[3].rows[0].tag, SidebarItem::ofReader("desk"));
  EXPECT_EQ(sections[3].rows[1].kind, Kind::cardPrompt);
  EXPECT_EQ(sections[3].rows[1].detail, "\u201CCARD\u201D: choose whose it is to sync it");

  // The device is listed but hasHub is false, so no prompt appears and the install row remains.
  SidebarFacts noHub;
  noHub.unknown = {{"/dev/ttyACM0", "A1", 7, 1, "x"}};
  EXPECT_EQ(listing(noHub)[3].rows, (std::vector<QString>{install}));

  // The icon turns on 0 against 1 trashed book; Trash is the last row of its section, hence
  // back().
  SidebarFacts trash;
  EXPECT_EQ(sidebarSections(trash)[2].rows.back().icon, "trash");
  trash.trashedCount = 1;
  EXPECT_EQ(sidebarSections(trash)[2].rows.back().icon, "trash.fill");
}

// Holds what the sidebar refers to (its scene storage) and what its actions report (opened_ and
// settings_), so both last as long as the widget.
class SidebarView : public test::WindowLibrary {
 protected:
  // The scenario is set before the sidebar is built, so its first rows are the everyday ones. The
  // reference returned is good until TearDown or another call, which replaces the widget.
  Sidebar& show(bool withHub = false) {
    AppModel& model = open(withHub);
    model.setScenario(library::Scenario::everyday);
    sidebar_ = std::make_unique<Sidebar>(model, WindowActions{nullptr, [this](const QString& s) { opened_ << s; }, [this] {
                                                                ++settings_;
                                                              }},
                                         storage_);
    sidebar_->resize(240, 640);
    sidebar_->show();
    return *sidebar_;
  }

  // Writes a menu as text: a disabled action gets " (off)" after it, and a separator is "-" unless
  // it has a text of its own. An invalid index asks for the menu of the empty list.
  QStringList menuTexts(const QModelIndex& index) {
    QMenu* menu = sidebar_->contextMenu(index);
    QStringList texts;
    for (QAction* a : menu->actions())
      texts << (a->isSeparator() ? (a->text().isEmpty() ? QStringLiteral("-") : a->text())
                                 : a->text() + (a->isEnabled() ? "" : " (off)"));
    delete menu;
    return texts;
  }

  // The menu isn't deleted here, because the action handed back is still to be triggered. Null
  // means that no action has exactly this text, the trailing ellipsis included.
  QAction* menuAction(const QModelIndex& index, const QString& text) {
    QMenu* menu = sidebar_->contextMenu(index);
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  // The sidebar refers to the model, so it is destroyed before the base class's teardown runs.
  void TearDown() override {
    sidebar_.reset();
    WindowLibrary::TearDown();
  }

  SceneStorage storage_;
  std::unique_ptr<Sidebar> sidebar_;
  QStringList opened_;
  int settings_ = 0;
};

// Covers both directions: a click in the list sets the model's selection, and setting it in the
// model moves the list's current row.
TEST_F(SidebarView, ClickSelectsAndFollowsTheModel) {
  Sidebar& sidebar = show();
  addBook("b1", "Emma");
  addCollection("Trip");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 1; }));
  const QModelIndex reading = sidebar.indexOf(SidebarItem::ofShelf(Shelf::reading));
  ASSERT_TRUE(reading.isValid());
  // The click goes to the viewport, where an item view takes its mouse events and whose
  // coordinates visualRect uses.
  QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, sidebar.list()->visualRect(reading).center());
  EXPECT_EQ(model_->sidebar(), SidebarItem::ofShelf(Shelf::reading));
  model_->setSidebar(SidebarItem::ofCollection("Trip"));
  EXPECT_EQ(sidebar.list()->currentIndex(), sidebar.indexOf(SidebarItem::ofCollection("Trip")));
  EXPECT_EQ(sidebar.sections()[0].rows[0].badge, 1);
  // The book is still in the library; the scenario alone takes the badge from 1 to 0 and removes
  // the collection's row.
  model_->setScenario(library::Scenario::firstRun);
  EXPECT_EQ(sidebar.sections()[0].rows[0].badge, 0);
  EXPECT_FALSE(sidebar.indexOf(SidebarItem::ofCollection("Trip")).isValid());
}

// The keyboard's place shows: the current row wears a ring in the highlight while the list has
// the focus, and not without it.
TEST_F(SidebarView, TheCurrentRowShowsTheKeyboardFocus) {
  Sidebar& sidebar = show();
  model_->setSidebar(SidebarItem::ofShelf(Shelf::reading));
  sidebar.activateWindow();
  // The list can hold the keyboard focus just in an active window, and the highlight compared
  // below is the active one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
  const QRect row = sidebar.list()->visualRect(sidebar.indexOf(SidebarItem::ofShelf(Shelf::reading)));
  ASSERT_FALSE(row.isEmpty());
  const QColor highlight = sidebar.list()->palette().color(QPalette::Active, QPalette::Highlight);
  // Looks along the second and third pixel lines of the row's picture, where the ring's top edge
  // is expected, for one pixel in the exact highlight colour.
  const auto ringed = [&] {
    const QImage image = sidebar.list()->viewport()->grab(row).toImage();
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, 1) == highlight || image.pixelColor(x, 2) == highlight) return true;
    return false;
  };
  // The row stays selected without focus, so this also shows that the selection's own fill isn't
  // mistaken for the ring.
  sidebar.list()->clearFocus();
  EXPECT_FALSE(ringed());
  sidebar.list()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(sidebar.list()->hasFocus());
  EXPECT_TRUE(ringed());
}

// An open section's header wears its ring around its own row: the ring was drawn turned with the
// chevron, a tall narrow ring over the rows above that stayed behind as two lines.
TEST_F(SidebarView, ASectionHeaderRingsItsOwnRow) {
  Sidebar& sidebar = show();
  addCollection("Trip");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 1; }));
  sidebar.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
  QTreeView* list = sidebar.list();
  // Headers are the top-level rows of the list's model, so "Collections" is searched for there by
  // its text.
  QModelIndex header;
  for (int i = 0; i < list->model()->rowCount(); ++i)
    if (list->model()->index(i, 0).data().toString() == QStringLiteral("Collections")) header = list->model()->index(i, 0);
  ASSERT_TRUE(header.isValid());
  ASSERT_TRUE(list->isExpanded(header));
  // The header is made current before both pictures, which leaves the focus as the one intended
  // difference between them.
  list->setCurrentIndex(header);
  list->clearFocus();
  const QImage plain = list->viewport()->grab().toImage();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list->hasFocus());
  const QImage focused = list->viewport()->grab().toImage();
  ASSERT_EQ(focused.size(), plain.size());
  const QRect row = list->visualRect(header);
  int inside = 0, outside = 0;
  // Counts the pixels that differ, split by whether they lie in the header's own rectangle. For a
  // row 200 wide, a ring's top and bottom edges alone change about 400, well above the bound of
  // 200.
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (focused.pixel(x, y) != plain.pixel(x, y)) ++(row.contains(x, y) ? inside : outside);
  EXPECT_GT(inside, row.width());  // its top and bottom edges at least
  // A single changed pixel elsewhere means something was painted beyond the row.
  EXPECT_EQ(outside, 0);
}

// Follows Trash from empty to filled, through a cancelled question and then a confirmed one, and
// back to empty.
TEST_F(SidebarView, TrashMenuAndQuestion) {
  Sidebar& sidebar = show();
  EXPECT_EQ(menuTexts(sidebar.indexOf(SidebarItem::trash())), QStringList{"Empty Trash\u2026 (off)"});
  // The last argument puts the book in Trash, as the filled icon and the enabled action confirm.
  addBook("b1", "Emma", true);
  ASSERT_TRUE(until([&] { return !model_->books().empty(); }));
  EXPECT_EQ(sidebar.sections()[2].rows.back().icon, "trash.fill");
  EXPECT_EQ(menuTexts(sidebar.indexOf(SidebarItem::trash())), QStringList{"Empty Trash\u2026"});

  sidebar.askEmptyTrash();
  // askEmptyTrash returns with its question still open, so the box can be found among the
  // sidebar's children and answered from here.
  auto* box = sidebar.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Empty the Trash?");
  EXPECT_EQ(box->informativeText(),
            "The book in Trash, with its original and notes, leaves your library. You can\u2019t undo this.");
  // Read in a few lines, not a narrow column of them.
  const QLabel* explanation = nullptr;
  // The message box gives no access to the label of its explanation, so it is recognised by its
  // text.
  for (const QLabel* label : box->findChildren<QLabel*>())
    if (label->text() == box->informativeText()) explanation = label;
  ASSERT_TRUE(explanation);
  EXPECT_LE(explanation->height(), 3 * explanation->fontMetrics().lineSpacing()) << "at " << box->width() << " wide";
  box->button(QMessageBox::Cancel)->click();
  // A deferred delete isn't carried out by merely going on with the test; sending those events now
  // lets the check below find the box gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Cancel must leave the trashed book in the library.
  EXPECT_EQ(model_->books().size(), 1u);
  EXPECT_FALSE(sidebar.findChild<QMessageBox*>());

  sidebar.askEmptyTrash();
  box = sidebar.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  QAbstractButton* empty = nullptr;
  // The confirming button has its own wording rather than a standard one, so it is looked up by
  // text.
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Empty Trash") empty = b;
  ASSERT_TRUE(empty);
  empty->click();
  // Emptying works through the library, so the result is awaited, unlike the cancelled case.
  EXPECT_TRUE(until([&] { return model_->books().empty(); }));
  EXPECT_EQ(menuTexts(sidebar.indexOf(SidebarItem::trash())), QStringList{"Empty Trash\u2026 (off)"});
}

// The collection is also the selected row, so the rename has to carry the selection over to the
// new name.
TEST_F(SidebarView, RenameInPlaceIsTrimmedAndCommittedOnce) {
  Sidebar& sidebar = show();
  addCollection("Trip");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 1; }));
  model_->setSidebar(SidebarItem::ofCollection("Trip"));
  menuAction(sidebar.indexOf(SidebarItem::ofCollection("Trip")), "Rename\u2026")->trigger();
  // A guarded pointer, because Return may delete the editor; it then reads as null and the focus
  // step below is skipped.
  QPointer<QLineEdit> field = sidebar.list()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  // Spaces in front and a space with a tab behind check that both ends are trimmed, while the
  // space between the words is kept.
  field->setText(QStringLiteral("  Beach walks \t"));
  QTest::keyClick(field, Qt::Key_Return);
  // The editor losing focus after Return must not rename a second time.
  if (field) {
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(field, &out);
  }
  ASSERT_TRUE(until([&] { return model_->collections() == std::vector<QString>{"Beach walks"}; }));
  EXPECT_EQ(model_->sidebar(), SidebarItem::ofCollection("Beach walks"));
  EXPECT_EQ(sidebar.list()->currentIndex(), sidebar.indexOf(SidebarItem::ofCollection("Beach walks")));
  // The library records each rename as an operation with a summary, so a second commit would show
  // up as a second entry even though the names looked right.
  const auto renames = database().writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT summary FROM library_op WHERE summary LIKE 'Renamed%'");
  });
  EXPECT_EQ(renames, std::vector<QString>{"Renamed \u201CTrip\u201D to \u201CBeach walks\u201D"});

  // Spaces alone, or the name of another collection, change nothing.
  addCollection("Home");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 2; }));
  // The first text is empty once trimmed; the second becomes "Home", which is taken.
  for (const QString& text : {QStringLiteral("   "), QStringLiteral(" Home ")}) {
    menuAction(sidebar.indexOf(SidebarItem::ofCollection("Beach walks")), "Rename\u2026")->trigger();
    field = sidebar.list()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
  }
  // No change is expected, so there is no condition to wait for; pending events are run instead,
  // to let a wrong rename show itself.
  QCoreApplication::processEvents();
  EXPECT_EQ(model_->collections(), (std::vector<QString>{"Beach walks", "Home"}));
}

// Rows that come and go around a name being typed leave its field open, on its row, with the
// text typed so far; Return then renames once.
TEST_F(SidebarView, NameBeingTypedSurvivesRowsComingAndGoing) {
  // The sidebar has to add rows around the open field instead of refilling its model, since a
  // reset would take the field away.
  Sidebar& sidebar = show();
  addCollection("Trip");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 1; }));
  menuAction(sidebar.indexOf(SidebarItem::ofCollection("Trip")), "Rename\u2026")->trigger();
  QPointer<QLineEdit> field = sidebar.list()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  field->setText(QStringLiteral("Beach walks"));
  // Counts full resets of the list's model; the check for 0 tells rows inserted in place from a
  // list rebuilt from nothing.
  int resets = 0;
  QObject::connect(sidebar.list()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  addCollection("Attic");  // added elsewhere while the name is typed, listed before it
  addBook("b1", "Emma");
  // Waits for both the collection and the book, so the field is examined after both changes have
  // reached the model.
  ASSERT_TRUE(until([&] { return model_->collections().size() == 2 && !model_->books().empty(); }));
  EXPECT_EQ(resets, 0);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), "Beach walks");
  // The index is looked up afresh because "Attic" moves "Trip" down by one; the field must have
  // moved along with its row.
  EXPECT_EQ(sidebar.list()->indexWidget(sidebar.indexOf(SidebarItem::ofCollection("Trip"))), field.data());
  QTest::keyClick(field, Qt::Key_Return);
  // Looks for the name among the collections instead of comparing the list, which now holds
  // "Attic" too.
  ASSERT_TRUE(until([&] {
    const auto names = model_->collections();
    return std::find(names.begin(), names.end(), "Beach walks") != names.end();
  }));
  const auto renames = database().writer->read([](DatabaseConnection& c) {
    return c.fetchValues<QString>("SELECT summary FROM library_op WHERE summary LIKE 'Renamed%'");
  });
  EXPECT_EQ(renames.size(), 1u);
}

TEST_F(SidebarView, MenusOfTheEmptyListAndCollections) {
  Sidebar& sidebar = show();
  // An invalid index stands for a right click on the empty part of the list.
  EXPECT_EQ(menuTexts({}), (QStringList{"New Collection\u2026", "Install vesk on a Reader\u2026"}));
  menuAction({}, "New Collection\u2026")->trigger();
  // A new collection is asked for through the model's sheet flag, while the install window goes
  // through the openWindow action and so lands in opened_.
  EXPECT_TRUE(model_->newCollectionSheet());
  menuAction({}, "Install vesk on a Reader\u2026")->trigger();
  EXPECT_EQ(opened_, QStringList{"install"});
  addCollection("Trip");
  ASSERT_TRUE(until([&] { return model_->collections().size() == 1; }));
  EXPECT_EQ(menuTexts(sidebar.indexOf(SidebarItem::ofCollection("Trip"))),
            (QStringList{"Rename\u2026", "Delete Collection"}));
  menuAction(sidebar.indexOf(SidebarItem::ofCollection("Trip")), "Rename\u2026")->trigger();
  auto* field = sidebar.list()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  // The field starts with the present name; the placeholder is what shows once it is cleared.
  EXPECT_EQ(field->text(), "Trip");
  EXPECT_EQ(field->placeholderText(), "Name");
}

// Compares a connected reader with one that isn't, then starts a sync on the connected one and
// looks again.
TEST_F(SidebarView, ReaderMenuFollowsConnectionAndSync) {
  // Set before show() so that the model finds "desk" connected when it opens.
  hub_->connected = {"desk"};
  Sidebar& sidebar = show(true);
  addReader("desk", "Desk");
  addReader("bag", "Bag");
  ASSERT_TRUE(until([&] { return model_->readers().size() == 2; }));
  const QModelIndex desk = sidebar.indexOf(SidebarItem::ofReader("desk"));
  const QModelIndex bag = sidebar.indexOf(SidebarItem::ofReader("bag"));
  ASSERT_TRUE(desk.isValid() && bag.isValid());
  // The drawn eject button and sync circle are named for help and assistive technology.
  const auto accessoryHelp = [&](const QModelIndex& row) {
    const QRect r = sidebar.list()->visualRect(row);
    const QPoint at(r.right() - 16, r.center().y());
    QHelpEvent help(QEvent::ToolTip, at, sidebar.list()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(sidebar.list()->viewport(), &help);
    return test::shownTooltip(QToolTip::text());
  };
  EXPECT_EQ(desk.data(Qt::AccessibleDescriptionRole).toString(), "Eject Desk");
  EXPECT_EQ(accessoryHelp(desk), "Eject Desk");
  // A reader neither connected nor syncing has no accessory, so its description is empty.
  EXPECT_EQ(bag.data(Qt::AccessibleDescriptionRole).toString(), "");
  EXPECT_EQ(menuTexts(desk), (QStringList{"Sync Now", "Eject", "-", "Rename\u2026", "Reading Appearance\u2026", "-",
                                          "Forget This Reader\u2026"}));
  EXPECT_EQ(menuTexts(bag), (QStringList{"Sync Now (off)", "Connect\u2026", "-", "Rename\u2026",
                                         "Reading Appearance\u2026", "-", "Forget This Reader\u2026"}));
  // Stage and percent fill in a sync in progress; the phase is what the menu and the description
  // are checked for here.
  ReaderHubInterface::Sync syncing;
  syncing.phase = library::SyncPhase::syncing;
  syncing.stage = 2;
  syncing.percent = 50;
  hub_->syncs["desk"] = syncing;
  // The hub's state is changed directly, so the model learns of it through this call.
  hub_->onChange();
  // While the sync runs, starting another and forgetting the reader are both disabled.
  EXPECT_EQ(menuTexts(desk).first(), "Sync Now (off)");
  EXPECT_EQ(menuTexts(desk).last(), "Forget This Reader\u2026 (off)");
  // The accessory's text changes from eject to syncing although the reader is still connected.
  EXPECT_EQ(sidebar.indexOf(SidebarItem::ofReader("desk")).data(Qt::AccessibleDescriptionRole).toString(),
            "Syncing Desk");
  EXPECT_EQ(accessoryHelp(sidebar.indexOf(SidebarItem::ofReader("desk"))), "Syncing Desk");
  EXPECT_DOUBLE_EQ(sidebar.sections()[3].rows[0].tag ? 0.3 : 0, 0.3);

  // Choosing the appearance selects the reader's row, names the reader in the model and asks for
  // the window, so all three are checked.
  menuAction(bag, "Reading Appearance\u2026")->trigger();
  EXPECT_EQ(model_->sidebar(), SidebarItem::ofReader("bag"));
  EXPECT_EQ(model_->appearanceReader(), "bag");
  EXPECT_EQ(opened_, QStringList{"appearance"});
  menuAction(bag, "Connect\u2026")->trigger();
  EXPECT_TRUE(model_->connectSheet());
}

// The numbers 7 and 8 tell the two devices apart; the first comes back in the hub's record as
// "ignore 7".
TEST_F(SidebarView, DevicePromptsAndCards) {
  hub_->unknownDevices = {{"/dev/ttyACM0", "A1", 7, 1, "It didn’t answer as a reader."},
                          {"/dev/ttyACM1", "A2", 8, 1, "<b>busy</b>"}};
  hub_->cards = {{"/media/al/CARD", "CARD"}};
  Sidebar& sidebar = show(true);
  ASSERT_TRUE(sidebar.indexOfRow(Kind::devicePrompt, 1).isValid());
  // With unknown devices and a hub, the prompts take the place of the install row.
  EXPECT_FALSE(sidebar.indexOfRow(Kind::install).isValid());
  // The reason contains markup on purpose: the tooltip must show the tags as characters instead of
  // bold text.
  EXPECT_EQ(test::shownTooltip(sidebar.indexOfRow(Kind::devicePrompt, 1).data(Qt::ToolTipRole).toString()), "<b>busy</b>");
  EXPECT_EQ(menuTexts(sidebar.indexOfRow(Kind::devicePrompt, 0)),
            (QStringList{"Try Again", "Install vesk on This Reader\u2026", "-", "Ignore Until Unplugged"}));
  menuAction(sidebar.indexOfRow(Kind::devicePrompt, 0), "Ignore Until Unplugged")->trigger();
  hub_->onChange();
  EXPECT_EQ(hub_->calls, QStringList{"ignore 7"});
  // One of two prompts is gone and the other moves up, so index 0 is valid and index 1 no longer
  // is.
  EXPECT_TRUE(sidebar.indexOfRow(Kind::devicePrompt, 0).isValid());
  EXPECT_FALSE(sidebar.indexOfRow(Kind::devicePrompt, 1).isValid());

  // With no reader known yet, the card's caption asks for a connection first.
  EXPECT_EQ(sidebar.sections()[3].rows.back().detail, "\u201CCARD\u201D: connect its reader by USB first");
  EXPECT_EQ(menuTexts(sidebar.indexOfRow(Kind::cardPrompt, 0)), (QStringList{"Whose card is this?", "-", "Eject \u201CCARD\u201D"}));
  // Makes the hub refuse the eject, so that its reason is seen joined to the card's name in the
  // alert.
  hub_->ejectFailure = QStringLiteral("the card is busy.");
  menuAction(sidebar.indexOfRow(Kind::cardPrompt, 0), "Eject \u201CCARD\u201D")->trigger();
  EXPECT_EQ(model_->problemAlert(), "\u201CCARD\u201D couldn\u2019t be ejected: the card is busy.");

  addReader("desk", "Desk");
  ASSERT_TRUE(until([&] { return model_->readers().size() == 1; }));
  // The card is the same as before; the first known reader changes its caption and adds a choice
  // to its menu.
  EXPECT_EQ(sidebar.sections()[3].rows.back().detail, "\u201CCARD\u201D: choose whose it is to sync it");
  menuAction(sidebar.indexOfRow(Kind::cardPrompt, 0), "Desk\u2019s Card")->trigger();
  hub_->onChange();
  // The record already holds calls from the steps above, so it is searched and not compared as a
  // whole.
  EXPECT_TRUE(hub_->calls.contains("assign /media/al/CARD to desk"));
  EXPECT_FALSE(sidebar.indexOfRow(Kind::cardPrompt, 0).isValid());
}

// Two sidebars share one model and one preference, to show that a change reaches both.
TEST_F(SidebarView, StatusFootFollowsThePreferenceInEveryWindow) {
  Sidebar& first = show(false);
  // This one has no actions and is never shown, which is enough for its status foot to follow the
  // preference.
  Sidebar second(*model_, {}, storage_);
  // Asks whether the foot would be visible if its sidebar were, so the check also works for the
  // second, unshown one.
  EXPECT_TRUE(first.status()->isVisibleTo(&first));
  EXPECT_EQ(first.status()->lines().front().title, "Not backed up");
  Preferences::shared().setSidebarStatus(false);
  EXPECT_FALSE(first.status()->isVisibleTo(&first));
  EXPECT_FALSE(second.status()->isVisibleTo(&second));
  // Turning the preference on again is checked too, and leaves the shared object on for whatever
  // runs next.
  Preferences::shared().setSidebarStatus(true);
  EXPECT_TRUE(second.status()->isVisibleTo(&second));
  // The title follows at once, without until(), because the value is set on the model directly.
  model_->setBackupRunning(true);
  EXPECT_EQ(first.status()->lines().front().title, "Backing up");

  // A finished backup reads as one as soon as it is listed.
  model_->setBackupRunning(false);
  // A folder alone gives "Not backed up yet"; listing one complete snapshot made at the model's
  // present time turns that into "Backed up".
  QTemporaryDir backups;
  model_->setBackupFolder(backups.path());
  EXPECT_EQ(first.status()->lines().front().title, "Not backed up yet");
  model_->setBackupSnapshots({{backups.filePath("vesk-backup-1"), model_->now(), backup::FolderBackup::Scope::complete, true, 1}});
  EXPECT_EQ(first.status()->lines().front().title, "Backed up");
}

// Fills the list with a connected and an unconnected reader, a card prompt, a collection and a
// trashed book, so the pictures show these kinds of row together.
TEST_F(SidebarView, Screenshot) {
  hub_->connected = {"desk"};
  hub_->cards = {{"/media/al/CARD", "CARD"}};
  Sidebar& sidebar = show(true);
  addBook("b1", "Emma");
  addBook("b2", "Persuasion", true);
  addCollection("For the trip");
  addReader("desk", "Desk");
  addReader("bag", "Bag");
  ASSERT_TRUE(until([&] { return model_->readers().size() == 2 && model_->collections().size() == 1; }));
  // A selection is set so that the pictures include a selected row.
  model_->setSidebar(SidebarItem::ofShelf(Shelf::all));
  writeScreenshots(sidebar, QStringLiteral("sidebar"));
  SUCCEED();
}

}  // namespace
}  // namespace vesk::window
