/*
 * Builds the settings form that tells how a library is backed up and turns clicks into calls on
 * the AppModel. Free functions turn backup facts into sentences without touching a widget, so
 * tests can call them directly. The pane holds no backup state of its own: its buttons change the
 * model, and the model's signals come back to refreshStatus() for texts and progress, to refresh()
 * for a full redraw, or to showStorage() for measured figures. The constructor must create the
 * widgets before its closing refresh(), which writes to them. Showing the pane starts reads whose
 * results arrive through those same signals.
 */
#include "vesk/settings/library_backups_pane.h"

#include "vesk/backup/no_room.h"

#include <QPointer>

#include <QMessageBox>

#include <QComboBox>

#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/library_storage_bar.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/link_button.h"
#include "vesk/window/sidebar_texts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::settings {

using backup::FolderBackup;
using shell::AppModel;

// Takes the first complete entry, so the list must come newest first; nothing here compares dates.
// An unfinished backup ahead of a whole one is passed over, and a list without a complete one
// gives nullopt.
std::optional<FolderBackup::Snapshot> latestSnapshot(const std::vector<FolderBackup::Snapshot>& snapshots) {
  for (const auto& s : snapshots)
    if (s.complete) return s;
  return std::nullopt;
}

// Relies on the newest-first order too: after the unfinished ones are dropped, the last date left
// is the oldest. Backups of 14 Aug 2026 at 13:30, 11:30 and 09:30 give "3 snapshots, the oldest 14
// Aug 2026 at 09:30". With no complete backup the text is empty.
QString keptText(const std::vector<FolderBackup::Snapshot>& snapshots, const library::Calendar& calendar) {
  std::vector<QDateTime> kept;
  for (const auto& s : snapshots)
    if (s.complete) kept.push_back(s.created);
  if (kept.empty()) return {};
  // Backups of one day are told apart by their time: the day alone says nothing of how far back they go.
  return library::countText(qint64(kept.size()), QStringLiteral("snapshot"), QStringLiteral("snapshots")) +
         QStringLiteral(", the oldest ") + library::dayTextAmong(kept.back(), kept, calendar);
}

// Joins three sources: `kept` names a folder and the fingerprints it alone holds, `snapshots`
// gives that folder's date, and `titles` turns fingerprints into book names. The lines follow the
// order of `kept`; nothing is sorted by date here.
QString keptBeyondText(const std::vector<FolderBackup::Kept>& kept, const std::vector<FolderBackup::Snapshot>& snapshots,
                       qint64 keep, const QHash<QString, QString>& titles, const library::Calendar& calendar) {
  QStringList lines;
  for (const FolderBackup::Kept& k : kept) {
    const auto listed = std::find_if(snapshots.begin(), snapshots.end(),
                                     [&](const FolderBackup::Snapshot& s) { return s.url == k.folder; });
    if (listed == snapshots.end()) continue;  // gone since it was looked at
    std::vector<QString> named;
    // A fingerprint without a title is skipped, so singular or plural goes by the titles found. If
    // none is found, the line still appears, with a general phrase in place of a title.
    for (const QString& sha : k.originals)
      if (const auto title = titles.constFind(sha); title != titles.constEnd()) named.push_back(*title);
    // Makes the sentence independent of the order of the fingerprints: originals "b" and "a",
    // titled "Two" and "One", read “One” and “Two”.
    std::sort(named.begin(), named.end());
    const QString what = named.empty() ? QStringLiteral("an original this library lists") : library::quotedTitles(named);
    lines << library::dateTimeText(listed->created, calendar) + QStringLiteral(" · Kept beyond %1: it holds the only ").arg(keep) +
                 (named.size() > 1 ? QStringLiteral("copies of ") : QStringLiteral("copy of ")) + what;
  }
  return lines.join(u'\n');
}

