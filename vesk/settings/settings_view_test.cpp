/*
 * Tests the Settings window, its panes and the texts they show, over the models that
 * SettingsLibrary opens. A fixture test first opens a real library, a prototype or none, and then
 * builds the view or a single pane from context(), which carries a plain pointer to that model.
 * Clicks are checked by what they leave behind: hook records, model flags, stored preferences or
 * the pane's own text. Dropping the view and asking for it again stands for closing and reopening
 * the window, as the chosen tab lives in the shared Preferences.
 */
#include "vesk/settings/settings_view.h"

#include "vesk/database/appearance_record.h"
#include "vesk/settings/backups_pane.h"
#include "vesk/settings/general_pane.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/monitored_folders_pane.h"
#include "vesk/settings/reading_pane.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/settings/settings_test_library.h"
#include "vesk/settings/sync_pane.h"
#include "vesk/platform/updates.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/appearance.h"
#include "vesk/window/preferences.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/view_screenshots.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::settings::test {
namespace {

using window::Preferences;

QStringList tags(const char* a, const char* b, const char* c, const char* d) {
  return {QString::fromLatin1(a), QString::fromLatin1(b), QString::fromLatin1(c), QString::fromLatin1(d)};
}

class SettingsViewTest : public SettingsLibrary {
 protected:
  // Made and shown at first use, so a model must be open by then. The view keeps a plain pointer
  // to it: reset view_ before opening another.
  SettingsView& view() {
    if (!view_) {
      view_ = std::make_unique<SettingsView>(context());
      view_->show();
    }
    return *view_;
  }
  // The view goes before the model it points to, which the base class destroys.
  void TearDown() override {
    view_.reset();
    SettingsLibrary::TearDown();
  }
  std::unique_ptr<SettingsView> view_;
};

TEST_F(SettingsViewTest, TabsFollowTheModeAndTheStoredChoice) {
  openNone();
  // Without an environment there is neither "sync" nor "folders".
  EXPECT_EQ(view().tags(), QStringList({"general", "backups", "reading"}));
  EXPECT_EQ(view().currentTag(), "backups");  // the first opening
  EXPECT_NE(qobject_cast<NoLibraryPane*>(view().pane("backups")), nullptr);
  EXPECT_EQ(view().width(), 780);

  // The person picks a tab: it is stored and outlives the window.
  view().select("reading");
  EXPECT_EQ(Preferences::shared().settingsPane(), "reading");
  // The next view() makes a new SettingsView, which can know the tab only from the preference.
  view_.reset();
  EXPECT_EQ(view().currentTag(), "reading");
  view_.reset();

  // A library opening changes the tabs in place; a tag this mode lacks shows Backups and stays stored.
  Preferences::shared().setSettingsPane("sync");
  // Built now, while there is no library, so that the start below has to change the tabs of a
  // living view.
  view();
  EXPECT_EQ(view().currentTag(), "backups");
  // std::get throws if the launch gave a problem instead of an environment, so a failed launch
  // fails the test here.
  model_->start(std::get<std::shared_ptr<AppEnvironment>>(shell::launchLibrary({clock_, {.watchSystem = false}, {}})));
  EXPECT_EQ(view().tags(), tags("general", "backups", "folders", "reading"));
  EXPECT_NE(qobject_cast<LibraryBackupsPane*>(view().pane("backups")), nullptr);
  EXPECT_NE(qobject_cast<MonitoredFoldersPane*>(view().pane("folders")), nullptr);
  EXPECT_EQ(view().currentTag(), "backups");
  // The rebuild moved the current tab several times; none of those moves may be stored.
  EXPECT_EQ(Preferences::shared().settingsPane(), "sync");

  // Another view writing a tag before (or while) the window shows picks its tab.
  Preferences::shared().setSettingsPane("folders");
  EXPECT_EQ(view().currentTag(), "folders");
  // The window is as tall as the selected pane.
  view().select("general");
  // The height is read after the switch, as fitToPane() runs within it; the Backups pane has to
  // come out taller than General.
  const int general = view().height();
  view().select("backups");
  EXPECT_GT(view().height(), general);
}

TEST_F(SettingsViewTest, PrototypeOffersTheSamplePanes) {
  openPrototype();
  EXPECT_EQ(view().tags(), tags("general", "backups", "sync", "reading"));
  EXPECT_NE(qobject_cast<BackupsPane*>(view().pane("backups")), nullptr);
  EXPECT_NE(qobject_cast<SyncPane*>(view().pane("sync")), nullptr);
  // A tag left over from a real library falls back in the prototype.
  EXPECT_EQ(shownTag(view().tags(), "folders"), "backups");
}

// Every pane's Tab stops are its controls: a pane's scroll area is no stop that shows nothing,
// as its controls scroll into view when they take the focus.
TEST_F(SettingsViewTest, NoPaneIsATabStopOfItsOwn) {
  for (bool prototype : {true, false}) {
    // Opening a library replaces the model, so the view of the previous round has to go first; in
    // the first round there is none.
    view_.reset();
    if (prototype) openPrototype();
    else openLibrary();
    for (const QString& tag : view().tags()) {
      SCOPED_TRACE(tag.toStdString());
      view().select(tag);
      const auto stops = shell::focusOrder(view().pane(tag));
      // Without this a pane with no stops at all would pass the loop below.
      EXPECT_FALSE(stops.empty());
      for (QWidget* stop : stops) EXPECT_FALSE(qobject_cast<QScrollArea*>(stop)) << stop->metaObject()->className();
    }
  }
}

// The home directory is shortened only as a whole path component: with home "/home/al",
// "/home/al/x" becomes "~/x", but "/home/alice" merely begins with the same letters and stays. The
// firmware text drops what follows the "+", and a missing and an empty version read the same.
TEST(SettingsTexts, LibraryPathAndCarriedFirmware) {
  struct Path {
    const char* root;
    const char* shown;
  };
  for (const Path& p : {Path{"/home/al/x", "~/x"}, Path{"/home/alice", "/home/alice"}, Path{"/home/al", "~"},
                        Path{"/media/disk/vesk", "/media/disk/vesk"}})
    EXPECT_EQ(libraryPathText(p.root, "/home/al"), p.shown) << p.root;
  EXPECT_EQ(carriedFirmwareText(std::string("2.1.0+b7")), "2.1.0");
  EXPECT_EQ(carriedFirmwareText(std::string("2.1.0")), "2.1.0");
  EXPECT_EQ(carriedFirmwareText(std::nullopt), "None in this build");
  EXPECT_EQ(carriedFirmwareText(std::string()), "None in this build") << "the shipped manifest's empty version";
}

// Stands in for the platform's updater: it counts the checks and holds the automatic flag, so a
// test can see that a click reached it. The flag starts on, which the pane's switch must show.
class FakeController final : public UpdateController {
 public:
  void checkForUpdates() override { ++checks; }
  bool automaticChecks() const override { return automatic; }
  void setAutomaticChecks(bool on) override { automatic = on; }
  int checks = 0;
  bool automatic = true;
};

TEST_F(SettingsViewTest, GeneralPane) {
  openLibrary();
  // Firmware from a manifest beside the test; none without one.
  QDir(firmware_.path()).mkpath("Firmware");
  QFile manifest(firmware_.filePath("Firmware/manifest.json"));
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  manifest.write(R"({"version": "2.1.0+b7", "images": []})");
  manifest.close();

  // Filled in by the factory below. Updates owns the controller, so this pointer is good only as
  // long as updates lives.
  FakeController* controller = nullptr;
  Updates updates(UpdateGate{"https://example.org/feed", "key", false}, [&](const UpdateGate&) {
    auto made = std::make_unique<FakeController>();
    controller = made.get();
    return made;
  });
  // A changed copy of the context. It points at the local updates, which is declared before the
  // pane and so outlives it.
  SettingsContext c = context();
  c.updates = &updates;
  c.firmwareFolder = firmware_.filePath("Firmware").toStdString();
  GeneralPane pane(c);
  EXPECT_EQ(pane.firmwareText(), "2.1.0");
  EXPECT_EQ(pane.libraryText(), libraryPathText(model_->environment()->location().root, QDir::homePath()));
  pane.showInFiles()->click();
  // The reveal hook records the path instead of opening a file manager; exactly one entry means
  // one click revealed once.
  EXPECT_EQ(revealed, QStringList{model_->environment()->location().root});

  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(pane.updatesSwitch()->isEnabled());
  EXPECT_TRUE(pane.updatesSwitch()->isChecked());
  // The switch was on, so the click turns it off, and the controller has to hear of it.
  pane.updatesSwitch()->click();
  EXPECT_FALSE(controller->automatic);
  ASSERT_NE(pane.checkNow(), nullptr);
  pane.checkNow()->click();
  EXPECT_EQ(controller->checks, 1);

  // The sidebar's backup line: stored at once, and followed.
  EXPECT_TRUE(pane.statusSwitch()->isChecked());
  // Starts as true, so the false expected below can only come from the signal.
  bool heard = true;
  QObject::connect(&Preferences::shared(), &Preferences::sidebarStatusChanged, &pane, [&](bool on) { heard = on; });
  pane.statusSwitch()->click();
  EXPECT_FALSE(Preferences::shared().sidebarStatus());
  // Read past Preferences, with a default of true: false shows that the value was really written.
  EXPECT_FALSE(QSettings().value("sidebarStatus", true).toBool());
  EXPECT_FALSE(heard);

  // No controller, no manifest.
  Updates none(UpdateGate{});
  c.updates = &none;
  c.firmwareFolder = firmware_.filePath("missing").toStdString();
  GeneralPane bare(c);
  EXPECT_FALSE(bare.updatesSwitch()->isEnabled());
  EXPECT_FALSE(bare.updatesSwitch()->isChecked());
  EXPECT_EQ(bare.checkNow(), nullptr);
  EXPECT_TRUE(bare.findChildren<QLabel*>().size() > 0);
  bool note = false;
  // Through QLabel this reads the text as shown. A ToneLabel adds break opportunities only to a
  // word too long for a line, and this sentence has none, so it can be compared as typed.
  for (QLabel* label : bare.findChildren<QLabel*>()) note |= label->text() == "This build of vesk doesn’t check for updates.";
  EXPECT_TRUE(note);
  EXPECT_EQ(bare.firmwareText(), "None in this build");
  // This pane was made after the first one's switch was turned off, so it starts from the stored
  // value.
  EXPECT_FALSE(bare.statusSwitch()->isChecked());

  // The manifest this build ships: no version, no images.
  QDir(firmware_.path()).mkpath("Shipped");
  QFile shipped(firmware_.filePath("Shipped/manifest.json"));
  ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
  shipped.write(R"({"version": "", "images": []})");
  shipped.close();
  c.firmwareFolder = firmware_.filePath("Shipped").toStdString();
  EXPECT_EQ(GeneralPane(c).firmwareText(), "None in this build");
}

// The privacy lines' symbols are drawn again in the new appearance's colours.
TEST_F(SettingsViewTest, GeneralPaneSymbolsFollowTheAppearance) {
  openNone();
  GeneralPane pane(context());
  // The symbols are found as the labels that carry a pixmap; text labels have a null one.
  std::vector<QLabel*> symbols;
  for (QLabel* label : pane.findChildren<QLabel*>())
    if (!label->pixmap().isNull()) symbols.push_back(label);
  // Stops the test if a label is added or lost, before the images are compared by index.
  ASSERT_EQ(symbols.size(), 2u);
  std::vector<QImage> light;
  for (QLabel* symbol : symbols) light.push_back(symbol->pixmap().toImage());
  window::Appearance::current().set({window::AppearanceKind::dark, false});
  for (std::size_t i = 0; i < symbols.size(); ++i)
    EXPECT_NE(symbols[i]->pixmap().toImage(), light[i]) << "symbol " << i << " kept its light colours";
  // Back in light the pictures must equal the first ones pixel for pixel, so nothing of the dark
  // drawing may remain. It also leaves the shared appearance light for later tests.
  window::Appearance::current().set({window::AppearanceKind::light, false});
  for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbols[i]->pixmap().toImage(), light[i]);
}

