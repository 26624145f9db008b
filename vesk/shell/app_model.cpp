/*
 * Builds, wires and takes down the state object behind the application's windows, and answers the
 * questions they ask of books, readers, activity and sync. Setters swap a member and then emit its
 * change signal; connections made in the constructor use those signals to drop lazily built
 * caches, which the next reader rebuilds. The books listener that clears the caches has to be
 * connected before other books listeners, since the caches hold positions in and pointers into the
 * book list. Launch ends either in a running environment or in the recovery scenario with no
 * environment, so methods here test for a missing environment or hub. Activity and sync answers
 * come from the open library or hub where there is one, and otherwise from sample or simulated
 * state.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/database/job_record.h"
#include "vesk/library/problem_text.h"
#include "vesk/database/library_op_record.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/let_go.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/monitoring_operations.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/shell/app_install_model.h"

#include <QFileInfo>
#include <QLocale>

namespace vesk::shell {

using library::ActivityEntry;
using library::CopyStatus;

LaunchResult AppModel::launch() { return launchLibrary(); }

// The bounds match the enumerators, choose = 1 to done = 4, so the cast can't produce a step that
// doesn't exist: 0 and 5 both give none. A step added to the enum needs the upper bound raised
// with it.
std::optional<AppModel::RestoreStep> AppModel::restoreStepFrom(int raw) {
  if (raw < 1 || raw > 4) return std::nullopt;
  return static_cast<RestoreStep>(raw);
}

// The cover cache gets a function rather than a store, because no environment exists yet here; it
// reads `environment_` when called and so follows whichever library is open. The connections are
// made before the launch result is acted on, so the first changes already reach them.
AppModel::AppModel(LaunchResult launch, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      snapshot_(std::make_shared<library::LibrarySnapshot>()),
      covers_(std::make_unique<preparation::CoverCache>(
          [this]() -> const library::ObjectStore* { return environment_ ? &environment_->objects() : nullptr; })) {
  assemblyThread_.setMaxThreadCount(1);
  assemblyThread_.setObjectName(QStringLiteral("vesk.assembly"));
  firmware::InstallSession::Options installOptions = services_.install;
  // A clock the caller set is kept; one left at the system's is replaced by the model's. The
  // session gets a bare pointer, so `services_` has to keep that clock alive for as long as the
  // session exists.
  if (installOptions.clock == &Clock::system()) installOptions.clock = services_.clock.get();
  installAnswers_ = std::make_shared<AppInstallModel>(*this);
  install_ = std::make_unique<firmware::InstallSession>(std::move(installOptions));
  install_->setModel(installAnswers_);
  // First in line, so that every other listener already reads the new list.
  connect(this, &AppModel::booksChanged, this, [this] {
    // The texts and rows go by position in `books_`, and the selected refs point into it, so none
    // of them may outlive the list they were built from.
    searchTexts_.clear();
    visibleBooks_.reset();
    bookRows_.clear();
    selectedRefs_.reset();
  });
  // The first run ends when the library first holds books, however they came (a watched
  // folder, a merge); an import the first-run page shows leads out through its own panel.
  connect(this, &AppModel::booksChanged, this, [this, held = std::make_shared<bool>(false)] {
    // `held` lives in the listener and remembers the previous answer, so this fires on the change
    // from no book outside the Trash to at least one, not on each later change.
    const bool holds = std::any_of(books_.begin(), books_.end(), [](const library::Book& b) { return !b.trashed; });
    const bool arrived = holds && !*held;
    *held = holds;
    if (arrived && scenario_ == library::Scenario::firstRun && !importing_ && importItems_.empty())
      setScenario(library::Scenario::everyday);
  });
  for (auto signal : {&AppModel::sidebarChanged, &AppModel::searchChanged, &AppModel::filterAttentionChanged,
                      &AppModel::filterOnReadersChanged, &AppModel::filterLibraryOnlyChanged, &AppModel::sortChanged})
    connect(this, signal, this, [this] {
      // The books themselves are unchanged here, so the id index and the search texts stay; what
      // is shown, and which side of the Trash the selection is read from, may differ.
      visibleBooks_.reset();
      selectedRefs_.reset();
    });
  connect(this, &AppModel::selectionChanged, this, [this] { selectedRefs_.reset(); });
  // A book whose original was found gone says so.
  connect(this, &AppModel::absentOriginalsChanged, this, &AppModel::rebuildSoon);
  connect(this, &AppModel::incompleteOriginalsChanged, this, &AppModel::rebuildSoon);
  // What the newest backup lacks changes with the books, the backups, what was found gone or
  // damaged, and what a check found of the backup itself.
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::backupSnapshotsChanged, &AppModel::absentOriginalsChanged,
                      &AppModel::snapshotCheckChanged, &AppModel::backupLeftOutChanged,
                      &AppModel::damagedBackupsChanged})
    connect(this, signal, this, &AppModel::countOriginalsSinceBackup);
  for (auto signal : {&AppModel::savedItemsChanged, &AppModel::noteDraftsChanged})
    connect(this, signal, this, [this] {
      // The search texts match the active items one for one, so both go together; keeping one
      // would pair texts with the wrong items.
      activeSavedItems_.reset();
      savedSearchTexts_.clear();
    });
  if (auto* problem = std::get_if<LaunchProblem>(&launch)) {
    // With no environment, `save()` writes nothing and `now()` uses the services' clock until a
    // library is opened.
    setLaunchProblem(*problem);
    setScenario(library::Scenario::recovery);
    waitForLibrary();
    return;
  }
  start(std::get<std::shared_ptr<AppEnvironment>>(std::move(launch)));
}

// Ends running work by hand and in order, while the members it uses still exist.
AppModel::~AppModel() {
  // Nothing left running may reach the model once it is gone.
  assemblyStop_->store(true);
  // The stop flag is set first, so this wait lasts until a running assembly notices it rather than
  // until its work is complete.
  assemblyThread_.waitForDone();
  importStop_.cancel();
  install_.reset();  // its tasks call back into the model
  // Tasks hold the model through a QPointer, which Qt clears only in QObject's own destructor,
  // after this class's members are gone. That check alone would come too late, so they are
  // cancelled here.
  tasks_.cancelAll();
  observation_.reset();
  monitoring_.reset();
}

QDateTime AppModel::now() const { return environment_ ? environment_->now() : services_.clock->now(); }

void AppModel::setEnvironment(std::shared_ptr<AppEnvironment> environment) {
  environment_ = std::move(environment);
  emit environmentChanged();
}

// The new snapshot is in place before the signal, and the old one is held until the listeners have
// run. It must not be null, because `snapshot()` dereferences it unchecked.
void AppModel::setSnapshot(std::shared_ptr<const library::LibrarySnapshot> snapshot) {
  auto previous = std::exchange(snapshot_, std::move(snapshot));
  emit snapshotChanged();
  library::letGoOffThread(std::move(previous));
}

void AppModel::setBooks(std::vector<library::Book> value) {
  // An equal list is dropped without a signal, so pointers from `findBook()` and the caches stay
  // valid.
  if (books_ == value) {
    library::letGoOffThread(std::move(value));
    return;
  }
  // The old list is given up before the signal, so a book pointer taken earlier must not be used
  // after this call, not even in a listener.
  library::letGoOffThread(std::exchange(books_, std::move(value)));
  emit booksChanged();
}

// --- Derived values ---

std::optional<QString> AppModel::focusedReaderID() const {
  // The row's id isn't looked up in `readers_`, so `focusedReader()` can still answer none for a
  // reader no longer listed.
  if (sidebar_ && sidebar_->kind == library::SidebarItem::Case::reader) return sidebar_->text;
  if (readers_.empty()) return std::nullopt;
  return readers_.front().id;
}

std::optional<library::Reader> AppModel::focusedReader() const {
  const auto id = focusedReaderID();
  return id ? reader(*id) : std::nullopt;
}

std::optional<library::Reader> AppModel::reader(const QString& id) const {
  for (const auto& r : readers_)
    if (r.id == id) return r;
  return std::nullopt;
}

std::optional<library::Book> AppModel::book(const QString& id) const {
  if (const library::Book* found = findBook(id)) return *found;
  return std::nullopt;
}

// Returns a pointer into `books_`, or null for an unknown id. An empty index beside a non-empty
// list means it hasn't been built since the last change.
const library::Book* AppModel::findBook(const QString& id) const {
  if (bookRows_.isEmpty() && !books_.empty()) {
    // Filling from the back lets a later insert overwrite an earlier one: for ids a, b, a the
    // index takes a→2, b→1, then a→0.
    bookRows_.reserve(qsizetype(books_.size()));
    // The first of an id wins, as a walk from the front finds it.
    for (std::size_t i = books_.size(); i-- > 0;) bookRows_.insert(books_[i].id, qsizetype(i));
  }
  const auto at = bookRows_.constFind(id);
  return at == bookRows_.cend() ? nullptr : &books_[std::size_t(*at)];
}

// Without a library, or in the prototype, each copy counts as present. Only a find is remembered:
// a missing copy is looked for again next time, as it may have been made since, while a remembered
// one isn't checked against the store again.
bool AppModel::hasPack(const QString& sha256) {
  if (!environment_ || environment_->mode() == AppEnvironment::Mode::prototype) return true;
  if (packsHere_.contains(sha256)) return true;
  if (!environment_->objects().contains(library::ObjectStore::Kind::packs, sha256.toStdString())) return false;
  packsHere_.insert(sha256);
  return true;
}

// --- Changes, journal and notices ---

void AppModel::journal(DatabaseConnection& connection, const QString& kind, const QString& summary) const {
  // The row goes through the caller's connection, so it is written or rolled back together with
  // the change it describes.
  LibraryOpRecord row;
  row.opId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  row.kind = kind;
  row.summary = summary;
  row.at = now();
  connection.insert(row);
}

void AppModel::alertSaveFailure(const std::exception_ptr& error) {
  QString reason;
  // `save()` passes on whatever its step threw; rethrowing is how the type is recovered, and the
  // last handler covers things that aren't a std::exception and carry no text.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    reason = library::problemText(e);
  } catch (...) {
    reason = QStringLiteral("an unknown error");
  }
  const QString text = QStringLiteral("That change couldn’t be saved: ") + reason;
  // The same text as the alert already set signals nothing, but the failure is still announced.
  setProblemAlert(text);
  announce(text);
}

void AppModel::recordNotice(const QString& text, bool offersUndo) {
  // The fresh id makes this notice unequal to the last, which is what gets it past the equality
  // test in `setNotice()`.
  Notice notice;
  notice.text = text;
  if (offersUndo) notice.action = Notice::Action::undo;
  setNotice(notice);
  announce(text);
}

void AppModel::announce(const QString& text) const {
  if (services_.hooks.announcer) services_.hooks.announcer->announce(text);
}

// --- Activity and sync state ---

const std::vector<ActivityEntry>& AppModel::sampleActivity() {
  // Built once per process, so the random ids stay the same from call to call.
  static const std::vector<ActivityEntry> samples = [] {
    auto entry = [](CopyStatus status, const char16_t* title, const char16_t* detail) {
      return ActivityEntry{QUuid::createUuid(), status, QString::fromUtf16(title), QString::fromUtf16(detail), {}};
    };
    return std::vector<ActivityEntry>{
        entry(CopyStatus::attention, u"1 book needs attention",
              u"The Rime of the Ancient Mariner is a fixed-layout EPUB, which can’t be reflowed. The original is kept."),
        entry(CopyStatus::on, u"Imported 3 files", u"Added 2 · Already here 1 · 13:58"),
        entry(CopyStatus::on, u"Sync exchanged 12 changes", u"Sent 4, received 8 · 13:52"),
        entry(CopyStatus::on, u"Folder backup checked",
              u"“vesk backups / 2026-10-15 13.40” · every file re-read and matched"),
        entry(CopyStatus::on, u"3 books added to My vesk", u"Verified and committed on the reader · 09:14"),
    };
  }();
  return samples;
}

// Joins the snapshot's active jobs with the live progress and waiting sets by job id. A job
// without reported progress shows 0, and one whose book isn't in the list gets an empty book
// title. The catalog wait is one flag shared by the rows.
std::vector<library::ActivityJob> AppModel::activityJobs() const {
  const auto titleOf = [this](const QString& id) {
    const library::Book* b = findBook(id);
    return b ? b->title : QString();
  };
  std::vector<library::ActivityJob> jobs;
  for (const JobRecord& job : snapshot_->activePreparations) {
    library::ActivityJob row;
    row.id = job.id;
    row.title = job.title;
    row.bookTitle = job.bookId ? titleOf(*job.bookId) : QString();
    row.readerID = job.readerId;
    row.progress = preparationProgress_.value(job.id, 0.0);
    row.running = job.state == JobRecord::State::running;
    row.waitingForSpace = preparationWaiting_.contains(job.id);
    row.waitingForCatalog = preparationCatalogHeld_;
    jobs.push_back(std::move(row));
  }
  return jobs;
}

namespace {

// A job is titled when it is queued, before the book's file is read, so a new book's job names
// it after its file ("moby dick"); the history names the book as the library now does.
QString titleNamingBook(const QString& jobTitle, const QString& bookTitle) {
  // Swaps what stands between the first pair of curly quotes. In Preparing “moby dick” the quotes
  // are at 10 and 20, so the first 11 characters, the library's title and the rest from 20 are
  // joined. Without both quotes, or with no book title, the job's title stays as it is.
  const qsizetype open = jobTitle.indexOf(QChar(0x201C));
  const qsizetype close = open < 0 ? -1 : jobTitle.indexOf(QChar(0x201D), open + 1);
  if (bookTitle.isEmpty() || close < 0) return jobTitle;
  return jobTitle.left(open + 1) + bookTitle + jobTitle.mid(close);
}

// An entry keeps its id from one reading to the next, so a list showing it changes in place.
QUuid activityEntryID(const QString& source) {
  // A version 5 UUID is computed from the namespace and the text, so equal sources give equal ids.
  // The callers' prefixes, "job " and "folder ", keep the two kinds of entry apart.
  static const QUuid space(QStringLiteral("{6f1c3a52-0d4e-4b8f-9a31-2c5e7d90b6a4}"));
  return QUuid::createUuidV5(space, source);
}

// One finished preparation as a line of earlier activity.
ActivityEntry finishedJobEntry(const JobRecord& job, const QString& bookTitle, const QLocale& locale) {
  const QString time = job.finishedAt ? library::timeText(job.finishedAt->toLocalTime().time(), locale)
                                      : QString();
  ActivityEntry entry;
  entry.id = activityEntryID(QStringLiteral("job ") + job.id);
  QString title = titleNamingBook(job.title, bookTitle);
  switch (job.state) {
    case JobRecord::State::canceled:
      entry.status = CopyStatus::library;
      entry.title = title.replace(QStringLiteral("Preparing"), QStringLiteral("Stopped preparing"));
      entry.detail = time;
      break;
    case JobRecord::State::failed: {
      entry.status = CopyStatus::attention;
      entry.title = title.replace(QStringLiteral("Preparing"), QStringLiteral("Couldn’t prepare"));
      // A failure of this computer's own says when it is tried again.
      const QString why = job.error && !job.detail.isEmpty() ? *job.error + QStringLiteral(". ") + job.detail
                                                             : job.error.value_or(QString());
      // With error "Disk full", detail "Trying again soon" and time 13:58 this reads "Disk full.
      // Trying again soon · 13:58". A detail without an error isn't shown.
      entry.detail = why.isEmpty() ? time : why + QStringLiteral(" · ") + time;
      break;
    }
    // Any state but canceled and failed lands here, so a job passed in must have ended, or it
    // would be told as prepared.
    default:
      entry.status = CopyStatus::on;
      entry.title = title.replace(QStringLiteral("Preparing"), QStringLiteral("Prepared"));
      entry.detail = time;
      break;
  }
  return entry;
}

}  // namespace

std::vector<ActivityEntry> AppModel::recentActivity() const {
  if (environment_ && environment_->mode() == AppEnvironment::Mode::library) {
    std::vector<ActivityEntry> entries;
    // Books a monitored folder can't add while the library's disk is full come first: nothing
    // else says why they haven't arrived.
    if (monitoring_)
      for (const auto& folder : monitoring_->monitoring().folders)
        if (folder.error == import::FolderMonitor::diskFullText())
          entries.push_back({activityEntryID(QStringLiteral("folder ") + folder.path), CopyStatus::attention,
                             QStringLiteral("Waiting to add books from “") + QFileInfo(folder.path).fileName() +
                                 QStringLiteral("”"),
                             *folder.error, std::nullopt});
    const QLocale locale;
    // Exports stand among the preparations by when each ended, newest first.
    auto ended = exportsEnded_.cbegin();
    // Merges two lists, which works only while both run newest first. Exports at 14:10 and 13:30
    // with jobs at 14:00 and 13:00 come out as 14:10, 14:00, 13:30, 13:00. On a tie the export
    // goes first; a job without an end time pulls no exports ahead of it.
    for (const JobRecord& job : snapshot_->recentJobs) {
      for (; ended != exportsEnded_.cend() && job.finishedAt && ended->at >= *job.finishedAt; ++ended)
        entries.push_back(ended->entry);
      const library::Book* b = job.bookId ? findBook(*job.bookId) : nullptr;
      entries.push_back(finishedJobEntry(job, b ? b->title : QString(), locale));
    }
    // What is left ended before the last dated job, or there was no such job to place it against.
    for (; ended != exportsEnded_.cend(); ++ended) entries.push_back(ended->entry);
    return entries;
  }
  // Samples belong to the prototype; with no library open there is no activity to show.
  if (environment_) return earlierActivity_;
  return {};
}

// A hub answers for any reader. Without one, only the sample reader has a state, put together from
// the simulation's fields; others get a default one.
ReaderHubInterface::Sync AppModel::sync(const QString& reader) const {
  if (hub_) return hub_->syncState(reader);
  if (reader != sampleReaderID()) return {};
  ReaderHubInterface::Sync state;
  state.phase = simPhase_;
  state.stage = stage_;
  state.percent = syncPercent_;
  const auto count = static_cast<int>(simAddTitles_.size());
  // Picks the title by share done: with 4 titles, 50 percent gives index 2, and 100 percent gives
  // 4, which the cap brings back to 3, the last.
  if (count > 0) state.title = simAddTitles_[std::min(count * syncPercent_ / 100, count - 1)];
  // The title list includes the updated books, so they are taken off to get the additions: 5
  // titles with 2 updates count as 3 added and 2 updated.
  state.summary = ReaderHubInterface::countsSummary(count - simUpdates_, simUpdates_, simRemoveCount_);
  if (simPhase_ == library::SyncPhase::done) state.finishedAt = now();
  state.log = simLog_;
  return state;
}

// When several readers sync at once, the first in `readers_` order is the one returned.
std::optional<QString> AppModel::syncingReader() const {
  for (const auto& r : readers_)
    if (sync(r.id).phase == library::SyncPhase::syncing) return r.id;
  return std::nullopt;
}

void AppModel::stopSync(const QString& reader) {
  if (hub_) {
    hub_->stop(reader);
    return;
  }
  // The simulated run is cancelled before its phase and stage are set, so that it isn't still
  // driving them.
  tasks_.cancel(QStringLiteral("sync"));
  setSimPhase(library::SyncPhase::canceled);
  setStage(0);
}

}  // namespace vesk::shell