// Picks the sentence in three stages: a missing folder on its own, then all the findings that hold
// joined by spaces, then a plain line about the latest snapshot or the lack of one. A failure "It
// failed." with the message "Saved." and a left-out note "Lacks one." gives "It failed. Saved."
// marked as an error; without the failure it is "Saved. Lacks one.", still marked.
BackupStatus backupStatus(const BackupStatusFacts& f, const QDateTime& now, const library::Calendar& calendar) {
  // A missing folder hides damage, message and left-out note alike. With a failure kept it is the
  // folder that goes untold, and the failure leads the joined text instead.
  if (f.folderGone && !f.error)
    return {QStringLiteral("The backup folder “") + *f.folderGone +
                QStringLiteral("” can’t be found. Connect its drive, or choose another folder."),
            true};
  // A failure stands until a backup finishes; what a later check found is told after it. What the
  // last finished backup lacked is that backup's outcome, not this failure's: told beside it, it
  // would say a backup finished.
  QStringList told;
  if (f.error) told << *f.error;
  if (f.latestDamage) told << shell::snapshotWarning(*f.latestDamage);
  if (f.message) told << *f.message;
  if (f.leftOut && !f.error) told << *f.leftOut;
  // The last backup's note tells where its copies are, those in an unfinished backup too.
  const bool unfinishedCopies = !f.latest && f.unfinishedCopies && !f.leftOut;
  // Unlike the left-out note, this one is told beside a failure as well.
  if (unfinishedCopies) told << *f.unfinishedCopies;
  // A message by itself colours the line only if messageWarns is set. A left-out note that a
  // failure kept out of the text can't change the flag, since the failure has already made it
  // true.
  if (!told.isEmpty())
    return {told.join(QLatin1Char(' ')),
            f.error || f.latestDamage || f.leftOut || (f.message && f.messageWarns) || unfinishedCopies};
  // Asked before folderChosen, because both are true while the first backup runs and the line
  // about Back Up Now would otherwise win.
  if (!f.latest && f.backingUp) return {QStringLiteral("No snapshot yet: the first one is being made."), false};
  if (!f.latest && f.folderChosen) return {QStringLiteral("No snapshot yet. Back Up Now to make one."), false};
  if (!f.latest) return {QStringLiteral("No snapshot yet. Choose a folder outside this computer’s library."), false};
  // The three returns above cover a missing latest snapshot, so f.latest holds a value from here
  // on.
  return {QStringLiteral("Latest snapshot ") + library::relativeDayText(f.latest->created, now, calendar) +
              QStringLiteral("."),
          false};
}

QString latestSnapshotText(const FolderBackup::Snapshot& latest, const std::optional<shell::SnapshotCheck>& damage,
                           const library::Calendar& calendar) {
  // Every complete backup re-read its files as it wrote them; only a later check can say otherwise.
  return library::dateTimeText(latest.created, calendar) + QStringLiteral(" · ") +
         (damage ? shell::snapshotFindingText(*damage) : QStringLiteral("every file re-read and matched"));
}

// Binds the two radio buttons to the model in both directions: a click writes the scope, and a
// scope changed elsewhere moves the mark. The lambdas hold the model by reference, so it must
// outlive the returned widget.
QWidget* backupScopeChoice(AppModel& model, const QString& completeDetail, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(new ToneLabel(QStringLiteral("Contents")), 0, Qt::AlignTop);
  row->addStretch(1);
  auto* options = new QVBoxLayout;
  options->setSpacing(2);
  auto* group = new QButtonGroup(box);
  const auto add = [&](const QString& title, const QString& detail, AppModel::BackupScope scope) {
    auto* button = new QRadioButton(title);
    group->addButton(button);
    options->addWidget(button);
    auto* line = new ToneLabel(detail, Tone::secondary, window::TextStyle::caption);
    line->setContentsMargins(22, 0, 0, 0);
    options->addWidget(line);
    // Set before the toggled handler is connected, so showing the present scope does not write it
    // back to the model.
    button->setChecked(model.backupScope() == scope);
    // A change of choice makes both buttons emit toggled, one with false and one with true. Acting
    // on true alone gives the model one write, with the new scope.
    QObject::connect(button, &QRadioButton::toggled, box, [&model, scope](bool on) {
      if (on) model.setBackupScope(scope);
    });
    // An exclusive QButtonGroup refuses to uncheck its checked button directly, so
    // setChecked(false) on the old choice may do nothing. It is the new choice's setChecked(true)
    // that clears the old one, whichever handler runs first.
    QObject::connect(&model, &AppModel::backupScopeChanged, button,
                     [&model, button, scope] { button->setChecked(model.backupScope() == scope); });
  };
  add(QStringLiteral("Complete recovery"), completeDetail, AppModel::BackupScope::complete);
  options->addSpacing(6);
  add(QStringLiteral("Originals and personal data"),
      QStringLiteral("Smaller. Reader copies are prepared again after restoring."), AppModel::BackupScope::originals);
  // The buttons and captions were made without a parent; joining the row, which is the layout of
  // `box`, is what hands them to `box` for ownership.
  row->addLayout(options);
  box->setAccessibleName(QStringLiteral("Contents"));
  return box;
}

