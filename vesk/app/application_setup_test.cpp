// Journeys: vesk set up exactly as main() sets it up (the desktop's dialogs and reveal, the real
// launch on scratch folders), driven with keys and clicks through Qt's own dialogs. Only the
// reader ports and the clock stand in for the computer's.

#include "vesk/app/application_setup.h"
#include "vesk/app/journey_bus.h"
#include "vesk/backup/catalog_revisions.h"
#include "vesk/database/app_database.h"
#include "vesk/libraryviews/book_inspector.h"
#include "vesk/libraryviews/book_table.h"
#include "vesk/libraryviews/filter_bar.h"
#include "vesk/libraryviews/inspector_tab_picker.h"
#include "vesk/libraryviews/library_toolbar.h"
#include "vesk/savedviews/note_field.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/tab_order.h"
#include "vesk/window/appearance.h"
#include "vesk/window/root_view.h"
#include "vesk/window/sidebar.h"
#include "tests/support/paths/test_paths.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vesk::app {
namespace {

using shell::AppModel;

// The file manager's side of a reveal, as the desktop's would receive it.
class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown << uris; }
};

// The desktop's settings portal as a desktop runs it: it answers Read with the value's variant
// inside a variant, and signals each change.
class StandInPortal final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  static constexpr uint dark = 1, light = 2;
  uint scheme = dark;

  void switchTo(QDBusConnection& bus, uint value) {
    scheme = value;
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(value));
    bus.send(changed);
  }

 public slots:
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return {};
  }
};

// No reader is ever plugged in.
class NoPorts final : public hub::PortSource {
 public:
  void start() override {}
  std::vector<links::ReaderPort> ports() const override { return {}; }
};

class NoKeys final : public links::KeyStore {
 public:
  std::optional<links::Key32> load() override { return std::nullopt; }
  bool save(const links::Key32&) override { return false; }
};

hub::HubPlatform noReaders() {
  hub::HubPlatform platform;
  platform.ports = std::make_unique<NoPorts>();
  platform.open = [](const links::ReaderPort&) -> std::unique_ptr<links::ReaderLink> { return nullptr; };
  platform.keys = std::make_shared<NoKeys>();
  return platform;
}

QString corpusBook(const QString& name) {
  return qEnvironmentVariable("VESK_SHARED_DIR", QString::fromUtf8(vesk::test::sharedDir())) + QStringLiteral("/corpus/") + name;
}

template <class P>
bool until(P done, int milliseconds = 300'000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Answers the next file dialog that opens, as a person would: puts the path into its file name
// field and presses Return. Dialogs opened with open() and with exec() alike.
class DialogAnswer final : public QObject {
 public:
  explicit DialogAnswer(QString typed) : typed_(std::move(typed)) {
    connect(&poll_, &QTimer::timeout, this, &DialogAnswer::look);
    poll_.start(10);
  }
  bool answered() const { return answered_; }
  const QString& title() const { return title_; }
  const QString& button() const { return button_; }

 private:
  void look() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(top);
      if (!dialog || !dialog->isVisible()) continue;
      poll_.stop();
      title_ = dialog->windowTitle();
      button_ = dialog->labelText(QFileDialog::Accept);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      dialog->activateWindow();
      if (!QTest::qWaitForWindowActive(dialog)) return;
      name->setFocus();
      // Pasted, as a person would give a path: typed key by key, each "/" opens that folder.
      QApplication::clipboard()->setText(typed_);
      QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
      QTest::keyClick(name, Qt::Key_Return);
      answered_ = true;
      return;
    }
  }

  QString typed_;
  QTimer poll_;
  bool answered_ = false;
  QString title_, button_;
};

