#pragma once

#include "vesk/database/database_observation.h"
#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/install_session.h"
#include "vesk/import/import_service.h"
#include "vesk/library/activity.h"
#include "vesk/backup/catalog_revisions.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/backup/restore_service.h"
#include "vesk/library/appearance_settings.h"
#include "vesk/library/book.h"
#include "vesk/library/enumerations.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/reader.h"
#include "vesk/library/saved_item.h"
#include "vesk/shell/app_environment.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/backup_destination.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/shell/library_check.h"
#include "vesk/shell/model_tasks.h"
#include "vesk/shell/originals_export.h"
#include "vesk/shell/reader_detail.h"
#include "vesk/shell/reader_hub_interface.h"
#include "vesk/shell/reader_texts.h"
#include "vesk/shell/saved_item_lists.h"

#include <atomic>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUndoStack;

namespace vesk {
class DatabaseConnection;
}

namespace vesk::import {
class MonitoringOperations;
}

namespace vesk::preparation {
class CoverCache;
}

namespace vesk::shell {

// The latest notice of a completed action; every notice is new, even with the same text.
struct Notice {
  enum class Action { undo };
  QUuid id = QUuid::createUuid();
  QString text;
  std::optional<Action> action;
  bool operator==(const Notice&) const = default;
};

// Speaks a sentence to assistive technology.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void announce(const QString& text) = 0;
};

// What the windows supply to the model.
struct AppModelHooks {
  std::shared_ptr<Announcer> announcer;
  // The monitoring operations' chooser, confirmation and reveal.
  std::function<std::optional<std::filesystem::path>()> chooseFolder;
  std::function<bool(const QString& message, const QString& informative)> confirm;
  // A warning whose accepting button is named by what it does; the other is "Cancel", the default
  // one where `cancelIsDefault`.
  std::function<bool(const QString& message, const QString& informative, const QString& accept, bool cancelIsDefault)>
      confirmAction;
  std::function<void(const QUrl&)> reveal;
  // A save panel: the suggested file name and a message; none when cancelled.
  std::function<std::optional<QString>(const QString& name, const QString& message)> chooseSaveFile;
  // An open panel for one folder, with its prompt and starting folder; none when cancelled.
  std::function<std::optional<QString>(const QString& prompt, const std::optional<QString>& startIn)> chooseDirectory;
  // A folder chooser of folders only (new folders allowed) with this button and message; none
  // when cancelled.
  std::function<std::optional<QString>(const QString& prompt, const QString& message)> chooseDestination;
};

// What the Reading Appearance window composes for: a reader, or a reader model.
struct AppearanceTarget {
  enum class Kind { reader, model };
  Kind kind = Kind::model;
  QString id;
  bool operator==(const AppearanceTarget&) const = default;
};

// What the model builds on; tests swap parts.
struct AppModelServices {
  ReaderHubFactory hub;  // none: the model runs without a hub
  // Time when no library is open.
  std::shared_ptr<Clock> clock{std::shared_ptr<void>(), &Clock::system()};  // not owned: lives as long as the process
  AppModelHooks hooks;
  // Opening the library again after a recovery step; the application's launch when unset.
  std::function<LaunchResult()> launch;
  // The install session's ports, loader, bundle and clock; its defaults serve the application,
  // and its clock, left at the system's, becomes the model's.
  firmware::InstallSession::Options install;
};

// Books' titles by their original's SHA-256.
using OriginalTitles = QHash<QString, QString>;