QProgressBar* busySpinner() {
  auto* spinner = new QProgressBar;
  // Equal limits of zero put a QProgressBar in its busy state, which shows movement and no amount.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 8);
  spinner->setAccessibleName(QStringLiteral("Working"));
  return spinner;
}

// buttonText() doubles an ampersand so that Qt shows it instead of taking it for a shortcut mark.
// The button has no parent until the caller adds it to a layout.
QPushButton* linkButton(const QString& text) {
  return new window::LinkButton(buttonText(text));
}

// Keeps a reference to the context's model, so that pointer must not be null and the model must
// outlive the pane. Signals of the model are connected after the form is built, since their slots
// use widgets from several sections.
LibraryBackupsPane::LibraryBackupsPane(const SettingsContext& context, QWidget* parent)
    : FormPane(640, parent), context_(context), model_(*context.model) {
  // What is protected, and where.
  auto* protection = addSection(QStringLiteral("What Is Protected, and Where"),
                                QStringLiteral("A reader’s card holds prepared copies for reading. It is not a backup of your originals."));
  table_ = new LibraryProtectionTable(model_);
  protection->addRow(table_);
  primary_ = new QPushButton;
  makeProminent(primary_);
  // Inside a dialog, Qt lets Return press an auto-default button; turning that off keeps a stray
  // Return from starting a backup.
  primary_->setAutoDefault(false);
  restore_ = new QPushButton(QStringLiteral("Restore or Merge a Backup…"));
  restore_->setAutoDefault(false);
  progress_ = new QProgressBar;
  // The model gives progress as a fraction from 0 to 1; refreshStatus() scales it to these
  // thousand steps.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedSize(120, 8);
  spinner_ = busySpinner();
  auto* actions = buttonRow({primary_, restore_, progress_, spinner_}, 10);
  protection->addRow(actions);
  status_ = new ToneLabel({}, Tone::secondary, window::TextStyle::callout);
  status_->setWordWrap(true);
  protection->addRow(status_);
  // The scope is given outright, so the Contents choice further down has no say in this call. The
  // same call serves when no folder is chosen: the model then asks for one first, and cancelling
  // leaves everything as it was.
  connect(primary_, &QPushButton::clicked, this, [this] { model_.backUp(AppModel::BackupScope::complete); });
  connect(restore_, &QPushButton::clicked, this, [this] { model_.setRestoreStep(AppModel::RestoreStep::choose); });

  // Folder backups.
  auto* folders = addSection(QStringLiteral("Folder Backups"));
  auto* folderValue = new QWidget;
  auto* folderLine = new QHBoxLayout(folderValue);
  folderLine->setContentsMargins(0, 0, 0, 0);
  folder_ = new PathLabel;
  folder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  folder_->setMinimumWidth(300);
  folderButton_ = smallButton({});
  folderLine->addWidget(folder_, 1);
  folderLine->addWidget(folderButton_);
  folders->addRow(labelledRow(QStringLiteral("Folder"), folderValue));
  connect(folderButton_, &QPushButton::clicked, this, [this] { model_.chooseBackupFolder(); });
  latestRow_ = labelledRow(QStringLiteral("Latest snapshot"), QString());
  // labelledRow() returns only the row, so its value label is looked up as the last ToneLabel
  // inside. A label added after it in that helper would receive the text instead.
  latest_ = latestRow_->findChildren<ToneLabel*>().back();
  folders->addRow(latestRow_);
  keptRow_ = labelledRow(QStringLiteral("Kept"), QString());
  kept_ = keptRow_->findChildren<QLabel*>().back();
  folders->addRow(keptRow_);
  keptBeyond_ = new ToneLabel({}, Tone::secondary, window::TextStyle::caption);
  keptBeyond_->setWordWrap(true);
  folders->addRow(keptBeyond_);
  restoredAnswer_ = new QComboBox;
  // The order must match the values of LibraryIdentity::Answer: refresh() uses the stored answer
  // as the index, and the handler below reads 1 as took its place and 2 as both in use.
  restoredAnswer_->addItems({QStringLiteral("Not Answered Yet"), QStringLiteral("Took Its Place"),
                             QStringLiteral("Both Are in Use")});
  restoredRow_ = labelledRow(QStringLiteral("Restored from"), restoredAnswer_, QStringLiteral(" "));
  // The last QLabel of this row is the one refresh() fills with the explanation, so it too depends
  // on the order in which the row creates its labels.
  restoredFrom_ = restoredRow_->findChildren<QLabel*>().back();
  restoredFrom_->setWordWrap(true);
  folders->addRow(restoredRow_);
  // QComboBox emits activated for a person's choice and not for setCurrentIndex(), so refresh()
  // can show the stored answer without giving it again. Choosing the first entry records nothing.
  connect(restoredAnswer_, &QComboBox::activated, this, [this](int index) {
    const auto past = model_.restoredFrom();
    if (past.empty() || index == 0) return;
    // Answers for the last library in the list, the same entry that refresh() shows in this row.
    model_.answerPlaceQuestion(past.back().libraryID,
                               index == 1 ? backup::LibraryIdentity::Answer::tookItsPlace
                                          : backup::LibraryIdentity::Answer::bothInUse,
                               false);
    refresh();
  });
  connect(&model_, &AppModel::placeQuestionChanged, this, &LibraryBackupsPane::askPlaceQuestion);
  auto_ = new ToggleSwitch;
  folders->addRow(switchRow(QStringLiteral("Back up every 2 hours"), auto_,
                            QStringLiteral("Put the folder somewhere your computer already backs up, like an external or network drive.")));
  // setAutoBackup() changes just the running model; the save is what lasts. A value set without it
  // is replaced by the stored one when the backup destination is next loaded.
  connect(auto_, &ToggleSwitch::clicked, this, [this](bool on) {
    model_.setAutoBackup(on);
    model_.save([this, on](DatabaseConnection& c) { model_.saveAutoBackup(on, c); });
  });

  // A backup file.
  auto* file = addSection(QStringLiteral("Backup File"));
  file->addRow(backupScopeChoice(model_, QStringLiteral("Everything, including prepared copies and firmware recovery files.")));
  saveElsewhere_ = new QPushButton(QStringLiteral("Save a Backup Somewhere Else…"));
  saveElsewhere_->setAutoDefault(false);
  file->addRow(buttonRow({saveElsewhere_}));
  connect(saveElsewhere_, &QPushButton::clicked, this, [this] { model_.saveBackupHere(); });

  // Storage on this computer.
  auto* storage = addSection(QStringLiteral("Storage on This Computer"));
  storage_ = new LibraryStorageBar;
  storage->addRow(storage_);
  check_ = smallButton(QStringLiteral("Check Every File Now"));
  versions_ = new QToolButton;
  versions_->setFont(window::textFont(window::TextStyle::callout));
  versions_->setPopupMode(QToolButton::InstantPopup);
  versions_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* menu = new QMenu(versions_);
  versions_->setMenu(menu);
  // Filled at each opening, so the menu lists the versions there are at that moment and a redraw
  // of the pane needn't build it.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillVersions(menu); });
  trash_ = linkButton(QStringLiteral("Open Trash"));
  auto* tools = new QWidget;
  auto* toolLine = new QHBoxLayout(tools);
  toolLine->setContentsMargins(0, 0, 0, 0);
  toolLine->addWidget(check_);
  toolLine->addWidget(versions_);
  toolLine->addStretch(1);
  toolLine->addWidget(trash_);
  storage->addRow(tools);
  connect(check_, &QPushButton::clicked, this, [this] { model_.checkEveryFile(); });
  connect(trash_, &QPushButton::clicked, this, [this] {
    // The sidebar is set first so that the library window comes forward already showing the Trash.
    // The callback is optional, and without it just the selection changes.
    model_.setSidebar(library::SidebarItem::trash());
    if (context_.showLibrary) context_.showLibrary();
  });
  finish();

  // Progress and texts change often: they redraw only the status; the folder walks and the
  // table wait for the end of a run or a committed change.
  for (auto signal : {&AppModel::backupProgressChanged, &AppModel::backupMessageChanged, &AppModel::lastBackupErrorChanged,
                      &AppModel::backupLeftOutChanged, &AppModel::leftOutNoteChanged, &AppModel::backupMessageWarnsChanged,
                      &AppModel::checkFindingsChanged, &AppModel::absentOriginalsChanged})
    connect(&model_, signal, this, &LibraryBackupsPane::refreshStatus);
  // What the look at the backups finds of the latest one's copies is told as soon as it is known.
  for (auto signal : {&AppModel::backupFolderChanged, &AppModel::backupFolderFoundChanged,
                      &AppModel::backupSnapshotsChanged, &AppModel::keptBackupsChanged, &AppModel::autoBackupChanged,
                      &AppModel::backupRunningChanged, &AppModel::snapshotChanged, &AppModel::snapshotCheckChanged,
                      &AppModel::originalsSinceBackupChanged, &AppModel::originalsHeldNowChanged})
    connect(&model_, signal, this, &LibraryBackupsPane::refresh);
  // Kept apart from refresh(), which starts a measurement itself: connected there, a finished
  // measurement could start the next one without end.
  connect(&model_, &AppModel::storageItemsChanged, this, &LibraryBackupsPane::showStorage);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &LibraryBackupsPane::refresh);
  presentRestoreSheet(*this, model_, context_.showLibrary);
  refresh();
}