// Several paths typed at once, as the file dialog takes them.
QString quoted(const QStringList& paths) {
  QStringList parts;
  for (const QString& path : paths) parts << QLatin1Char('"') + path + QLatin1Char('"');
  return parts.join(QLatin1Char(' '));
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, home_.filePath(QString::fromLatin1(name)).toUtf8());
    qunsetenv("VESK_TEST_HOST");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.filePath("XDG_CONFIG_HOME"));
    ApplicationSetup setup;
    setup.readerPlatform = &noReaders;
    setup.clock = clock_;
    setup.prototype = prototype_.get();
    app_ = setUpApplication(*qApp, setup);
    window_ = app_->window(shell::scene::main);
    ASSERT_TRUE(window_);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  void TearDown() override {
    // Whatever the journey started ends before the library closes.
    if (app_ && app_->hasModel()) until([&] { return !model().importing() && !model().backupRunning(); });
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  AppModel& model() { return app_->model(); }

  // Keys go where a person's would: to the widget with the focus, else the active window.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A closed dialog leaves no window active here; a desktop gives it back to the window.
    if (!QApplication::activeWindow()) {
      window_->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    }
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key, modifiers);
  }

  // The shown button or row of the window that reads `text`.
  static QWidget* shown(QWidget* in, const QString& text) {
    for (auto* button : in->findChildren<QAbstractButton*>())
      if (button->isVisible() && button->text() == text) return button;
    for (auto* widget : in->findChildren<QWidget*>())
      if (widget->isVisible() && widget->accessibleName() == text) return widget;
    return nullptr;
  }

  static void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  }

  // Chooses an item of the window's menu bar with the mouse.
  void chooseMenuItem(const QString& menuTitle, const QString& item) {
    QMenuBar* bar = window_->menuBar();
    QAction* menuAction = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove(QLatin1Char('&')) == menuTitle) menuAction = a;
    ASSERT_TRUE(menuAction);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menuAction).center());
    QMenu* menu = menuAction->menu();
    ASSERT_TRUE(until([&] { return menu->isVisible(); }, 5'000));
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == item) chosen = a;
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(chosen->isEnabled()) << item.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
  }

  // Ctrl+O and the chooser, until the books are in and prepared.
  void addBooks(const QStringList& paths) {
    for (const QString& path : paths)
      if (!QFile::exists(path)) GTEST_SKIP() << "no corpus at " << path.toStdString();
    DialogAnswer answer(quoted(paths));
    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return answer.answered(); }, 10'000));
    // The rows come once the import has found the files; it ends when its books are prepared.
    ASSERT_TRUE(until([&] { return model().importItems().size() == std::size_t(paths.size()); }, 10'000));
    ASSERT_TRUE(until([&] { return !model().importing(); }));
  }

  // From the first run to the library, with these books.
  void startWithBooks(const QStringList& paths) {
    addBooks(paths);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return shown(window_, QStringLiteral("Go to Your Library")) != nullptr; }, 30'000));
    click(shown(window_, QStringLiteral("Go to Your Library")));
    ASSERT_EQ(model().scenario(), library::Scenario::everyday);
    // The books reach the model with the catalog's next assembly, which may follow the import's end.
    ASSERT_TRUE(until([&] { return model().libraryBooks().size() >= model().importSummary().added.size(); }, 30'000));
  }

  libraryviews::BookTable* bookTable() { return window_->findChild<libraryviews::BookTable*>(); }

  // Clicks the row of the book with this title in the list.
  void clickBook(const QString& title) {
    libraryviews::BookTable* table = bookTable();
    ASSERT_TRUE(table);
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      const QModelIndex index = table->model()->index(row, 0);
      if (index.data(Qt::DisplayRole).toString() != title) continue;
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(index).center());
      return;
    }
    FAIL() << "no row for " << title.toStdString();
  }

  std::optional<library::Book> bookTitled(const QString& title) {
    for (const auto& book : model().libraryBooks())
      if (book.title == title) return book;
    return std::nullopt;
  }

  std::optional<library::Book> bookFromFile(const QString& file) {
    for (const auto& book : model().libraryBooks())
      if (book.file == file) return book;
    return std::nullopt;
  }

  QTemporaryDir home_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // The sample library of --prototype, for journeys that start with books, readers and notes.
  std::unique_ptr<shell::PrototypeLibrary> prototype_;
  std::unique_ptr<shell::VeskApp> app_;
  QPointer<shell::SceneWindow> window_;  // the window deletes itself when closed
};