// With no environment to ask, the pane shows the default location, and a click on its button
// reveals nothing.
TEST_F(SettingsViewTest, GeneralPaneWithoutALibraryShowsTheDefaultPlace) {
  openNone();
  GeneralPane pane(context());
  EXPECT_EQ(pane.libraryText(), libraryPathText(library::LibraryLocation::defaultLocation().root, QDir::homePath()));
  pane.showInFiles()->click();
  EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(SettingsViewTest, ReadingPaneShowsEachModelsDefaults) {
  openLibrary();
  ReadingPane pane(context());
  const auto rows = pane.rows();
  // One row per device profile and in the same order, which lets the loop pair them by index. The
  // columns are the name, the text size, the margins and the footer.
  ASSERT_EQ(rows.size(), library::DeviceProfile::all().size());
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& profile = library::DeviceProfile::all()[i];
    EXPECT_EQ(rows[i][0], profile.name);
    EXPECT_TRUE(rows[i][1].startsWith("Medium · ")) << rows[i][1].toStdString();
    EXPECT_EQ(rows[i][2], "Medium");
    EXPECT_EQ(rows[i][3], "Page of the chapter");
  }

  // A default applied for future books shows without reopening.
  const auto& x4 = library::DeviceProfile::all()[1];
  library::AppearanceSettings settings;
  settings.margins = library::AppearanceSettings::Margins::wide;
  settings.footer = library::AppearanceSettings::Footer::none;
  model_->applyAppearance(settings, {}, shell::AppearanceTarget{shell::AppearanceTarget::Kind::model, x4.id},
                          library::ApplyScope::future);
  // The pane takes up the change some time after the write, so the test waits for the margins; the
  // footer comes from the same settings.
  ASSERT_TRUE(until([&] { return pane.rows()[1][2] == "Wide"; }));
  EXPECT_EQ(pane.rows()[1][3], "Nothing");
  EXPECT_EQ(pane.rows()[0][2], "Medium");  // other models keep theirs

  // Stored sizes: 12 pt reads as the 14-pt step, 19 pt (not in the table) as the medium step.
  // Each write below changes the row, so waiting for a change waits for that write.
  const auto stored = [&](qint64 points) {
    const QString before = pane.rows()[1][1];
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(library::testrows::appearanceRow(AppearanceRecord::Scope::profile, x4.id, points), OnConflict::replace);
    });
    return until([&] { return pane.rows()[1][1] != before; }) ? pane.rows()[1][1] : QString();
  };
  const QString twelve = stored(12);
  EXPECT_FALSE(twelve.isEmpty());
  EXPECT_FALSE(twelve.startsWith("Medium")) << twelve.toStdString();
  const QString nineteen = stored(19);
  EXPECT_TRUE(nineteen.startsWith("Medium · ")) << nineteen.toStdString();
  // 14 comes after 19 and not straight after 12: both 12 and 14 show the same text, so with
  // nothing changing the wait would run out and answer an empty string.
  EXPECT_EQ(stored(14), twelve);

  // Opening the appearance window from here must not change which book the model has it set for.
  const QString book = model_->appearanceBookID();
  pane.openButton()->click();
  EXPECT_EQ(opened, QStringList{"appearance"});
  EXPECT_EQ(model_->appearanceBookID(), book);
}