// Both calls may finish after the pane is on screen, so it first shows what the model already
// knew. With one backup known and a second made meanwhile, it tells of one until the listing
// arrives and the signals redraw it.
void LibraryBackupsPane::showEvent(QShowEvent* event) {
  FormPane::showEvent(event);
  // Listing the folder's backups grows with the library: read off the main thread.
  model_.readBackupDestination();
  // An original taken away while vesk runs is noticed when someone looks: a look off the main thread.
  model_.lookForOriginals();
}

// The light half of a redraw, run at every step of progress: it reads values the model already
// holds and starts no folder walk or table update.
void LibraryBackupsPane::refreshStatus() {
  const library::Calendar calendar = library::Calendar::current();
  const auto latest = latestSnapshot(model_.backupSnapshots());
  const bool running = model_.backupRunning();
  const bool chosen = model_.backupFolder().has_value();
  // A check of the files counts as running too, so checkingFiles() tells the two apart. During a
  // check the button keeps its usual text but is disabled, as one run must end before another
  // starts.
  primary_->setText(running && !model_.checkingFiles() ? QStringLiteral("Backing Up…")
                    : !chosen ? QStringLiteral("Choose a Backup Folder…")
                              : QStringLiteral("Back Up Now"));
  primary_->setEnabled(!running);
  progress_->setVisible(model_.backupProgress().has_value());
  // Clamped before scaling: 0.25 becomes 250, and a fraction slightly above 1 stays at 1000.
  if (model_.backupProgress()) progress_->setValue(int(std::clamp(*model_.backupProgress(), 0.0, 1.0) * 1000));
  // While something runs, either the bar or the spinner shows: the bar once there is a fraction,
  // the spinner until then.
  spinner_->setVisible(running && !model_.backupProgress());
  // The values fill BackupStatusFacts by position. Several neighbours are optional strings, so two
  // swapped here would still compile and tell the wrong thing; a field added to the struct must
  // keep this order in step.
  const BackupStatus status = backupStatus(
      {model_.lastBackupError(),
       chosen && !model_.backupFolderFound() ? std::optional(window::homeAbbreviated(*model_.backupFolder()))
           : std::nullopt,
       model_.latestSnapshotDamage(),
       model_.backupLeftOutText(), model_.backupStatusMessage(),
       model_.backupStatusWarns(), latest, model_.unfinishedCopiesText(), chosen, running && !model_.checkingFiles()},
      model_.now(), calendar);
  status_->setText(status.text);
  status_->setTone(status.error ? Tone::rust : Tone::secondary);
  check_->setEnabled(!running);
}