// One observed property: a getter, a setter that signals only a real change, and its signal.
#define VESK_MODEL_PROPERTY(Type, name, setter)         \
 public:                                                \
  const Type& name() const { return name##_; }          \
  void setter(Type value) {                             \
    if (name##_ == value) return;                       \
    name##_ = std::move(value);                         \
    emit name##Changed();                               \
  }                                                     \
  Q_SIGNAL void name##Changed();                        \
                                                        \
 private:                                               \
  Type name##_

// The one state object of the application: everything the windows show and every action on
// the library. Lives on the main thread; each observed property has its own change signal,
// and writing an equal value signals nothing (except `snapshot`, `environment`, `hub` and
// the observation, which always signal).
class AppModel : public QObject {
  Q_OBJECT

 public:
  enum class RecoveryPhase { waiting, working, done };
  struct EndedExport {
    QDateTime at;
    library::ActivityEntry entry;
    bool operator==(const EndedExport&) const = default;
  };
  struct AlertBooks {
    QString of;
    std::vector<QString> lines;
    bool operator==(const AlertBooks&) const = default;
  };
  enum class BackupScope { complete, originals };
  // What a finished backup couldn't hold because this computer's library lacks it. It finished:
  // this is no failure, but the person is told.
  struct BackupLeftOut {
    QString folder;  // where the backup was made
    // What it left out, as "<kind>/<sha256>"; none where an earlier version kept only its sentence:
    // then it is taken to be the originals known missing that the newest backup lacks.
    std::optional<std::vector<QString>> entries;
    bool operator==(const BackupLeftOut&) const = default;
  };
  // What the note of the last backup's left-out files says now: of those still missing here,
  // the books by title, the other files by count, and where they can be had again.
  struct LeftOutNote {
    std::vector<QString> titles;         // sorted: those whose original is missing here
    std::vector<QString> damagedTitles;  // sorted: those whose original here doesn't match its fingerprint
    // Sorted: those whose original the backup holds all the same, its copy carried on from an
    // earlier backup: missing here, and damaged here.
    std::vector<QString> carriedTitles, carriedDamagedTitles;
    // Sorted: those carried so whose copy in that backup was found gone or changed since.
    std::vector<QString> lostCarriedTitles, lostCarriedDamagedTitles;
    // Sorted: those left out, not carried, whose file here is shorter than its original.
    std::vector<QString> incompleteTitles;
    qint64 otherFiles = 0;
    OriginalsHeld held;              // of the originals among them
    QHash<QString, QString> named;   // their books' titles by SHA-256
    bool operator==(const LeftOutNote&) const = default;
  };
  // How many books outside the Trash have an original here that the newest complete backup of
  // the backup folder lacks: added since it was made.
  struct OriginalsSinceBackup {
    QString backup;  // that backup's folder
    qint64 books = 0;
    OriginalsHeld held;  // of the originals known missing or damaged: where they can be had again
    bool operator==(const OriginalsSinceBackup&) const = default;
  };
  enum class RestoreHow { merge, replace };
  enum class RestoreStep { choose = 1, check = 2, review = 3, done = 4 };
  static std::optional<RestoreStep> restoreStepFrom(int raw);
  using ProgressTable = QHash<QString, double>;
  using TextTable = QHash<QString, QString>;

  using Hooks = AppModelHooks;
  using Services = AppModelServices;

  // Opens the library (see launchLibrary) with the application's settings.
  static LaunchResult launch();

  // Starts on the environment, or shows the problem.
  explicit AppModel(LaunchResult launch, Services services = {}, QObject* parent = nullptr);
  ~AppModel() override;

  // Wires the model to a library: observes its catalog (the first snapshot is read before this
  // returns), creates the hub, starts the folder monitor and the background tasks.
  void start(std::shared_ptr<AppEnvironment> environment);

  // --- Library data ---
  const std::shared_ptr<AppEnvironment>& environment() const { return environment_; }
  const library::LibrarySnapshot& snapshot() const { return *snapshot_; }
  const std::shared_ptr<ReaderHubInterface>& hub() const { return hub_; }
  // The one install-or-restore session; it outlives the install window.
  firmware::InstallSession& install() const { return *install_; }
  // The monitored folders and their operations; none until a library is open.
  import::MonitoringOperations* monitoring() const { return monitoring_.get(); }
  const ModelTasks& tasks() const { return tasks_; }
  // The book views' pictures, taken from the open library's object store.
  preparation::CoverCache& covers() const { return *covers_; }
  const std::optional<QString>& cachedReplica() const { return cachedReplica_; }
  const QDateTime& openedAt() const { return openedAt_; }
  // The window's choosers and reveal, for views that show a file themselves.
  const Hooks& hooks() const { return services_.hooks; }

  // The time for a write: the library's clock, or the model's own without a library.
  QDateTime now() const;

  // --- Reactions to the catalog and the hub ---
  // Takes the snapshot and assembles what the views show from it before this returns.
  void receiveSnapshot(std::shared_ptr<const library::LibrarySnapshot> snapshot);
  // A snapshot the observation brought: assembled on the model's own thread, and taken with its
  // books and readers together once they are ready (the newest of several arriving meanwhile).
  void snapshotArrived(std::shared_ptr<const library::LibrarySnapshot> snapshot);
  void rebuild();
  // The same assembly from the current snapshot, on that thread.
  void rebuildSoon();
  void ensurePreparation();
  // Books added since the newest revision are covered by one a few seconds later.
  void coverNewBooks();
  QSet<QString> connectedReaderIDs() const;
  void hubStateChanged();
  void readerMerged(const QString& old, const QString& kept);
  void readerSynced();

  // --- Derived values ---
  std::optional<QString> focusedReaderID() const;
  std::optional<library::Reader> focusedReader() const;
  std::optional<library::Reader> reader(const QString& id) const;
  std::optional<library::Book> book(const QString& id) const;
  // The book in `books` with this id, found through an index kept until `books` changes.
  const library::Book* findBook(const QString& id) const;
  // Whether this prepared copy is kept on this computer.
  bool hasPack(const QString& sha256);

  // --- Changes, journal and notices ---
  // Runs `step` as one write transaction; none when nothing was written (no library, or a
  // failure, which is shown in `problemAlert` and announced).
  template <class Step>
  auto save(Step step) -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<Step&, DatabaseConnection&>>,
                                                            bool, std::invoke_result_t<Step&, DatabaseConnection&>>>;
  // One `library_op` row inside a save's step; a failure fails the step.
  void journal(DatabaseConnection& connection, const QString& kind, const QString& summary) const;
  void recordNotice(const QString& text, bool offersUndo);
  void announce(const QString& text) const;

  // --- Book list and order ---
  std::vector<library::Book> libraryBooks() const;
  std::vector<library::Book> trashedBooks() const;
  int attentionCount() const;
  bool hasFilters() const;
  // The books the library column shows: the sidebar row's, filtered, searched and sorted.
  // Worked out once per change of books, row, search, filters or sort; the views share it.
  const std::vector<library::Book>& visibleBooks() const { return *sharedVisibleBooks(); }
  std::shared_ptr<const std::vector<library::Book>> sharedVisibleBooks() const;
  QString listTitle() const;
  QString listSubtitle() const;
  // The selected books on the current row's side of Trash, in `books` order.
  std::vector<library::Book> selectedBooks() const;
  // The same books in place, valid until `books` changes: views of large selections read them
  // without copying.
  std::vector<const library::Book*> selectedBookRefs() const;
  std::vector<const library::Book*> findSelectedBooks() const;
  std::vector<library::Book> sorted(std::vector<library::Book> books) const;
  void clearSearchAndFilters();

  // --- Trash ---
  // Undo stacks are the window's; none registers nothing.
  void moveToTrash(const QSet<QString>& ids, QUndoStack* undo = nullptr);
  void putBack(const QSet<QString>& ids, QUndoStack* undo = nullptr);
  void emptyTrash();
  // The stored original of a book, when its file is there.
  std::optional<QString> originalPath(const QString& bookId) const;
  void showOriginalInFiles(const QString& bookId);
  // Copies the originals into a folder the person chooses, off the main thread: the export is
  // shown in `exportsRunning` until it ends with its notice, and its alert where it has one.
  void exportOriginals(const QSet<QString>& ids);
  // Stops the running export of that id before its next piece of a file; the files already
  // written stay, the one in hand is left unwritten.
  void stopExport(const QString& id);
  // The file name an exported original gets: a plain name, never a path.
  static QString exportName(const library::Book& book);

  // --- Books on readers ---
  void setOnReaders(const QSet<QString>& ids, bool on, QUndoStack* undo = nullptr);
  void toggleRemoval(const QString& readerID, const QString& deviceBookID, bool remove);

  // --- Book information and reading status ---
  void editBookInfo(const QString& bookId, const QString& title, const QString& author, QUndoStack* undo = nullptr);
  void setReadingStatus(library::ReadingStatus status, const QString& bookId);

  // --- Collections ---
  // The stored name, or none when nothing was made.
  std::optional<QString> createCollection(const QString& name, const QSet<QString>& bookIds);
  void addToCollection(const QSet<QString>& bookIds, const QString& name);
  void renameCollection(const QString& current, const QString& newName);
  void deleteCollection(const QString& name, QUndoStack* undo = nullptr);

  // --- Import and first run ---
  // Imports files and folders off the main thread, one row per item; ignored while one runs.
  void importFiles(const std::vector<std::filesystem::path>& paths);
  QString importSummaryText() const;
  // The sample book in the data folder beside the executable, when there is one.
  static std::optional<QString> sampleBookURL();
  void finishFirstRun();
  void stopPreparing(const QString& jobID);

  // --- Reading appearance ---
  // Stores the appearance for the book, reader or model; answers the line the window shows,
  // and sets `written` to whether the row was stored.
  QString applyAppearance(const library::AppearanceSettings& settings, const QString& bookId,
                          const AppearanceTarget& target, library::ApplyScope scope, QUndoStack* undo = nullptr,
                          bool* written = nullptr);

  // At quit: the library's work stops (its runs' tokens cancelled, their waits released) and
  // its runs end, for a few seconds at most; then a revision when the catalog changed since the
  // newest one, then its catalog closes, its log written back and removed. With `closed` the
  // event loop goes on meanwhile, the catalog's part runs on a worker and `closed` runs on the
  // main thread once it is over; without, it returns once all of it is over (for when the
  // event loop has already ended).
  void closeLibrary(std::function<void()> closed = {});

  // --- Backups ---
  // Reads the one backup destination row into `autoBackup`, `keepSnapshots`, `backupFolder`
  // and `lastBackupError`.
  void loadBackupDestination();
  // As loadBackupDestination, with the backups as last listed; the chosen folder's backups are
  // then listed off the main thread (each one's manifest is read and decoded, which grows with
  // the library) and `backupDestinationRead` is emitted once they are taken in.
  void readBackupDestination();
  // Starts a complete backup when automatic backups are on and the newest is over two hours old;
  // a backup folder that can't be found is waited for.
  void autoBackupCheck();
  // Looks whether the chosen backup folder is there; false when it can't be found.
  bool lookForBackupFolder();
  // Looks again, and lists the backups anew when the folder went or came back: one come back is
  // listed off the main thread (it grows with the library) and told found once its backups are
  // taken in, `backupDestinationRead` emitted then. `then` runs once what was found is taken in.
  void lookAgainForBackupFolder(std::function<void(AppModel&)> then = {});
  // Whether a backup is due with this newest complete one (none: there is none) at `now`.
  static bool backupDue(const std::optional<QDateTime>& newestComplete, const QDateTime& now);
  // Asks for the destination, stores it and backs up into it at once.
  void chooseBackupFolder();
  // Whether the person, told first which books only the chosen folder holds whole, still changes
  // it to `next`; true when it holds none of them.
  bool leaveBackupFolder(const QString& next);
  void saveAutoBackup(bool on, DatabaseConnection& connection);
  // A backup in the background into `to`, or into the destination (asked for when unset). A
  // destination that can't be found is said to be so, and never made again.
  void backUp(BackupScope scope, const std::optional<QString>& to = std::nullopt);
  // A one-off backup of `backupScope` into a folder chosen for it.
  void saveBackupHere();
  // Records what the person said of the library `libraryID` this one was restored from; with
  // `thenBackUp`, the backup that asked goes on.
  void answerPlaceQuestion(const QString& libraryID, backup::LibraryIdentity::Answer answer, bool thenBackUp);
  // The libraries this one was restored from, with what was said of each; none when unread.
  std::vector<backup::LibraryIdentity::Past> restoredFrom() const;
  void reportBackupProgress(qint64 done, qint64 total);
  // What a finished backup couldn't hold, for the person: the books by title, other files by count,
  // and where they can be had again (`held`, of the titles and other files together).
  static QString leftOutText(const LeftOutNote& note);
  // Its first sentence, of what the backup doesn't hold.
  static QString finishedWithoutText(const LeftOutNote& note);
  // Its last sentence, where some of them can be restored.
  static std::optional<QString> leftOutRemedy(const LeftOutNote& note);
  // The last backup's note of what it left out, from what is known now; none when it left out
  // nothing that is still missing.
  std::optional<QString> backupLeftOutText() const;
  // How many books the newest backup in the backup folder lacks because their originals are missing.
  qint64 booksLeftOut() const;
  // What the inspector says of a book whose original is gone: where it can be had again.
  QString originalGoneRemedy(const QString& sha256) const;
  // Where the books the last restore brought back without their file can be had again, as a
  // sentence naming them; empty until the look at the backups has found that of each.
  QString restoredWithoutFileRemedy() const;
  // The last re-read of the newest complete backup, when it found that backup damaged; none
  // when it was found whole, never re-read since its own backup, or is no longer the newest.
  std::optional<SnapshotCheck> latestSnapshotDamage() const;
  // The complete backups, newest first, without an earlier one a check found damaged: those
  // originals can be had again from. The newest stays first: its damage is told on its own.
  std::vector<backup::FolderBackup::Snapshot> completeBackups() const;
  // Originals known missing or damaged that no backup holds; none until counted.
  std::optional<qint64> originalsInNoBackup() const;
  // Of those, how many are whole only in an unfinished backup; 0 until counted.
  qint64 originalsOnlyUnfinished() const;
  // What the status line says of the originals whose only whole copy is in an unfinished backup;
  // none when there are none.
  std::optional<QString> unfinishedCopiesText() const;

  // --- Activity and sync state ---
  std::vector<library::ActivityJob> activityJobs() const;
  std::vector<library::ActivityEntry> recentActivity() const;
  ReaderHubInterface::Sync sync(const QString& reader) const;
  std::optional<QString> syncingReader() const;
  void stopSync(const QString& reader);
  static const std::vector<library::ActivityEntry>& sampleActivity();

  // The simulated reader of the prototype.
  static QString sampleReaderID() { return QStringLiteral("myvesk"); }

  // --- Reader operations and status texts ---
  std::optional<ReaderDetail> readerDetail(const QString& id);
  AppearanceSummary appearanceSummary(const QString& readerID) const;
  AppearanceSummary defaultAppearanceSummary(const library::DeviceProfile& profile) const;
  void renameReader(const QString& readerID, const QString& name);
  bool canForget(const QString& readerID) const;
  void forgetReader(const QString& readerID, QUndoStack* undo);
  QString syncStatusText(int step, const QString& readerID) const;
  QString readerStatusLine(const QString& readerID) const;
  void syncNow(const QString& readerID);
  void eject(const QString& readerID);

  // --- Connect sheet and the sample reader ---
  void showConnectSheet(bool goToDone);
  void connectReader();
  void cancelConnect();
  void startSimulatedSync();
  void finishSimulatedSync();
  void resetSimulatedSync();
  void disconnectSampleReader();

  // --- Saved items ---
  // The items not removed, notes showing their drafts. Worked out once per change of items or
  // drafts; the views share it.
  const std::vector<library::SavedItem>& activeSavedItems() const { return *sharedActiveSavedItems(); }
  std::shared_ptr<const std::vector<library::SavedItem>> sharedActiveSavedItems() const;
  // The items the Saved view's filters and search let through, by reference into
  // `sharedActiveSavedItems()`, valid while that list is held.
  std::vector<const library::SavedItem*> visibleSavedItemRefs() const;
  std::vector<library::SavedItem> visibleSavedItems() const;
  std::vector<SavedBookChoice> savedItemBooks() const;
  int savedToCheckCount() const;
  std::vector<library::SavedItem> selectedSavedItems() const;
  void removeSavedItems(const QSet<QString>& ids, QUndoStack* undo);
  void copyPassage(const std::optional<QSet<QString>>& ids);
  void exportSavedItems(bool webAnnotation);

  // --- Notes and their versions ---
  QString replicaID();
  void editNote(const QString& itemID, const QString& text);
  void saveNote(const QString& itemID);
  // Writes every note still waiting for its pause; the application calls it when it quits.
  void savePendingNotes();
  void chooseNoteVersion(const QString& itemID, const QString& version, const QString& noticeText, QUndoStack* undo);

  // --- Recovery ---
  library::LibraryLocation libraryLocation() const;
  std::vector<backup::CatalogRevisions::Revision> earlierVersions() const;
  void openEarlierVersion(const backup::CatalogRevisions::Revision& revision);
  void reopenLibrary();
  void saveOriginalsHere();
  void startRecovery();
  // Switches the scenario and starts its screens afresh (the all shelf, no import rows).
  void switchScenario(library::Scenario scenario);

  // --- Restore ---
  void checkThisBackup();
  void checkBackup(const QString& folder);
  void reportRestoreProgress(qint64 done, qint64 total);
  // Applies the checked backup off the main thread; the step moves on when it is done.
  void restore();
  void closeRestore();
  void simulateBackupCheck();
  const std::optional<backup::FolderBackup::Manifest>& restoreManifest() const { return restoreManifest_; }

  // --- Reader firmware and its kept backup ---
  QString firmwareSummary(const QString& readerID) const;
  bool firmwareUpdate(const QString& readerID) const;
  std::optional<FirmwareBackupRecord> newestFirmwareBackup(const QString& readerID) const;
  std::vector<FirmwareBackupRecord> firmwareBackups() const;  // newest first
  QString firmwareBackupSummary(const QString& readerID) const;
  // The backup file in the object store, when it is there.
  std::optional<QString> firmwareBackupPath(const QString& readerID) const;
  void showFirmwareBackupInFiles(const QString& readerID);

  // --- Library check and storage figures ---
  using StorageItems = std::vector<std::pair<QString, qint64>>;
  void checkEveryFile();
  // The last check's sentence, from its findings as they stand now: an original brought back since
  // is no longer told, and the backup named is one that holds it now. None once anything else has
  // been said of the backups.
  std::optional<QString> checkMessage() const;
  // What the status of the backups says now: `backupMessage`, or else the check's sentence.
  std::optional<QString> backupStatusMessage() const;
  bool backupStatusWarns() const;
  // Looks, off the main thread, for each original's file without reading it, and keeps those
  // gone in `absentOriginals`: what is known of the originals before any check or backup reads
  // them. At opening, and again once an import, a restore or a check may have changed it, or
  // where a person looks at what is missing; then looks again at the backup copies it names. A
  // file found still being copied back in is looked at again once it has had time to be still.
  void lookForOriginals();
  // A look waits to read again a file it found still being copied in.
  bool lookingAgainSoon() const { return lookAgainSoon_; }
  // Walks the library's folders for `storageItems` again, off the main thread: the walk grows
  // with the library. A measure asked for while one runs follows it.
  void measureStorage();
  qint64 changesSinceBackup(const QDateTime& since) const;

 signals:
  // A reading of the chosen folder off the main thread (readBackupDestination(), or the look at a
  // folder come back) has taken in what it read.
  void backupDestinationRead();
  void environmentChanged();
  void snapshotChanged();
  void hubChanged();
  void monitoringChanged();
  void tasksChanged();
  void observationChanged();
  // The debounced request for missing copies is about to go to the preparation queue.
  void preparationRequested();

  // The old list goes on a pool thread.
 public:
  const std::vector<library::Book>& books() const { return books_; }
  void setBooks(std::vector<library::Book> value);
  Q_SIGNAL void booksChanged();

 private:
  std::vector<library::Book> books_;

  // clang-format off
  VESK_MODEL_PROPERTY(std::optional<LaunchProblem>, launchProblem, setLaunchProblem);
  VESK_MODEL_PROPERTY(library::Scenario, scenario, setScenario) = library::Scenario::everyday;
  VESK_MODEL_PROPERTY(std::vector<QString>, collections, setCollections);
  VESK_MODEL_PROPERTY(ProgressTable, preparationProgress, setPreparationProgress);
  // Preparation jobs whose copies wait for room on the library's disk.
  VESK_MODEL_PROPERTY(QSet<QString>, preparationWaiting, setPreparationWaiting);
  // The preparation queue's writes wait for another program to let go of the catalog.
  VESK_MODEL_PROPERTY(bool, preparationCatalogHeld, setPreparationCatalogHeld) = false;
  VESK_MODEL_PROPERTY(std::optional<library::SidebarItem>, sidebar, setSidebar) = library::SidebarItem::ofShelf(library::Shelf::all);
  VESK_MODEL_PROPERTY(QString, search, setSearch);
  VESK_MODEL_PROPERTY(bool, filterAttention, setFilterAttention) = false;
  VESK_MODEL_PROPERTY(bool, filterOnReaders, setFilterOnReaders) = false;
  VESK_MODEL_PROPERTY(bool, filterLibraryOnly, setFilterLibraryOnly) = false;
  VESK_MODEL_PROPERTY(library::LibrarySort, sort, setSort) = library::LibrarySort::added;
  VESK_MODEL_PROPERTY(library::LibraryViewMode, viewMode, setViewMode) = library::LibraryViewMode::list;
  VESK_MODEL_PROPERTY(QSet<QString>, selection, setSelection);
  VESK_MODEL_PROPERTY(bool, showInspector, setShowInspector) = true;
  VESK_MODEL_PROPERTY(library::InspectorTab, inspectorTab, setInspectorTab) = library::InspectorTab::overview;
  VESK_MODEL_PROPERTY(bool, importSummaryShown, setImportSummaryShown) = false;
  VESK_MODEL_PROPERTY(import::ImportSummary, importSummary, setImportSummary);
  VESK_MODEL_PROPERTY(std::vector<library::ImportItem>, importItems, setImportItems);
  VESK_MODEL_PROPERTY(bool, importing, setImporting) = false;
  VESK_MODEL_PROPERTY(std::optional<Notice>, notice, setNotice);
  VESK_MODEL_PROPERTY(bool, newCollectionSheet, setNewCollectionSheet) = false;
  VESK_MODEL_PROPERTY(std::optional<std::uint64_t>, appearancePlace, setAppearancePlace);
  VESK_MODEL_PROPERTY(std::optional<QString>, appearanceReader, setAppearanceReader);
  VESK_MODEL_PROPERTY(std::optional<QString>, bookInfoSheet, setBookInfoSheet);
  VESK_MODEL_PROPERTY(std::optional<QString>, reportSheet, setReportSheet);
  VESK_MODEL_PROPERTY(QString, appearanceBookID, setAppearanceBookID);
  VESK_MODEL_PROPERTY(bool, fileImporterShown, setFileImporterShown) = false;
  VESK_MODEL_PROPERTY(std::vector<library::Reader>, readers, setReaders);
  VESK_MODEL_PROPERTY(bool, connected, setConnected) = true;
  VESK_MODEL_PROPERTY(library::SyncPhase, simPhase, setSimPhase) = library::SyncPhase::idle;
  VESK_MODEL_PROPERTY(int, stage, setStage) = 0;
  VESK_MODEL_PROPERTY(int, syncPercent, setSyncPercent) = 0;
  VESK_MODEL_PROPERTY(bool, connectSheet, setConnectSheet) = false;
  VESK_MODEL_PROPERTY(bool, connectReading, setConnectReading) = false;
  VESK_MODEL_PROPERTY(bool, afterConnectGoesToDone, setAfterConnectGoesToDone) = false;
  VESK_MODEL_PROPERTY(std::vector<QString>, simAddTitles, setSimAddTitles);
  VESK_MODEL_PROPERTY(int, simRemoveCount, setSimRemoveCount) = 0;
  VESK_MODEL_PROPERTY(int, simUpdates, setSimUpdates) = 0;
  VESK_MODEL_PROPERTY(std::vector<QString>, simLog, setSimLog);
  VESK_MODEL_PROPERTY(std::vector<library::SavedItem>, savedItems, setSavedItems);
  VESK_MODEL_PROPERTY(TextTable, noteDrafts, setNoteDrafts);
  VESK_MODEL_PROPERTY(std::optional<QString>, savedReader, setSavedReader);
  VESK_MODEL_PROPERTY(std::optional<QString>, savedBook, setSavedBook);
  VESK_MODEL_PROPERTY(library::SavedFilter, savedFilter, setSavedFilter) = library::SavedFilter::all;
  VESK_MODEL_PROPERTY(bool, savedToCheck, setSavedToCheck) = false;
  VESK_MODEL_PROPERTY(QString, savedSearch, setSavedSearch);
  VESK_MODEL_PROPERTY(QSet<QString>, savedSelection, setSavedSelection);
  VESK_MODEL_PROPERTY(TextTable, noteSaveState, setNoteSaveState);
  VESK_MODEL_PROPERTY(bool, autoBackup, setAutoBackup) = true;
  VESK_MODEL_PROPERTY(bool, backupRunning, setBackupRunning) = false;
  // The run `backupRunning` stands for is a check of every file, not a backup.
  VESK_MODEL_PROPERTY(bool, checkingFiles, setCheckingFiles) = false;
  VESK_MODEL_PROPERTY(bool, backupDone, setBackupDone) = false;
  VESK_MODEL_PROPERTY(bool, syncPaused, setSyncPaused) = false;
  VESK_MODEL_PROPERTY(QString, lastSync, setLastSync) = QStringLiteral("13:52");
  VESK_MODEL_PROPERTY(bool, imacRevoked, setImacRevoked) = false;
  VESK_MODEL_PROPERTY(std::optional<RestoreStep>, restoreStep, setRestoreStep);
  VESK_MODEL_PROPERTY(int, restorePercent, setRestorePercent) = 0;
  VESK_MODEL_PROPERTY(RestoreHow, restoreHow, setRestoreHow) = RestoreHow::merge;
  VESK_MODEL_PROPERTY(bool, pairSheet, setPairSheet) = false;
  VESK_MODEL_PROPERTY(BackupScope, backupScope, setBackupScope) = BackupScope::complete;
  VESK_MODEL_PROPERTY(RecoveryPhase, recoveryPhase, setRecoveryPhase) = RecoveryPhase::waiting;
  VESK_MODEL_PROPERTY(int, recoveryPercent, setRecoveryPercent) = 0;
  VESK_MODEL_PROPERTY(std::optional<QString>, recoveryProblem, setRecoveryProblem);
  VESK_MODEL_PROPERTY(std::vector<library::ActivityEntry>, earlierActivity, setEarlierActivity) = sampleActivity();
  VESK_MODEL_PROPERTY(std::optional<QString>, problemAlert, setProblemAlert);
  VESK_MODEL_PROPERTY(std::optional<QString>, backupFolder, setBackupFolder);
  // The chosen backup folder is there (true while none is chosen): looked at whenever the
  // destination is read and before every backup into it.
  VESK_MODEL_PROPERTY(bool, backupFolderFound, setBackupFolderFound) = true;
  VESK_MODEL_PROPERTY(std::vector<backup::FolderBackup::Snapshot>, backupSnapshots, setBackupSnapshots);
  // The newest complete backup the record knows in a folder vesk wrote to before the chosen one:
  // what backs the library up until the chosen folder holds a complete backup of its own.
  VESK_MODEL_PROPERTY(std::optional<BackupHoldings::Newest>, newestBackupElsewhere, setNewestBackupElsewhere);
  // The backup folder's backups pruning keeps past the count, each for the only copy of originals
  // the library lacks whole: as the last prune, or a look off the main thread, found them.
  VESK_MODEL_PROPERTY(std::vector<backup::FolderBackup::Kept>, keptBackups, setKeptBackups);
  VESK_MODEL_PROPERTY(std::optional<double>, backupProgress, setBackupProgress);
  VESK_MODEL_PROPERTY(std::optional<QString>, backupMessage, setBackupMessage);
  VESK_MODEL_PROPERTY(std::optional<QString>, lastBackupError, setLastBackupError);
  // Asked before a backup the person asked for, while the folder holds backups of a library this
  // one was restored from and nobody has said whether this computer took its place.
  VESK_MODEL_PROPERTY(std::optional<backup::FolderBackup::PlaceQuestion>, placeQuestion, setPlaceQuestion);
  // `backupMessage` tells of something wrong (a check that found damage).
  VESK_MODEL_PROPERTY(bool, backupMessageWarns, setBackupMessageWarns) = false;
  // What the last check of every file found, told while nothing has been said since; its sentence
  // is made from these findings and what is known when it is shown (`checkMessage`).
  VESK_MODEL_PROPERTY(std::optional<LibraryCheckResult>, checkFindings, setCheckFindings);
  // What the last check of every file found of the backup it re-read; kept with the destination.
  VESK_MODEL_PROPERTY(std::optional<SnapshotCheck>, snapshotCheck, setSnapshotCheck);
  // What the last finished backup couldn't hold, none when it held everything; the backup
  // folder's is kept with it in the catalog.
  VESK_MODEL_PROPERTY(std::optional<BackupLeftOut>, backupLeftOut, setBackupLeftOut);
  // `backupLeftOut` as it stands now, counted off the main thread with `originalsSinceBackup`.
  VESK_MODEL_PROPERTY(std::optional<LeftOutNote>, leftOutNote, setLeftOutNote);
  // Backups a check, a restore's check or a look for a file to restore found damaged: nothing is
  // restored from them. Kept in the catalog.
  VESK_MODEL_PROPERTY(QSet<QString>, damagedBackups, setDamagedBackups);
  // Counted off the main thread whenever the books, the backups or the originals found gone
  // change; none while no complete backup is known or its manifest can't be read.
  VESK_MODEL_PROPERTY(std::optional<OriginalsSinceBackup>, originalsSinceBackup, setOriginalsSinceBackup);
  // Where the originals known missing or damaged can be had again, counted with
  // `originalsSinceBackup` but whether or not a complete backup is known or the folder found: in
  // the chosen folder's backups, or last seen whole in a folder that can't be looked through now.
  // None until counted, and while no backup folder was ever chosen.
  VESK_MODEL_PROPERTY(std::optional<OriginalsHeld>, originalsHeldNow, setOriginalsHeldNow);
  // The sizes of the library's parts on this computer as last measured, each by its name; none
  // until measured, and without a library.
  VESK_MODEL_PROPERTY(StorageItems, storageItems, setStorageItems);
  VESK_MODEL_PROPERTY(int, keepSnapshots, setKeepSnapshots) = 12;
  // Originals the catalog doesn't know to be missing whose file the last look found gone.
  VESK_MODEL_PROPERTY(QSet<QString>, absentOriginals, setAbsentOriginals);
  // Of the originals not here whole, those whose file the last read found shorter than the
  // original: it may still be being copied back.
  VESK_MODEL_PROPERTY(QSet<QString>, incompleteOriginals, setIncompleteOriginals);
  VESK_MODEL_PROPERTY(std::optional<QString>, restoreFolder, setRestoreFolder);
  VESK_MODEL_PROPERTY(std::optional<QString>, restoreProblem, setRestoreProblem);
  VESK_MODEL_PROPERTY(int, restoredBooks, setRestoredBooks) = 0;
  // The books already here whose original the last restore brought back whole, by title.
  VESK_MODEL_PROPERTY(std::vector<QString>, restoredFiles, setRestoredFiles);
  // What the last restore couldn't bring back from its backup and why, as a sentence; empty
  // when it brought back all the backup holds.
  VESK_MODEL_PROPERTY(QString, restoreLeftBehind, setRestoreLeftBehind);
  // The books the last restore brought back without their file, which its backup never held.
  VESK_MODEL_PROPERTY(std::vector<QString>, restoredWithoutFile, setRestoredWithoutFile);
  // Their originals, each with its book's title, by SHA-256.
  VESK_MODEL_PROPERTY(OriginalTitles, restoredWithoutFileOriginals, setRestoredWithoutFileOriginals);
  // A merge or replacement runs: it can't be closed or left half done.
  VESK_MODEL_PROPERTY(bool, restoreApplying, setRestoreApplying) = false;
  // A quit was asked and is being carried out; a window still open meanwhile says so.
  VESK_MODEL_PROPERTY(bool, quitting, setQuitting) = false;
  VESK_MODEL_PROPERTY(std::optional<backup::RestoreService::Preview>, restorePreview, setRestorePreview);
  // The exports of originals under way, as lines of work in progress, each with its share done.
  VESK_MODEL_PROPERTY(std::vector<library::ActivityJob>, exportsRunning, setExportsRunning);
  // The exports that ended since the library opened, newest first, each as a line of earlier work.
  VESK_MODEL_PROPERTY(std::vector<EndedExport>, exportsEnded, setExportsEnded);
  // The books an alert names one by one, as lines of a list that scrolls beneath its sentences;
  // they belong to the alert whose text is `of`, and to no other.
  VESK_MODEL_PROPERTY(std::optional<AlertBooks>, problemAlertBooks, setProblemAlertBooks);
  // clang-format on

 private:
  struct TrashMove {
    std::vector<QString> taken;
    QDateTime at;
  };
  std::optional<TrashMove> trashBooks(const QSet<QString>& ids);
  std::vector<QString> putBackBooks(const std::vector<QString>& ids, const std::optional<QDateTime>& expected);
  std::vector<QString> changeOnReaders(const std::vector<QString>& ids, bool on);
  bool hasCollection(const QString& name) const;
  // What an export looks through, taken as it begins, for where the originals it can't give out
  // whole can be had again.
  struct ExportLook {
    QDateTime readFrom;                   // when its reads began
    std::optional<OriginalsHeld> known;   // the last look's finding
    bool asked = false;                   // a backup folder is known: where they are is told
    FolderLook folder;
    std::optional<QSet<QString>> latest;  // what the newest complete backup holds, where known
    BackupTrust trust;
  };
  void reportExportProgress(const QString& id, double share);
  void finishExport(const QString& id, OriginalsExport::Result result, const std::optional<OriginalsHeld>& held);
  QHash<QString, preparation::CancelToken> exportStops_;  // the running exports' own stops, by id
  QHash<QString, QString> exportFolders_;                 // and the folders they write into
  void recordEndedExport(const QString& id, const ExportOutcome& outcome, bool stopped, const QString& folder);
  void receiveImportEvent(const import::ImportEvent& event);
  // What a row read and waiting for the catalog another program holds says.
  static QString catalogBusyNote();
  void applyImportEvents();
  // Rows of the running import whose book's preparation just ended.
  void settleImportRows(const QSet<QString>& books);
  // A folder's backups as a worker listed them for `libraryID`.
  struct ListedBackups {
    QString folder;
    backup::LibraryIdentity libraryID;
    std::vector<backup::FolderBackup::Snapshot> snapshots;
  };
  // Ends a backup run; `listed`, where the run listed the chosen folder as it left it, is taken
  // as its backups. `savedIn` names a one-off backup's folder as the person knows it.
  void finishBackup(const std::optional<backup::FolderBackup::Made>& made, const QString& failure, bool oneOff,
                    const QString& folder, const std::vector<GoneDuringBackup>& goneDuring,
                    const std::optional<ListedBackups>& listed, const QString& savedIn = {});
  // Whether the book's original is known to be gone from the store: its file isn't there.
  bool originalGone(const library::Book& book) const;
  // Records originals found gone while something went to read them. A write that fails isn't
  // shown: the next check finds them again.
  void recordMissingOriginals(const std::vector<QString>& sha256s);
  // What a read of the originals' files outside the look (a backup) learned: `whole` read whole,
  // `incomplete` short or moving as they were read. What the views show follows at once.
  void learnOriginalsRead(const QSet<QString>& whole, const QSet<QString>& incomplete);
  // The chosen folder's name where vesk knows other folders too (by its path where one shares its
  // name), for a sentence said away from the Backups pane; empty where it is the only one.
  QString chosenFolderAmongKnown() const;
  static QCoro::Task<> simulateBackup(QPointer<AppModel> model, std::shared_ptr<Clock> clock, TaskToken token);
  void finishImport(const import::ImportSummary& summary);

  static QCoro::Task<> ensureAfterPause(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                        TaskToken token);
  static QCoro::Task<> replanAfterSync(std::shared_ptr<AppEnvironment> environment);
  static QCoro::Task<> followPreparation(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                         TaskToken token);
  static QCoro::Task<> refreshPreparedCopies(std::shared_ptr<AppEnvironment> environment);
  // The catalog's part of closing, on any thread: the revision, then the log written back.
  static void closeCatalog(AppEnvironment& environment);
  static QCoro::Task<> autoBackupLoop(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                      TaskToken token);
  static QCoro::Task<> reviseAfterPause(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                        TaskToken token);
  void takeUpdates(preparation::PreparationQueue& queue);
  static QCoro::Task<> stopMonitor(std::shared_ptr<AppEnvironment> environment);
  static QCoro::Task<> startMonitor(std::shared_ptr<AppEnvironment> environment);
  void setEnvironment(std::shared_ptr<AppEnvironment> environment);
  void setSnapshot(std::shared_ptr<const library::LibrarySnapshot> snapshot);
  // What the views show of one snapshot: worked out from the facts of a moment, on any thread.
  struct Assembly {
    std::uint64_t epoch = 0;
    std::shared_ptr<const library::LibrarySnapshot> snapshot;  // set when it brings a new one
    std::vector<library::Reader> readers;
    std::vector<library::Book> books;
    std::vector<QString> collections;
    std::vector<library::SavedItem> savedItems;
    QSet<QString> packsFound;  // prepared copies found in the object store on the way
  };
  std::function<Assembly()> assemblyWork(std::shared_ptr<const library::LibrarySnapshot> snapshot) const;
  void assembleOffThread();
  void assembled(Assembly assembly);
  void takeAssembly(Assembly assembly);
  void snapshotTaken();
  void observeMonitoring();
  void alertSaveFailure(const std::exception_ptr& error);
  // The clock the model's own tasks wait on.
  std::shared_ptr<Clock> taskClock() const;
  static QCoro::Task<> saveNoteAfterPause(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                          QString itemID, TaskToken token);
  // Drops the drafts whose written text the saved items now hold.
  void settleWrittenNotes();
  void dropNoteDraft(const QString& itemID);
  const library::SavedItem* savedItem(const QString& itemID) const;
  static QCoro::Task<> recoverSlowly(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                     TaskToken token);
  // While another copy of vesk holds the library, or another program its catalog, looks again
  // now and then, off the main thread: once let go, the library opens, as Try Again would open it.
  void waitForLibrary();
  static QCoro::Task<> watchLibraryLock(QPointer<AppModel> model, std::shared_ptr<Clock> clock, QString root,
                                        TaskToken token);
  static QCoro::Task<> watchBusyCatalog(QPointer<AppModel> model, std::shared_ptr<Clock> clock, QString catalog,
                                        TaskToken token);
  static QCoro::Task<> waitUntilReachable(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                          QString readerID, TaskToken token);
  static QCoro::Task<> playConnection(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                      TaskToken token);
  static QCoro::Task<bool> simulationPause(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                           std::chrono::milliseconds delay, TaskToken token);
  bool simulatesRestore() const;
  // The version of the image the application carries for the reader's model, if any.
  std::optional<QString> carriedFirmwareVersion(const library::Reader& reader) const;
  static QCoro::Task<> checkInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                         QString folder, std::shared_ptr<std::atomic_bool> stop);
  static QCoro::Task<> applyInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                         QString folder, backup::FolderBackup::Manifest manifest,
                                         backup::RestoreService::How how, backup::FolderBackup::Damage damage);
  static QCoro::Task<> checkSlowly(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                   TaskToken token);
  static QCoro::Task<> checkFilesInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                              QDateTime at, std::vector<backup::FolderBackup::Snapshot> backups);
  static QCoro::Task<> lookForOriginalsInBackground(QPointer<AppModel> model,
                                                    std::shared_ptr<AppEnvironment> environment);
  static QCoro::Task<> lookAgainOnceStill(QPointer<AppModel> model, std::weak_ptr<AppEnvironment> environment);
  void countOriginalsSinceBackup();
  static QCoro::Task<> countOriginalsSinceBackupInBackground(QPointer<AppModel> model,
                                                             std::shared_ptr<AppEnvironment> environment);
  static QCoro::Task<> playSimulatedSync(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                         TaskToken token);

  Services services_;
  std::shared_ptr<AppEnvironment> environment_;
  std::shared_ptr<const library::LibrarySnapshot> snapshot_;
  std::unique_ptr<preparation::CoverCache> covers_;
  std::shared_ptr<ReaderHubInterface> hub_;
  std::unique_ptr<import::MonitoringOperations> monitoring_;
  std::optional<DatabaseObservation> observation_;
  ModelTasks tasks_;
  std::optional<QString> cachedReplica_;
  // A note as a draft began from it: the current revisions it was typed over and their text.
  struct NoteBase {
    std::vector<QString> heads;
    QString text;
  };
  // What each pending draft was typed over; a revision current at its save that isn't here
  // came from elsewhere meanwhile and is kept beside the draft.
  QHash<QString, NoteBase> noteBases_;
  // Notes written but not yet read back by the observation (the revision and its text): their
  // drafts stay until then.
  QHash<QString, NoteBase> writtenNotes_;
  QDateTime openedAt_ = QDateTime::currentDateTimeUtc();
  QSet<QString> packsHere_;
  QSet<QString> onReaders_;
  std::vector<QMetaObject::Connection> queueConnections_;
  std::vector<QMetaObject::Connection> mountConnections_;  // the open library's notices of drives
  std::optional<BackupDestination> backupDestination_;  // the chosen folder, as the catalog keeps it
  std::vector<QString> simRemoveTitles_;  // the sample reader's copies coming off, for its log
  std::optional<backup::FolderBackup::Manifest> restoreManifest_;
  // Set when a check is closed: the check stops at its next file and its result is dropped.
  std::shared_ptr<std::atomic_bool> restoreStop_ = std::make_shared<std::atomic_bool>(false);
  std::vector<import::ImportEvent> pendingImportEvents_;  // received, applied together at the next turn
  // The running import's books whose preparation ended: the queue's word and the import's come
  // by separate ways, and the end may be taken before the book's row knows the book.
  QSet<QString> importBooksPrepared_;
  preparation::CancelToken importStop_;  // the running import's: it ends with the model
  bool revisionPending_ = false;  // a revision waits for an import to settle
  std::shared_ptr<const library::LibrarySnapshot> arrivedSnapshot_;  // observed, not yet shown
  bool assembling_ = false;      // an assembly runs on `assemblyThread_`
  bool assembleAgain_ = false;   // asked for while one ran
  bool countingSinceBackup_ = false;  // a count of originalsSinceBackup runs
  QHash<QString, QDateTime> absentSince_;  // when a look first found each of absentOriginals gone
  quint64 looksStarted_ = 0, lookTold_ = 0;  // looks for originals begun, and the latest whose finding was kept
  // What the kept look saw of the files still being copied back in, for the next look to read.
  std::optional<ReturningFiles> returning_;
  bool lookAgainSoon_ = false;  // a look waits for such a file to be still
  bool countSinceBackupAgain_ = false;  // asked for while one ran
  bool measuringStorage_ = false, measureStorageAgain_ = false;  // a measure runs; another was asked for meanwhile
  // The originals the newest complete backup holds, kept while it stays the newest.
  std::shared_ptr<const std::pair<QString, QSet<QString>>> backupOriginals_;
  // Copies in backups found whole, shared by the looks for where an original can be had again.
  std::shared_ptr<BackupCopies> backupCopies_ = std::make_shared<BackupCopies>();
  // Keeps backups found damaged, in the model and the catalog.
  void recordDamagedBackups(const QSet<QString>& folders);
  // Keeps what was found of the latest backup, in the model and with the destination.
  void keepSnapshotCheck(const SnapshotCheck& check);
  // The look for where originals can be had read `read` of the latest backup's files again and
  // found `lost` of them gone or changed.
  void noteLatestCopiesRead(const QString& latest, const QSet<QString>& read, const backup::FolderBackup::Damage& lost);
  // A backup read whole again: what was found damaged in it no longer holds.
  void forgetDamagedBackup(const QString& folder);
  // What a restore's check found of a backup: files changed or missing in it, or none.
  void noteBackupRead(const QString& folder, const backup::FolderBackup::Damage& damage);
  bool startRunsTold_ = false;  // a backup or check stopped by the end of vesk was told at opening
  // The backup the message says was saved and re-read: true of it only while it is listed complete.
  std::optional<QString> messageSnapshot_;
  // Looks, off the main thread, for the backups kept past the count, where the listed ones are more
  // than the count keeps and they aren't those last looked at.
  void lookForKeptBackups();
  // The backups as listed when `keptBackups` was last found: complete or not, as then.
  std::vector<backup::FolderBackup::Snapshot> keptLookedAt_;
  // Reads the row as loadBackupDestination() says, taking `listed` as the chosen folder's backups
  // where it is of that folder and library. Otherwise the folder is listed here, or, without
  // `listHere`, not at all: the backups as known stay, and nothing they tell is told.
  void loadBackupDestination(const std::optional<ListedBackups>& listed, bool listHere = true);
  // At the opening: the row at once, the chosen folder's backups listed on a worker.
  void openBackupDestination();
  // Lists `folder`'s backups of the destination's library on a worker and reads the row with them,
  // unless a reading since has superseded this one; then emits `backupDestinationRead` and runs `then`.
  void listBackupFolder(const QString& folder, std::function<void(AppModel&)> then = {});
  // Starts a complete backup when automatic backups are on, the folder is found and the newest
  // complete backup is over two hours old.
  void backUpIfDue();
  // The backup under way was started by the loop, not the person: it asks nothing.
  bool automaticBackup_ = false;
  // Tells, once, that a library that took this one's place let its backups in `folder` go.
  void tellBackupsLetGo(const QString& folder, const backup::LibraryIdentity& identity);
  // Counts the readings of the row, so that a listing older than the last of them is let go.
  quint64 destinationReadings_ = 0;
  // The chosen folder's backups aren't listed yet (the opening lists them on a worker): none is
  // known, rather than none there.
  bool backupsUnlisted_ = false;
  // Says `text` of the backups in place of whatever was said before, the last check's findings too.
  void tellBackup(const std::optional<QString>& text, bool warns);
  // The last check's findings as they stand now.
  std::optional<LibraryCheckResult> checkFoundNow() const;
  std::uint64_t epoch_ = 0;      // one per assembly begun, in order
  std::uint64_t shownEpoch_ = 0;  // the assembly the model holds
  qint64 liveBooks_ = -1;         // books not removed in the last snapshot
  // The session goes before the answers it holds.
  std::shared_ptr<firmware::InstallModel> installAnswers_;
  std::unique_ptr<firmware::InstallSession> install_;
  // Built on demand and dropped when their inputs change.
  mutable std::shared_ptr<const std::vector<library::Book>> visibleBooks_;
  mutable QHash<QString, qsizetype> bookRows_;  // id → position in `books_`, built on demand
  mutable std::optional<std::vector<const library::Book*>> selectedRefs_;
  mutable std::vector<QString> searchTexts_;  // one per book in `books_`, lowercased and composed
  mutable std::shared_ptr<const std::vector<library::SavedItem>> activeSavedItems_;
  mutable std::vector<QString> savedSearchTexts_;  // one per active saved item, lowercased
  // Set as the model goes: an assembly running stops at its next step.
  std::shared_ptr<std::atomic_bool> assemblyStop_ = std::make_shared<std::atomic_bool>(false);
  // Assemblies, one at a time. It waits on helper threads only as far as they have begun, so
  // it is never one of theirs, nor of Qt's shared pool, which painting waits on.
  QThreadPool assemblyThread_;
};

template <class Step>
auto AppModel::save(Step step)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<Step&, DatabaseConnection&>>, bool,
                                        std::invoke_result_t<Step&, DatabaseConnection&>>> {
  using R = std::invoke_result_t<Step&, DatabaseConnection&>;
  if (!environment_) return std::nullopt;
  try {
    if constexpr (std::is_void_v<R>) {
      environment_->database().writer->write(step);
      return true;
    } else {
      return environment_->database().writer->write(step);
    }
  } catch (...) {
    alertSaveFailure(std::current_exception());
    return std::nullopt;
  }
}

}  // namespace vesk::shell