TEST_F(Journey, FirstRunAddsBooksThroughTheChooserAndTheSample) {
  ASSERT_EQ(model().scenario(), library::Scenario::firstRun);
  addBooks({corpusBook("hefty-water.epub"), corpusBook("kusamakura-preview.epub"), corpusBook("wasteland.epub")});
  if (IsSkipped()) return;
  std::vector<library::ImportItem::State> states;
  for (const auto& row : model().importItems()) states.push_back(row.state);
  EXPECT_EQ(states, std::vector(3, library::ImportItem::State::prepared));
  EXPECT_EQ(model().libraryBooks().size(), 3u);

  if (!AppModel::sampleBookURL()) GTEST_SKIP() << "this build carries no sample book";
  ASSERT_TRUE(until([&] { return shown(window_, QStringLiteral("Add More Books")) != nullptr; }, 30'000));
  click(shown(window_, QStringLiteral("Add More Books")));
  ASSERT_TRUE(until([&] { return shown(window_, QStringLiteral("Try with a Sample Book")) != nullptr; }, 30'000));
  click(shown(window_, QStringLiteral("Try with a Sample Book")));
  ASSERT_TRUE(until([&] { return bookTitled(QStringLiteral("Pride and Prejudice")).has_value(); }));
  EXPECT_EQ(model().libraryBooks().size(), 4u);
}

TEST_F(Journey, BackupsPaneChoosesAFolderAndBacksUpIntoIt) {
  startWithBooks({corpusBook("hefty-water.epub")});
  if (IsSkipped() || HasFatalFailure()) return;
  press(Qt::Key_Comma, Qt::ControlModifier);
  shell::SceneWindow* settings = app_->window(shell::scene::settings);
  ASSERT_TRUE(settings);
  auto* tabs = settings->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  int backups = -1;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == QLatin1String("Backups")) backups = i;
  ASSERT_GE(backups, 0);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(backups).center());
  ASSERT_EQ(tabs->currentIndex(), backups);

  QTemporaryDir destination;
  DialogAnswer answer(destination.path());
  click(shown(tabs->currentWidget(), QStringLiteral("Choose…")));
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(answer.button(), "Back Up Here");
  ASSERT_TRUE(until([&] {
    const auto& snapshots = model().backupSnapshots();
    return !model().backupRunning() && !snapshots.empty() && snapshots.front().complete;
  }));
  EXPECT_EQ(model().backupFolder(), destination.path());
  const QStringList written = QDir(destination.path()).entryList({QStringLiteral("vesk-backup-*")}, QDir::Dirs);
  ASSERT_EQ(written.size(), 1);
  const QDir backup(destination.filePath(written.front()));
  for (const char* name : {"COMPLETE.json", "manifest.json", "library.sqlite"})
    EXPECT_TRUE(backup.exists(QString::fromLatin1(name))) << name;
}

TEST_F(Journey, ExportOriginalsWritesTheChosenBooksIntoTheChosenFolder) {
  startWithBooks({corpusBook("hefty-water.epub"), corpusBook("wasteland.epub")});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(bookTable());
  bookTable()->setFocus();
  press(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(model().selection().size(), 2);

  QTemporaryDir destination;
  DialogAnswer answer(destination.path());
  chooseMenuItem(QStringLiteral("Book"), QStringLiteral("Export Originals…"));
  ASSERT_TRUE(until([&] { return answer.answered(); }, 10'000));
  EXPECT_EQ(answer.button(), "Export");
  // Titled by what it does; its message stands inside it.
  EXPECT_EQ(answer.title(), "Export");
  ASSERT_TRUE(until([&] { return model().notice().has_value(); }, 10'000));
  QStringList exported = QDir(destination.path()).entryList(QDir::Files);
  exported.sort();
  EXPECT_EQ(exported, (QStringList{"hefty-water.epub", "wasteland.epub"}));
  QFile copy(destination.filePath("wasteland.epub")), original(corpusBook("wasteland.epub"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(Journey, ShowOriginalInFilesAsksTheFileManagerForThatFile) {
  if (!test::JourneyBus::available()) GTEST_SKIP() << "no dbus-daemon for a session bus of our own";
  FakeFileManager files;
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &files, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  startWithBooks({corpusBook("hefty-water.epub"), corpusBook("wasteland.epub")});
  if (IsSkipped() || HasFatalFailure()) return;

  const auto wasteland = bookFromFile(QStringLiteral("wasteland.epub"));
  ASSERT_TRUE(wasteland);
  clickBook(wasteland->title);
  ASSERT_EQ(model().selection(), QSet<QString>{wasteland->id});
  const auto original = model().originalPath(wasteland->id);
  ASSERT_TRUE(original);
  press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(until([&] { return !files.shown.isEmpty(); }, 30'000));
  EXPECT_EQ(files.shown, QStringList{QUrl::fromLocalFile(*original).toString(QUrl::FullyEncoded)});
  QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST_F(Journey, FindNarrowsTheListAndDeleteTrashesWhatUndoPutsBack) {
  startWithBooks({corpusBook("hefty-water.epub"), corpusBook("wasteland.epub")});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(bookTable());
  bookTable()->setFocus();

  press(Qt::Key_F, Qt::ControlModifier);
  auto* search = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(search);
  QTest::keyClicks(search, QStringLiteral("waste"));
  ASSERT_TRUE(until([&] { return model().visibleBooks().size() == 1; }, 10'000));
  const library::Book wasteland = model().visibleBooks().front();
  EXPECT_EQ(bookTable()->model()->rowCount(), 1);

  // In the search field Delete edits the text, whatever the list has selected.
  model().setSelection({wasteland.id});
  search->home(false);
  press(Qt::Key_Delete);
  EXPECT_EQ(search->text(), "aste");
  EXPECT_EQ(model().libraryBooks().size(), 2u);

  clickBook(wasteland.title);
  ASSERT_EQ(model().selection(), QSet<QString>{wasteland.id});
  press(Qt::Key_Delete);
  ASSERT_TRUE(until([&] { return model().libraryBooks().size() == 1; }, 10'000));
  EXPECT_EQ(model().trashedBooks().size(), 1u);
  press(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(until([&] { return model().libraryBooks().size() == 2; }, 10'000));
  EXPECT_TRUE(model().trashedBooks().empty());
}

// vesk as `vesk --prototype` runs it: a library with books, saved passages and notes.
class SampleJourney : public Journey {
 protected:
  void SetUp() override {
    prototype_ = std::make_unique<shell::PrototypeLibrary>(library::Scenario::everyday, QDateTime::currentDateTimeUtc());
    Journey::SetUp();
  }

  // Keys typed one by one into whatever holds the focus at each.
  static void type(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  }
};

// Which region of the library window a widget belongs to.
QString regionOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (qobject_cast<const libraryviews::BookInspector*>(w)) return QStringLiteral("inspector");
    if (qobject_cast<const window::Sidebar*>(w)) return QStringLiteral("sidebar");
    if (qobject_cast<const libraryviews::LibraryToolbar*>(w)) return QStringLiteral("toolbar");
    if (qobject_cast<const libraryviews::FilterBar*>(w)) return QStringLiteral("filters");
    if (qobject_cast<const libraryviews::BookTable*>(w)) return QStringLiteral("list");
  }
  return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing");
}

TEST_F(SampleJourney, TabGoesFromTheListThroughEveryRegionAndBackWithoutChangingTheSelection) {
  model().setShowInspector(true);
  ASSERT_TRUE(until([&] { return bookTable() && bookTable()->isVisible() && bookTable()->model()->rowCount() > 2; }, 30'000));
  const QModelIndex second = bookTable()->model()->index(1, 0);
  QTest::mouseClick(bookTable()->viewport(), Qt::LeftButton, Qt::NoModifier, bookTable()->visualRect(second).center());
  const QSet<QString> chosen = model().selection();
  ASSERT_EQ(chosen.size(), 1);
  ASSERT_EQ(QApplication::focusWidget(), bookTable());

  // Out of the list at once, into the inspector, and back with Shift+Tab.
  press(Qt::Key_Tab);
  EXPECT_EQ(regionOf(QApplication::focusWidget()), "inspector");
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), bookTable());

  // A whole round each way, region by region, the selection never touched.
  for (const auto& [key, expected] :
       {std::pair{Qt::Key_Tab, QStringList{"inspector", "sidebar", "toolbar", "filters", "list"}},
        std::pair{Qt::Key_Backtab, QStringList{"filters", "toolbar", "sidebar", "inspector", "list"}}}) {
    QStringList regions;
    for (int i = 0; i < 200 && (regions.isEmpty() || QApplication::focusWidget() != bookTable()); ++i) {
      press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      ASSERT_EQ(model().selection(), chosen) << regions.join(QLatin1Char(' ')).toStdString();
      const QString region = regionOf(QApplication::focusWidget());
      if (regions.isEmpty() || regions.back() != region) regions << region;
    }
    EXPECT_EQ(regions, expected);
  }
}

// The window-modal sheet on top, once it holds the keyboard focus.
QWidget* activeSheet() {
  QWidget* sheet = nullptr;
  const QDeadlineTimer deadline(10'000);
  while (!deadline.hasExpired()) {
    sheet = QApplication::activeModalWidget();
    if (sheet && QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget())) return sheet;
    if (sheet && QApplication::activeWindow() != sheet) sheet->activateWindow();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return nullptr;
}

// Every sheet, opened as a person opens it: Tab and Shift+Tab go round its controls in the order
// they read, never leaving it; Escape closes it. The connect sheet's Return goes on to its
// waiting page, whose Cancel has the focus.
TEST_F(SampleJourney, EverySheetWalksInReadingOrderAndEscapeClosesIt) {
  ASSERT_TRUE(until([&] { return bookTable() && bookTable()->isVisible() && bookTable()->model()->rowCount() > 2; }, 30'000));
  const QString book = model().libraryBooks().front().id;
  model().setSelection({book});
  shell::SceneWindow* settings = app_->openWindow(shell::scene::settings);
  ASSERT_TRUE(settings);
  auto* settingsTabs = settings->findChild<QTabWidget*>();
  ASSERT_TRUE(settingsTabs);
  const auto settingsTab = [&](const QString& text) {
    for (int i = 0; i < settingsTabs->count(); ++i)
      if (settingsTabs->tabText(i) == text) settingsTabs->setCurrentIndex(i);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  };
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> closed;
  };
  const Case cases[] = {
      {"new collection", [&] { model().setNewCollectionSheet(true); }, [&] { return !model().newCollectionSheet(); }},
      {"book information", [&] { model().setBookInfoSheet(book); }, [&] { return !model().bookInfoSheet(); }},
      {"preparation report", [&] { model().setReportSheet(book); }, [&] { return !model().reportSheet(); }},
      {"connect", [&] { model().setConnectSheet(true); }, [&] { return !model().connectSheet(); }},
      {"pair",
       [&] {
         settingsTab(QStringLiteral("Sync"));
         model().setPairSheet(true);
       },
       [&] { return !model().pairSheet(); }},
      {"restore",
       [&] {
         settingsTab(QStringLiteral("Backups"));
         click(shown(settings, QStringLiteral("Restore or Merge a Backup…")));
       },
       [&] { return !model().restoreStep(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name != std::string("pair") && c.name != std::string("restore")) {
      window_->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    }
    c.open();
    QWidget* sheet = activeSheet();
    ASSERT_TRUE(sheet);
    const std::vector<QWidget*> order = shell::focusOrder(sheet);
    ASSERT_FALSE(order.empty());
    const auto at = std::find(order.begin(), order.end(), QApplication::focusWidget());
    ASSERT_NE(at, order.end()) << "the focus starts on one of the sheet's controls";
    const auto start = at - order.begin();
    const auto count = std::ptrdiff_t(order.size());
    for (const bool forward : {true, false}) {
      for (std::ptrdiff_t step = 1; step <= count; ++step) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        const std::ptrdiff_t expected = ((forward ? start + step : start - step) % count + count) % count;
        ASSERT_EQ(QApplication::focusWidget(), order[std::size_t(expected)])
            << (forward ? "Tab " : "Shift+Tab ") << step;
      }
    }
    if (c.name == std::string("connect")) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      ASSERT_TRUE(model().connectReading());
      QWidget* focused = QApplication::focusWidget();
      ASSERT_TRUE(focused && focused->isVisible() && sheet->isAncestorOf(focused));
      EXPECT_EQ(qobject_cast<QPushButton*>(focused) ? qobject_cast<QPushButton*>(focused)->text() : QString(),
                QStringLiteral("Cancel"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(until(c.closed, 5'000));
    EXPECT_TRUE(until([] { return QApplication::activeModalWidget() == nullptr; }, 5'000));
  }
}

// The desktop switches between light and dark while a note is being typed.
class PortalJourney : public SampleJourney {
 protected:
  void SetUp() override {
    if (!test::JourneyBus::available()) GTEST_SKIP() << "no dbus-daemon for a session bus of our own";
    portalBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    ASSERT_TRUE(portalBus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    qunsetenv("VESK_COLOR_SCHEME");
    SampleJourney::SetUp();
  }

  void TearDown() override {
    SampleJourney::TearDown();
    qputenv("VESK_COLOR_SCHEME", "light");
    portalBus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }

  static bool paintedDark() {
    return window::Appearance::current().dark() && QApplication::palette().color(QPalette::Window).lightness() < 128;
  }
  static bool paintedLight() {
    return !window::Appearance::current().dark() && QApplication::palette().color(QPalette::Window).lightness() > 128;
  }

  StandInPortal portal_;
  QDBusConnection portalBus_{QString()};
};

TEST_F(PortalJourney, SchemeSwitchesTurnThePaletteWhileTheNoteKeepsItsFocusAndText) {
  // The desktop is dark when vesk starts.
  ASSERT_TRUE(until(&PortalJourney::paintedDark, 10'000));
  model().setSidebar(library::SidebarItem::saved());
  savedviews::NoteField* note = nullptr;
  ASSERT_TRUE(until([&] {
    note = window_->findChild<savedviews::NoteField*>();
    return note && note->isVisible();
  }, 10'000));
  QPointer<QTextEdit> editor = note->findChild<QTextEdit*>();
  ASSERT_TRUE(editor);
  click(editor);
  ASSERT_EQ(QApplication::focusWidget(), editor.data());
  press(Qt::Key_End, Qt::ControlModifier);
  const QString before = editor->toPlainText();
  const auto savedCount = model().savedItems().size();

  type(QStringLiteral("Tea"));
  portal_.switchTo(portalBus_, StandInPortal::light);
  ASSERT_TRUE(until(&PortalJourney::paintedLight, 10'000));
  type(QStringLiteral(" at fivx"));
  press(Qt::Key_Backspace);
  portal_.switchTo(portalBus_, StandInPortal::dark);
  ASSERT_TRUE(until(&PortalJourney::paintedDark, 10'000));
  type(QStringLiteral("e"));

  ASSERT_TRUE(editor);
  EXPECT_EQ(QApplication::focusWidget(), editor.data());
  EXPECT_EQ(editor->toPlainText(), before + QStringLiteral("Tea at five"));
  EXPECT_EQ(model().savedItems().size(), savedCount);
}

// The controls of a bar, each with the room it asks for, inside the bar, over none of the others.
void expectWholeAndApart(QWidget* bar, const std::string& where) {
  std::vector<QWidget*> controls;
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) controls.push_back(w);
  ASSERT_GT(controls.size(), 3u) << where;
  for (QWidget* w : controls) {
    const std::string name = w->metaObject()->className() + std::string(" ") + w->accessibleName().toStdString();
    EXPECT_TRUE(bar->rect().contains(w->geometry())) << where << ": " << name << " leaves the bar";
    // A button narrower than it asks for cuts its text; anything else, below its minimum.
    const int needs = qobject_cast<QAbstractButton*>(w) ? w->sizeHint().width() : w->minimumSizeHint().width();
    EXPECT_GE(w->width(), needs) << where << ": " << name << " is squeezed";
    for (QWidget* other : controls)
      if (other != w && w->geometry().intersects(other->geometry())) {
        ADD_FAILURE() << where << ": " << name << " overlaps " << other->metaObject()->className() << " "
                      << other->accessibleName().toStdString();
      }
  }
}

// The window can't be made smaller than what its columns need: at its minimum, with the
// inspector shown, the toolbar's controls keep their room apart, the title is whole and the
// inspector's tabs read in full; at its default size On Readers has its own width.
TEST_F(Journey, TheWindowAtItsMinimumShowsEveryControlWhole) {
  startWithBooks({corpusBook("hefty-water.epub")});
  if (IsSkipped() || HasFatalFailure()) return;
  model().setSelection({model().libraryBooks().front().id});
  model().setShowInspector(true);
  auto* toolbar = window_->findChild<libraryviews::LibraryToolbar*>();
  ASSERT_TRUE(toolbar);
  const auto settle = [&](QSize size) {
    window_->resize(size);
    QApplication::processEvents();
    QApplication::processEvents();
  };

  settle(QSize(1280, 820));
  libraryviews::BookTable* table = bookTable();
  ASSERT_TRUE(table);
  using libraryviews::BookColumn;
  EXPECT_EQ(table->horizontalHeader()->sectionSize(int(BookColumn::copy)),
            libraryviews::bookColumn(BookColumn::copy).listWidth);
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);

  for (const QSize asked : {QSize(900, 600), QSize(1, 1)}) {
    settle(asked);
    const QSize at = window_->size();
    EXPECT_EQ(at, asked.expandedTo(window_->minimumSize()));
    const std::string where = std::to_string(at.width()) + "x" + std::to_string(at.height());
    EXPECT_GE(at.width(), 860) << where;
    EXPECT_GE(at.height(), 560) << where;
    expectWholeAndApart(toolbar, where);
    auto* heading = qobject_cast<window::ElidedLabel*>(toolbar->heading());
    ASSERT_TRUE(heading);
    EXPECT_FALSE(heading->elided()) << where << ": " << heading->text().toStdString();
    auto* inspector = window_->findChild<libraryviews::SingleBookInspector*>();
    ASSERT_TRUE(inspector && inspector->isVisible()) << where;
    EXPECT_EQ(inspector->picker()->form(), libraryviews::InspectorTabPicker::Form::tabs) << where;
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << where << ": the columns fit";
  }
}

// Every control of a page within reach: inside the column it stands in, unless that column
// scrolls sideways, and given the room it asks for. Answers how many it looked at.
int expectWithinReach(QWidget* page, const std::string& where) {
  if (!page) {
    ADD_FAILURE() << where << ": no page";
    return 0;
  }
  int seen = 0;
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    ++seen;
    QAbstractScrollArea* scroller = nullptr;
    for (QWidget* w = button->parentWidget(); w && w != page->parentWidget() && !scroller; w = w->parentWidget())
      scroller = qobject_cast<QAbstractScrollArea*>(w);
    if (scroller && scroller->horizontalScrollBar()->isVisible()) continue;  // reached by scrolling
    QWidget* column = scroller ? scroller->viewport() : page;
    const QRect r(button->mapTo(column, QPoint(0, 0)), button->size());
    const std::string name = button->metaObject()->className() + std::string(" \"") +
                             (button->text().isEmpty() ? button->accessibleName() : button->text()).toStdString() + "\"";
    EXPECT_GE(r.left(), 0) << where << ": " << name << " starts before its column";
    EXPECT_LE(r.right(), column->width() - 1) << where << ": " << name << " reaches past its column";
    EXPECT_GE(button->width(), button->minimumSizeHint().width()) << where << ": " << name << " is squeezed";
  }
  return seen;
}

// What Qt warns of while it lives: the views' sizing faults are told only there.
class WarningsSeen {
 public:
  WarningsSeen() {
    seen_ = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type == QtWarningMsg) {
        const QMutexLocker lock(&seen_->mutex_);
        seen_->warnings_ << text;
      }
      if (seen_->previous_) seen_->previous_(type, context, text);
    });
  }
  ~WarningsSeen() {
    qInstallMessageHandler(previous_);
    seen_ = nullptr;
  }
  QStringList warnings() {
    const QMutexLocker lock(&mutex_);
    return warnings_;
  }

 private:
  static inline WarningsSeen* seen_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  QMutex mutex_;
  QStringList warnings_;
};

// At the window's own minimum, with the inspector, each page of the library window, the Settings
// panes and Activity keep every control within reach: they fit, or they scroll; and going from
// page to page sizes nothing below nothing.
TEST_F(SampleJourney, EveryPageFitsOrScrollsAtTheWindowsMinimum) {
  WarningsSeen seen;
  ASSERT_TRUE(until([&] { return bookTable() && bookTable()->isVisible() && bookTable()->model()->rowCount() > 2; }, 30'000));
  model().setSelection({model().libraryBooks().front().id});
  model().setShowInspector(true);
  const auto settle = [&](QWidget* window, QSize size) {
    window->resize(size);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  };
  auto* split = window_->findChild<window::MainSplitView*>();
  ASSERT_TRUE(split);
  using library::SidebarItem;
  const std::pair<const char*, std::function<void()>> pages[] = {
      {"list", [&] { model().setViewMode(library::LibraryViewMode::list); }},
      {"covers", [&] { model().setViewMode(library::LibraryViewMode::covers); }},
      {"compact", [&] { model().setViewMode(library::LibraryViewMode::compact); }},
      {"saved", [&] { model().setSidebar(SidebarItem::saved()); }},
      {"connected reader", [&] { model().setSidebar(SidebarItem::ofReader(AppModel::sampleReaderID())); }},
      {"away reader", [&] { model().setSidebar(SidebarItem::ofReader(QStringLiteral("R-desk"))); }},
      {"trash", [&] { model().setSidebar(SidebarItem::trash()); }},
  };
  for (const auto& [name, show] : pages) {
    show();
    settle(window_, QSize(1, 1));
    const std::string where = std::string(name) + " at " + std::to_string(window_->width()) + "x" +
                              std::to_string(window_->height());
    EXPECT_GT(expectWithinReach(split->detail(), where), 0) << where;
    if (split->inspector()->isVisible()) expectWithinReach(split->inspector(), where + ", inspector");
  }

  shell::SceneWindow* settings = app_->openWindow(shell::scene::settings);
  ASSERT_TRUE(settings);
  settle(settings, QSize(1, 1));
  auto* tabs = settings->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    settle(settings, settings->size());
    expectWithinReach(tabs->currentWidget(), "Settings, " + tabs->tabText(i).toStdString());
  }
  shell::SceneWindow* activity = app_->openWindow(shell::scene::activity);
  ASSERT_TRUE(activity);
  settle(activity, QSize(1, 1));
  expectWithinReach(activity->content(), "Activity");
  EXPECT_EQ(seen.warnings().filter(QStringLiteral("Negative sizes")), QStringList());
  // The other windows go as a person closes them, before the journey ends.
  QPointer<shell::SceneWindow> settingsWindow(settings), activityWindow(activity);
  settings->close();
  activity->close();
  ASSERT_TRUE(until([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !settingsWindow && !activityWindow;
  }, 5'000));
}

// What a quit leaves, seen as the application says it is about to quit: the loop has ended.
struct SeenAtQuit {
  explicit SeenAtQuit(AppModel& model, QPointer<shell::SceneWindow> window) {
    // The library stops being observed as it closes: inside the loop, or after it has ended.
    closing_ = QObject::connect(&model, &AppModel::observationChanged,
                                [this] { closedWhileLoopRan = QThread::currentThread()->loopLevel() > 0; });
    const QString root = model.environment()->location().root;
    seen_ = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this, root, window] {
      windowShown = window && window->isVisible();
      const auto list = backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(root));
      newestRevision = list.empty() ? QString() : list.front().reason;
      const QString catalog = QDir(root).filePath(AppDatabase::fileName);
      logGone = !QFile::exists(catalog + "-wal") && !QFile::exists(catalog + "-shm");
    });
  }
  ~SeenAtQuit() {
    QObject::disconnect(seen_);
    QObject::disconnect(closing_);
    // A quit asked again on the way out must not end a later loop.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  }
  bool windowShown = true;
  QString newestRevision;
  bool logGone = false;
  bool closedWhileLoopRan = false;

 private:
  QMetaObject::Connection seen_, closing_;
};

// Quit vesk (Ctrl+Q on a desktop; the test platform binds no key to it): the window goes at
// once, and the loop ends only once the changed library's revision is taken and its catalog's
// log closed, on a worker while the loop goes on.
TEST_F(Journey, QuitTakesTheRevisionAfterTheWindowIsGone) {
  model().createCollection(QStringLiteral("Favourites"), {});
  ASSERT_TRUE(until([&] { return !model().collections().empty(); }));
  SeenAtQuit seen(model(), window_);
  QTimer::singleShot(0, [&] { chooseMenuItem(QStringLiteral("File"), QStringLiteral("Quit vesk")); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(seen.closedWhileLoopRan);
  EXPECT_FALSE(seen.windowShown);
  EXPECT_EQ(seen.newestRevision, "When vesk quit");
  EXPECT_TRUE(seen.logGone);
}

// A quit that comes from elsewhere with the window open (the desktop ending the session, the
// signals that end a process) is carried out as Quit vesk is: the window goes, and the loop
// ends once the revision is taken and the log closed.
TEST_F(Journey, AQuitWithTheWindowOpenIsCarriedOutAsQuitVeskIs) {
  model().createCollection(QStringLiteral("Favourites"), {});
  ASSERT_TRUE(until([&] { return !model().collections().empty(); }));
  SeenAtQuit seen(model(), window_);
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(seen.closedWhileLoopRan);
  EXPECT_FALSE(seen.windowShown);
  EXPECT_EQ(seen.newestRevision, "When vesk quit");
  EXPECT_TRUE(seen.logGone);
}

}  // namespace
}  // namespace vesk::app

#include "application_setup_test.moc"