std::pair<QString, QString> placeQuestionText(const backup::FolderBackup::PlaceQuestion& question,
                                              const library::Calendar& calendar) {
  const QString count =
      question.count == 1 ? QStringLiteral("a backup") : QStringLiteral("%1 backups").arg(question.count);
  const QString headline = QStringLiteral("This folder holds %1 of %2, which this library was restored from. Has this "
                                          "computer taken its place?")
                               .arg(count, backup::otherLibraryName(question.host));
  QString detail = QStringLiteral("Its newest backup there is of %1.").arg(library::dateTimeText(question.newest, calendar));
  // Both values go into a single arg() call, which replaces in one pass and fills every %2.
  // Chained calls would read a "%2" inside a book's title as a place to fill.
  if (!question.lacking.empty())
    detail += QStringLiteral(" Its backups hold %1, which this library doesn’t have: merge %2 to keep %2 here; the "
                             "backups holding %2 stay whatever you answer.")
                  .arg(backup::quotedList(question.lacking),
                       question.lacking.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
  detail += QStringLiteral("\n\nTook Its Place: its backups are let go as this library’s own, oldest first. Both Are "
                           "in Use: this library never lets them go. You can change this in Settings ▸ Backups.");
  return {headline, detail};
}

// Runs whenever the model's question changes, also when it is cleared, which the empty check ends
// at once. The answer comes later, through the box's finished signal.
void LibraryBackupsPane::askPlaceQuestion() {
  const auto& question = model_.placeQuestion();
  if (!question) return;
  // Closed meanwhile: nothing answered, so the next backup asked for asks again.
  if (!isVisible()) return model_.setPlaceQuestion(std::nullopt);
  const auto [headline, detail] = placeQuestionText(*question, library::Calendar::current());
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // QMessageBox guesses the format by default; plain text keeps a book title or computer name with
  // angle brackets from being drawn as markup.
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::Question);
  box->setText(headline);
  box->setInformativeText(detail);
  auto* took = box->addButton(QStringLiteral("Took Its Place"), QMessageBox::AcceptRole);
  // Letting nothing go is the answer Return gives.
  auto* both = box->addButton(QStringLiteral("Both Are in Use"), QMessageBox::AcceptRole);
  box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(both);
  box->setEscapeButton(QMessageBox::Cancel);
  QPointer<LibraryBackupsPane> self(this);
  // The library's ID is copied because `question` refers into the model and may have changed by
  // the time the box closes. Both answers share a role, so the clicked button is compared; Cancel
  // or Escape falls to the last branch, which drops the question unanswered.
  connect(box, &QMessageBox::finished, this, [self, box, took, both, id = question->libraryID] {
    if (!self) return;
    if (box->clickedButton() == took)
      self->model_.answerPlaceQuestion(id, backup::LibraryIdentity::Answer::tookItsPlace, true);
    else if (box->clickedButton() == both)
      self->model_.answerPlaceQuestion(id, backup::LibraryIdentity::Answer::bothInUse, true);
    else
      self->model_.setPlaceQuestion(std::nullopt);
    self->refresh();
  });
  // Returns at once with the box showing, so the event loop goes on and nothing after this line
  // may count on an answer.
  box->open();
}

