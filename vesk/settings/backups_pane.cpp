/*
 * Builds the Backups settings pane from fixed sample text and keeps its few live parts in step
 * with the app model. The constructor lays out the sections, and the clicks it connects write to
 * the model or change what the model selects. Change signals from the model then lead to
 * refresh(), which reads the backup and auto-backup state back into the widgets. Segment colours
 * take a separate path and are rebuilt when the appearance changes. A second, static pane shows
 * one sentence and uses no model.
 */
#include "vesk/settings/backups_pane.h"

#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/library_protection_table.h"
#include "vesk/settings/library_storage_bar.h"
#include "vesk/settings/restore_sheet.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/palette.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace vesk::settings {

using shell::AppModel;

namespace {

// Each row holds a name, a detail that may be empty, and three cells in the order of the grid's
// last three headers: this computer, latest backup, sync. The times are plain literals repeated
// elsewhere: 13:44 is also in the "Restore tested" row, so change both together.
std::vector<ProtectionRow> sampleRows() {
  using S = ProtectionState;
  return {
      {QStringLiteral("Original book files"), QStringLiteral("16 files · 1.9 GB"),
       {{S::ok, QStringLiteral("All 16 match their fingerprints · checked 08:02")},
        {S::ok, QStringLiteral("Included · restore tested 13:44")},
        {S::ok, QStringLiteral("On 2 computers")}}},
      {QStringLiteral("Collections, places and history"), {},
       {{S::ok, QStringLiteral("Saved together, in one step")},
        {S::warning, QStringLiteral("3 changes since this backup")},
        {S::ok, QStringLiteral("Up to date")}}},
      {QStringLiteral("Saved passages and notes"), QStringLiteral("48 items"),
       {{S::ok, QStringLiteral("Saved")}, {S::ok, QStringLiteral("Included")},
        {S::warning, QStringLiteral("1 note has two versions")}}},
      {QStringLiteral("Firmware recovery files"), QStringLiteral("My vesk’s factory flash · 16 MB"),
       {{S::ok, QStringLiteral("Kept")}, {S::ok, QStringLiteral("Included")}, {S::neutral, QStringLiteral("Never synced")}}},
      {QStringLiteral("Prepared reader copies"), QStringLiteral("410 MB"),
       {{S::ok, QStringLiteral("Kept")}, {S::neutral, QStringLiteral("Not needed: made again from originals")},
        {S::neutral, QStringLiteral("Stay on each computer")}}},
  };
}

std::vector<StorageSegment> sampleSegments() {
  // Colours are looked up on every call, so calling this again after an appearance change picks up
  // the current ones. The array must hold at least four entries.
  const auto colours = storageColours();
  // The shares add up to 0.59, not 1. The sizes add up to about 2.37 GB (1.9 + 0.41 + 0.046 +
  // 0.016), which the caption rounds to 2.4 GB, so a changed size needs its share and the caption
  // changed too.
  return {{QStringLiteral("Originals 1.9 GB"), 0.46, colours[0]},
          {QStringLiteral("Reader copies 410 MB · can be made again"), 0.10, colours[1]},
          {QStringLiteral("History 46 MB"), 0.02, colours[2]},
          {QStringLiteral("Firmware recovery 16 MB"), 0.01, colours[3]}};
}

}  // namespace