TEST_F(SettingsViewTest, SyncPaneChangesOnlyItsFlags) {
  openPrototype();
  const QString catalog = model_->environment()->location().root + "/library.sqlite";
  // The catalog's bytes before any click; the end of the test compares them with the file again,
  // so a button that wrote to the library would show.
  const QByteArray before = [&] {
    QFile f(catalog);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  SyncPane pane(context());
  pane.show();
  EXPECT_EQ(pane.headline(), "Encrypted sync is on · up to date");
  EXPECT_EQ(pane.detail(), "Last exchange 13:52 · runs automatically while you’re logged in.");

  pane.pauseButton()->click();
  EXPECT_TRUE(model_->syncPaused());
  EXPECT_FALSE(pane.syncNow()->isEnabled());
  EXPECT_EQ(pane.glyph()->status(), library::CopyStatus::library);
  EXPECT_EQ(pane.headline(), "Sync paused on this computer");
  EXPECT_EQ(pane.detail(), "Your edits are kept here and sent when you resume.");
  // The same button resumes: its label and the detail line go back to what they were before the
  // pause.
  pane.pauseButton()->click();
  EXPECT_EQ(pane.pauseButton()->text(), "Pause");
  EXPECT_EQ(pane.detail(), "Last exchange 13:52 · runs automatically while you’re logged in.");
  pane.syncNow()->click();
  // The second click must leave the same text as the first.
  pane.syncNow()->click();
  EXPECT_EQ(pane.detail(), "Last exchange just now · runs automatically while you’re logged in.");

  // Cancel keeps the second computer; Remove Access removes it for good.
  pane.removeAccess()->click();
  ASSERT_NE(pane.confirmation(), nullptr);
  EXPECT_EQ(pane.confirmation()->text(), "Remove the Studio desktop’s access?");
  // Cancel leaves the flag alone, so the button to remove access has to stay.
  pane.confirmation()->button(QMessageBox::Cancel)->click();
  EXPECT_FALSE(model_->imacRevoked());
  EXPECT_TRUE(pane.removeAccess()->isVisibleTo(&pane));
  // Waits for the closed question to go away, so the next click is answered through a new box and
  // not the old one.
  until([&] { return !pane.confirmation(); });
  pane.removeAccess()->click();
  // The accepting button is found by its caption.
  for (QAbstractButton* b : pane.confirmation()->buttons())
    if (b->text() == "Remove Access") b->click();
  EXPECT_TRUE(model_->imacRevoked());
  EXPECT_EQ(pane.secondComputerLine(), "Access removed just now · new keys for future changes");
  // isVisibleTo() asks whether the button would show with its pane, whatever the state of the
  // window around it.
  EXPECT_FALSE(pane.removeAccess()->isVisibleTo(&pane));

  // The pair sheet follows the flag; Done and Escape both clear it.
  for (QAbstractButton* b : pane.inertButtons()) b->click();
  pane.addComputer()->click();
  ASSERT_TRUE(until([&] { return pane.pairSheet() && pane.pairSheet()->isVisible(); }));
  EXPECT_TRUE(pane.pairSheet()->isModal());
  QTest::keyClick(pane.pairSheet(), Qt::Key_Escape);
  EXPECT_FALSE(model_->pairSheet());
  // Set on the model with no click, so the sheet must open from the flag alone.
  model_->setPairSheet(true);
  ASSERT_TRUE(until([&] { return pane.pairSheet() && pane.pairSheet()->isVisible(); }));
  for (QAbstractButton* b : pane.pairSheet()->inertButtons()) b->click();
  // Return has to reach the sheet's default button, Done.
  QTest::keyClick(pane.pairSheet(), Qt::Key_Return);
  EXPECT_FALSE(model_->pairSheet());

  QFile after(catalog);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
}

// Pictures of every tab in both appearances when $VESK_SCREENSHOTS is set.
TEST_F(SettingsViewTest, Screenshots) {
  if (qEnvironmentVariableIsEmpty("VESK_SCREENSHOTS")) GTEST_SKIP() << "VESK_SCREENSHOTS is not set";
  // Takes every tab of the model that is open and then drops the view, so the next model can be
  // opened safely after it.
  const auto shoot = [&](const QString& prefix) {
    for (const QString& tag : view().tags()) {
      view().select(tag);
      window::writeScreenshots(view(), prefix + tag, [] { QCoreApplication::processEvents(); });
    }
    view_.reset();
  };
  openLibrary();
  shoot("settings-library-");
  openPrototype();
  shoot("settings-prototype-");
  SyncPane pane(context());
  pane.show();
  model_->setPairSheet(true);
  ASSERT_TRUE(until([&] { return pane.pairSheet() && pane.pairSheet()->isVisible(); }));
  window::writeScreenshots(*pane.pairSheet(), "settings-pair-sheet");

  // The restore sheet's review step, with the sample figures.
  model_->setRestoreStep(AppModel::RestoreStep::review);
  RestoreSheet sheet(*model_);
  sheet.show();
  window::writeScreenshots(sheet, "settings-restore-review", [] { QCoreApplication::processEvents(); });
}

// Open Trash and Show the Library bring the Library window forward as it was left: a maximized
// window stays maximized, a minimized one comes back to its size.
TEST(BringLibraryForward, KeepsTheWindowsSize) {
  // The states the window is put in and the ones expected afterwards; the third case has both bits
  // set and must lose only the minimized one.
  struct Case {
    Qt::WindowStates before, after;
  };
  for (const Case& c : {Case{Qt::WindowMaximized, Qt::WindowMaximized}, Case{Qt::WindowNoState, Qt::WindowNoState},
                        Case{Qt::WindowMinimized | Qt::WindowMaximized, Qt::WindowMaximized},
                        Case{Qt::WindowMinimized, Qt::WindowNoState}}) {
    // A new window for each case, so no state carries over from the one before.
    QWidget library;
    library.resize(800, 600);
    library.setWindowState(c.before);
    library.show();
    bringLibraryForward(library);
    // The active bit is masked out because whether activateWindow() gives the focus depends on the
    // platform.
    EXPECT_EQ(library.windowState() & ~Qt::WindowActive, c.after) << int(c.before);
    EXPECT_TRUE(library.isVisible());
  }
}

}  // namespace
}  // namespace vesk::settings::test