// Redraws the whole pane from the model. It may be called at any time after construction and does
// not change a setting, but it does ask for a new storage measurement.
void LibraryBackupsPane::refresh() {
  const library::Calendar calendar = library::Calendar::current();
  const auto latest = latestSnapshot(model_.backupSnapshots());
  const bool chosen = model_.backupFolder().has_value();
  table_->setLatest(latest);
  refreshStatus();

  folder_->setPath(chosen ? window::homeAbbreviated(*model_.backupFolder()) : QStringLiteral("None chosen"));
  folderButton_->setText(chosen ? QStringLiteral("Change…") : QStringLiteral("Choose…"));
  latestRow_->setVisible(latest.has_value());
  keptRow_->setVisible(latest.has_value());
  if (latest) {
    const auto damage = model_.latestSnapshotDamage();
    latest_->setText(latestSnapshotText(*latest, damage, calendar));
    latest_->setTone(damage ? Tone::rust : Tone::secondary);
    kept_->setText(keptText(model_.backupSnapshots(), calendar));
  }
  {
    QHash<QString, QString> titles;
    // Walking all books is worth it only when some backup is kept beyond the count. Should two
    // books share an original, the later one's title replaces the earlier in the hash.
    if (!model_.keptBackups().empty())
      for (const auto& book : model_.snapshot().books) titles.insert(book.currentSource, book.title);
    const QString beyond =
        keptBeyondText(model_.keptBackups(), model_.backupSnapshots(), model_.keepSnapshots(), titles, calendar);
    keptBeyond_->setText(beyond);
    keptBeyond_->setVisible(!beyond.isEmpty());
  }
  auto_->setChecked(model_.autoBackup());
  auto_->setEnabled(chosen);
  {
    const auto past = model_.restoredFrom();
    restoredRow_->setVisible(!past.empty());
    if (!past.empty()) {
      const auto& from = past.back();
      restoredAnswer_->setCurrentIndex(int(from.answer));
      QString name = backup::otherLibraryName(from.host);
      // The name opens the sentence, hence the capital; indexing the first character needs a name
      // that isn't empty.
      name[0] = name[0].toUpper();
      // arg() applies to the second literal alone, as the member call binds tighter than +. A
      // percent sign in the computer's name is therefore left as it is.
      restoredFrom_->setText(
          name +
          QStringLiteral(", whose backup of %1 this library was restored from. Until you say this computer took "
                         "its place, none of its backups is let go.")
              .arg(library::dateTimeText(from.through, calendar)));
    }
  }

  // Draws the figures last measured right away; the new ones reach the bar later through
  // storageItemsChanged.
  showStorage();
  // Walked off the main thread, the figures come in once measured.
  model_.measureStorage();
  // Counts all versions, while the menu stops at twenty: with 25 the button says 25 and the menu
  // has 20 entries.
  versions_->setText(QStringLiteral("Earlier Versions of the Library · %1").arg(model_.earlierVersions().size()));
}