// context.model is dereferenced here, so it must not be null, and the model must outlive the pane
// because only a reference is kept. The widget pointers have no initial value until the body
// assigns them.
BackupsPane::BackupsPane(const SettingsContext& context, QWidget* parent)
    : FormPane(640, parent), showLibrary_(context.showLibrary), model_(*context.model) {
  auto* protection = addSection(QStringLiteral("What Is Protected, and Where"),
                                QStringLiteral("A reader’s card holds prepared copies for reading. It is not a backup of your originals."));
  table_ = new ProtectionGrid({QStringLiteral("Your data"), QStringLiteral("On this computer"),
                               QStringLiteral("Latest backup · 13:40"), QStringLiteral("Sync")},
                              sampleRows());
  protection->addRow(table_);
  // Created without a label; refresh() supplies the text and the enabled state.
  primary_ = new QPushButton;
  makeProminent(primary_);
  // Inside a QDialog, an auto-default button can be triggered by Enter, which would start a backup
  // from a key press meant for something else.
  primary_->setAutoDefault(false);
  restore_ = new QPushButton(QStringLiteral("Restore or Merge a Backup…"));
  restore_->setAutoDefault(false);
  spinner_ = busySpinner();
  protection->addRow(buttonRow({primary_, restore_, spinner_}, 10));
  status_ = new ToneLabel({}, Tone::secondary, window::TextStyle::callout);
  protection->addRow(status_);
  // Always asks for a complete backup. The handler leaves the widgets alone, since the running
  // state reaches them through refresh().
  connect(primary_, &QPushButton::clicked, this, [this] { model_.backUp(AppModel::BackupScope::complete); });
  connect(restore_, &QPushButton::clicked, this, [this] { model_.setRestoreStep(AppModel::RestoreStep::choose); });

  // Makes a button with no click handler and records it in inert_, so inertButtons() lists them in
  // creation order, starting with "Change…". Passing false for small gives a full-size button.
  const auto inert = [this](const QString& text, bool small = true) {
    QPushButton* button = small ? smallButton(text) : new QPushButton(text);
    button->setAutoDefault(false);
    inert_ << button;
    return button;
  };
  auto* folders = addSection(QStringLiteral("Folder Backups"));
  auto* folderValue = new QWidget;
  auto* folderLine = new QHBoxLayout(folderValue);
  folderLine->setContentsMargins(0, 0, 0, 0);
  auto* folder = new PathLabel(QStringLiteral("Documents ▸ vesk backups"));
  folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  folder->setMinimumWidth(220);
  folderLine->addWidget(folder, 1);
  folderLine->addWidget(inert(QStringLiteral("Change…")));
  folders->addRow(labelledRow(QStringLiteral("Folder"), folderValue));
  folders->addRow(labelledRow(QStringLiteral("Latest snapshot"), QStringLiteral("Today 13:40 · every file re-read and matched")));
  folders->addRow(labelledRow(QStringLiteral("Restore tested"), QStringLiteral("Today 13:44 · opened in an empty test library")));
  folders->addRow(labelledRow(QStringLiteral("Kept"), QStringLiteral("12 snapshots, the oldest 14 Aug")));
  auto_ = new ToggleSwitch;
  folders->addRow(switchRow(QStringLiteral("Back up every 2 hours"), auto_,
                            QStringLiteral("Put the folder somewhere your computer already backs up, like an external or network drive.")));
  // The click goes to the model, and refresh() sets the switch from the model's value, so the
  // model decides what is shown.
  connect(auto_, &ToggleSwitch::clicked, this, [this](bool on) { model_.setAutoBackup(on); });
  folders->addRow(buttonRow({inert(QStringLiteral("Test a Restore…"), false)}));

  auto* file = addSection(QStringLiteral("Backup File"));
  file->addRow(backupScopeChoice(model_, QStringLiteral("Everything, including history and firmware recovery files.")));
  file->addRow(buttonRow({inert(QStringLiteral("Export Backup File…"), false)}));

  auto* storage = addSection(QStringLiteral("Storage on This Computer"));
  storage_ = new StorageBarView;
  storage_->setSegments(sampleSegments(), QStringLiteral("2.4 GB used on this computer, with 180 GB free."));
  storage->addRow(storage_);
  trash_ = linkButton(QStringLiteral("Open Trash"));
  auto* tools = new QWidget;
  auto* toolLine = new QHBoxLayout(tools);
  toolLine->setContentsMargins(0, 0, 0, 0);
  toolLine->addWidget(inert(QStringLiteral("Check Every File Now")));
  toolLine->addWidget(inert(QStringLiteral("Earlier Versions of the Library · 4")));
  toolLine->addStretch(1);
  toolLine->addWidget(trash_);
  storage->addRow(tools);
  connect(trash_, &QPushButton::clicked, this, [this] {
    // The sidebar selection is set first, so the library is already on the trash when it is shown.
    // showLibrary_ may be empty, and calling an empty std::function would throw.
    model_.setSidebar(library::SidebarItem::trash());
    if (showLibrary_) showLibrary_();
  });
  finish();

  // The loop works because the three signals share one member-pointer type; a signal with a
  // different signature needs its own connect.
  for (auto signal : {&AppModel::backupRunningChanged, &AppModel::backupDoneChanged, &AppModel::autoBackupChanged})
    connect(&model_, signal, this, &BackupsPane::refresh);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] {
    // Segments carry their colours by value, so they must be handed over again. Reusing line()
    // keeps the current caption without repeating its text.
    storage_->setSegments(sampleSegments(), storage_->line());
  });
  presentRestoreSheet(*this, model_, showLibrary_);
  // Must come after every widget that refresh() touches has been created. It also fills in the
  // first state, as no signal has to fire before the pane is shown.
  refresh();
}

void BackupsPane::refresh() {
  const bool running = model_.backupRunning();
  primary_->setText(running ? QStringLiteral("Backing Up…") : QStringLiteral("Back Up Now"));
  primary_->setEnabled(!running);
  spinner_->setVisible(running);
  // Running is tested before done, so a second backup shows the copying text even if backupDone()
  // is still true from the first. The last text applies when neither holds.
  status_->setText(running ? QStringLiteral("Copying 3 changed records and checking them…")
                   : model_.backupDone()
                       ? QStringLiteral("Snapshot saved and every file re-read. Everything is in your latest backup.")
                       : QStringLiteral("Latest snapshot today 13:40."));
  auto_->setChecked(model_.autoBackup());
}

NoLibraryPane::NoLibraryPane(QWidget* parent) : FormPane(470, parent) {
  auto* section = addSection(QStringLiteral("Backups"));
  auto* text = new ToneLabel(sentence(), Tone::secondary);
  text->setWordWrap(true);
  section->addRow(text);
  finish();
}

}  // namespace vesk::settings