void LibraryBackupsPane::showStorage() {
  // Until first measured the bar stays empty rather than tell a library of no size.
  if (!model_.storageItems().empty()) storage_->setParts(model_.storageItems());
}

void LibraryBackupsPane::fillVersions(QMenu* menu) {
  menu->clear();
  const auto versions = model_.earlierVersions();
  const library::Calendar calendar = library::Calendar::current();
  // The list comes newest first, so stopping at twenty drops the oldest.
  for (std::size_t i = 0; i < versions.size() && i < 20; ++i) {
    const auto& v = versions[i];
    const QString title = library::dateTimeText(v.taken, calendar) + QStringLiteral(" · ") +
                          library::countText(v.books, QStringLiteral("book"), QStringLiteral("books")) +
                          QStringLiteral(" · ") + v.reason;
    QAction* action = menu->addAction(buttonText(title));
    // Copied for the lambda, since `v` refers into a local list that is gone by the time an entry
    // is clicked.
    const QString url = v.url;
    connect(action, &QAction::triggered, this, [this, url] { revealInFiles(model_, url); });
  }
}

QString LibraryBackupsPane::folderText() const { return folder_->path(); }
// isVisibleTo(this) asks whether the row itself is hidden within the pane. isVisible() would also
// be false whenever the pane is not on screen, and the text would then come back empty.
QString LibraryBackupsPane::latestText() const { return latestRow_->isVisibleTo(this) ? latest_->text() : QString(); }
QString LibraryBackupsPane::keptBeyondRowText() const {
  return keptBeyond_->isVisibleTo(this) ? keptBeyond_->text() : QString();
}
QString LibraryBackupsPane::keptRowText() const { return keptRow_->isVisibleTo(this) ? kept_->text() : QString(); }

}  // namespace vesk::settings
