/*
 * Builds the table that says how well each kind of library data is kept on this computer and in
 * the latest backup. Data moves one way: protectionFacts reads the model into plain values,
 * protectionRows turns those into worded cells with a state, and ProtectionGrid lays the cells out
 * as widgets. LibraryProtectionTable holds the latest backup and reruns that path when the model
 * signals a change or setLatest brings another backup. It swaps in a new grid when headers or rows
 * differ from those on show, so grids are replaced and not edited.
 */
#include "vesk/settings/library_protection_table.h"

#include "vesk/library/display_texts.h"
#include "vesk/settings/settings_form.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/library_check.h"
#include "vesk/window/appearance.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/status_glyph.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <set>

namespace vesk::settings {

using library::byteCountText;
using window::PaletteColor;

ProtectionFacts protectionFacts(const shell::AppModel& model, const std::optional<backup::FolderBackup::Snapshot>& latest) {
  ProtectionFacts facts;
  // Having no folder chosen isn't the same as a folder gone: this is true only when one is chosen
  // and not found. As the backup elsewhere is looked at only with no folder chosen, folderGone and
  // backedUpElsewhere are never both set.
  facts.folderGone = model.backupFolder() && !model.backupFolderFound();
  if (!facts.folderGone) facts.latest = latest;
  if (!model.backupFolder() && model.newestBackupElsewhere()) facts.backedUpElsewhere = model.newestBackupElsewhere()->folderName;
  const auto& originals = model.snapshot().originals;
  // Only what is known to be here counts as a file here; a gone one is told as missing.
  for (const library::Book& book : model.libraryBooks()) {
    // Books are matched to their originals by fingerprint. A book with no original on record still
    // counts as a file but adds no bytes; one whose original is marked missing or listed as absent
    // adds neither.
    const auto found = originals.find(book.sourceSHA256);
    if (found != originals.end() && (found->missingAt || model.absentOriginals().contains(found->sha256))) continue;
    ++facts.files;
    if (found != originals.end()) facts.originalBytes = shell::saturatingAdd(facts.originalBytes, found->size);
  }
  // A check's time is told only once every original has been read whole since it, by a check or
  // by the restore that mended it: never for a file that check didn't read whole.
  bool everyOneRead = true;
  // Keeps the earliest check time, so the text promises no more than the least recently checked
  // original allows. With originals checked on Monday and Wednesday, Monday is kept; if a third
  // was never read whole, the time is dropped after the loop.
  for (const OriginalRecord& original : originals) {
    everyOneRead = everyOneRead && original.verifiedAt.has_value();
    if (original.verifiedAt && (!facts.oldestCheck || *original.verifiedAt < *facts.oldestCheck))
      facts.oldestCheck = original.verifiedAt;
    // Missing is tested before damaged, so an original that is both counts once, as missing, and
    // the two counts can be added together.
    if (original.missingAt || model.absentOriginals().contains(original.sha256)) {
      ++facts.missing;
    } else if (original.damagedAt) {
      ++facts.damaged;
    }
  }
  if (!everyOneRead) facts.oldestCheck.reset();
  if (facts.damaged > 0) facts.damagedTitles = shell::titlesOfOriginals(model.snapshot(), shell::damagedOriginals(model.snapshot()));
  if (latest) facts.changes = model.changesSinceBackup(latest->created);
  if (latest) facts.latestDamage = model.latestSnapshotDamage();
  // Without a complete backup to compare with, where they are is what the look at the backups
  // found, those on a drive away too; with no folder ever chosen, no backup holds them.
  if (!latest && model.originalsHeldNow()) facts.held = *model.originalsHeldNow();
  else if (!latest && !model.backupFolder()) {
    // Nothing has to be looked up here: every original in trouble is listed as lost. If a folder
    // is chosen but the look at the backups has no result yet, neither branch runs and held stays
    // empty, which later means no remedy is worded.
    facts.held = shell::OriginalsHeld{};
    facts.held->lost = shell::troubledOriginals(model.snapshot(), model.absentOriginals());
  }
  // The comparison is used only if it was made against this very backup, matched by url. A result
  // for another backup is ignored, leaving sinceBackup empty, and the row then says the comparing
  // is still going on.
  if (const auto& since = model.originalsSinceBackup(); latest && since && since->backup == latest->url) {
    facts.sinceBackup = since->books;
    facts.held = since->held;
  }
  facts.flashBackups = qint64(model.firmwareBackups().size());
  // If no item has this label, the byte count stays empty and the row shows an ellipsis instead of
  // a size.
  for (const auto& [label, bytes] : model.storageItems())
    if (label == QStringLiteral("Reader copies")) {
      facts.readerCopyBytes = bytes;
      break;
    }
  facts.savedItems = qint64(model.activeSavedItems().size());
  return facts;
}

// Gives the backup's time of day in the calendar's zone, without its date; with no backup the
// column has a plain heading.
QString protectionBackupHeader(const std::optional<backup::FolderBackup::Snapshot>& latest,
                               const library::Calendar& calendar) {
  if (!latest) return QStringLiteral("Backups");
  return QStringLiteral("Latest backup · ") +
         library::timeText(latest->created.toTimeZone(calendar.zone).time(), calendar.locale);
}

namespace {

// Where the originals of `held` that are away are: a drive not connected, or the folder by name.
QString awayText(const shell::OriginalsHeld& held) {
  // A set names each folder once, in sorted order, however many originals it holds. One entry that
  // can't be reached is enough for the drive wording to replace all folder names. Callers check
  // that `away` isn't empty, since an empty list would give a bare "in ".
  std::set<QString> folders;
  bool unplugged = false;
  for (const shell::HeldAway& away : held.away) {
    folders.insert(away.folderName);
    unplugged = unplugged || !away.reachable;
  }
  if (unplugged) return QStringLiteral("on a drive that isn’t connected");
  QStringList named;
  for (const QString& folder : folders) named << u'“' + folder + u'”';
  return QStringLiteral("in ") + named.join(QStringLiteral(", "));
}

}  // namespace

// Works from its arguments alone, so equal facts, time and calendar settings give equal rows,
// which refresh relies on to tell whether anything changed. In each row the first cell is about
// this computer and the second about the backup, matching the header order.
std::vector<ProtectionRow> protectionRows(const ProtectionFacts& f, const QDateTime& now,
                                          const library::Calendar& calendar) {
  using S = ProtectionState;
  // Backups on a drive that is gone are neither there nor lost: the folder is what is told.
  // A backup made elsewhere with no folder chosen is no backup folder's, but it is a backup.
  const ProtectionCell notYet =
      f.folderGone           ? ProtectionCell{S::warning, QStringLiteral("Backup folder can’t be found")}
      : f.backedUpElsewhere ? ProtectionCell{S::neutral, QStringLiteral("No folder chosen; latest backup in “") +
                                                              *f.backedUpElsewhere + QStringLiteral("”")}
                            : ProtectionCell{S::warning, QStringLiteral("Not backed up yet")};
  const ProtectionCell included{S::ok, QStringLiteral("Included")};
  const auto n = [](qint64 v) { return QString::number(v); };

  ProtectionCell originalsHere;
  if (f.missing == 0 && f.damaged == 0) {
    originalsHere = {S::ok, QStringLiteral("All match their fingerprints")};
    // The check time is left off when some original was never read whole, or when there are no
    // originals at all.
    if (f.oldestCheck)
      originalsHere.text += QStringLiteral(" · checked ") + library::relativeDayText(*f.oldestCheck, now, calendar);
  } else {
    // Damaged originals keep their rows: the check leaves them for a restore to mend. A restore
    // is offered only for what a backup holds.
    QStringList found;
    // With two missing and one damaged, and no titles known, this gives "2 missing and 1 doesn’t
    // match its fingerprint".
    if (f.missing > 0) found << n(f.missing) + QStringLiteral(" missing");
    if (f.damaged > 0)
      found << n(f.damaged) +
                   (f.damaged == 1 ? QStringLiteral(" doesn’t match its fingerprint") : QStringLiteral(" don’t match their fingerprints")) +
                   (f.damagedTitles.empty() ? QString() : QStringLiteral(" (") + library::quotedTitles(f.damagedTitles) + u')');
    QString text = found.join(QStringLiteral(" and "));
    // The remedy depends on which backups hold the troubled originals, so it is added only once
    // that is known.
    if (f.held) text += QStringLiteral(": ") + shell::originalsRemedy(*f.held);
    originalsHere = {S::warning, text};
  }

  // A backup a check found damaged can't be restored from: nothing in it counts as included.
  const std::optional<ProtectionCell> untrusted =
      f.latest && f.latestDamage
          ? std::optional(ProtectionCell{S::warning, QStringLiteral("Can’t be trusted: ") +
                                                         shell::snapshotFindingText(*f.latestDamage)})
          : std::nullopt;
  // The order of the cases matters: with no usable backup the change count means nothing, and a
  // damaged backup must not read as included even when nothing has changed since.
  ProtectionCell historyBackup =
      !f.latest        ? notYet
      : untrusted      ? *untrusted
      : f.changes == 0 ? included
                       : ProtectionCell{S::warning, library::countText(f.changes, QStringLiteral("change"), QStringLiteral("changes")) +
                                                        QStringLiteral(" since this backup")};
  // Included only once every original here is known to be in the backup.
  ProtectionCell originalsBackup = notYet;
  // Damage outranks any comparison: what a backup lacks is beside the point once it can't be
  // restored from.
  if (untrusted) {
    originalsBackup = *untrusted;
  } else if (f.latest) {
    // Collects each reason an original isn't in this backup. Two books added since and one lost
    // original give "2 added since this backup; 1 lost: in no backup". An unknown sinceBackup adds
    // nothing here; the test for `compared` deals with it.
    QStringList lacking;
    if (f.sinceBackup.value_or(0) > 0) lacking << n(*f.sinceBackup) + QStringLiteral(" added since this backup");
    if (f.held && f.held->onlyEarlier() > 0) lacking << n(f.held->onlyEarlier()) + QStringLiteral(" left out: in an earlier backup");
    if (f.held && !f.held->unfinished.isEmpty())
      lacking << n(f.held->unfinished.size()) + QStringLiteral(" left out: in an unfinished backup");
    if (f.held && !f.held->away.isEmpty()) lacking << n(f.held->away.size()) + QStringLiteral(" left out: ") + awayText(*f.held);
    if (f.held && !f.held->lost.isEmpty()) lacking << n(f.held->lost.size()) + QStringLiteral(" lost: in no backup");
    // An empty list of gaps proves nothing until the comparison is in. If any original is missing
    // or damaged, where those are held must be known too; with sinceBackup 0, one missing and held
    // empty, the cell still says it is comparing.
    const bool compared = f.sinceBackup && (f.held || f.missing + f.damaged == 0);
    originalsBackup = !lacking.isEmpty() ? ProtectionCell{S::warning, lacking.join(QStringLiteral("; "))}
                      : compared         ? included
                                         : ProtectionCell{S::neutral, QStringLiteral("Comparing with this backup…")};
  } else if (f.held && !f.folderGone && (!f.held->lost.isEmpty() || !f.held->unfinished.isEmpty() || !f.held->away.isEmpty())) {
    // Reached with no latest backup but with some originals traced to an unfinished backup, to a
    // place away, or to none. This text replaces notYet, even its neutral form that names a backup
    // elsewhere. Two unfinished and one lost give "Not backed up yet; 2 in an unfinished backup; 1
    // lost: in no backup".
    QStringList where;
    if (!f.held->unfinished.isEmpty()) where << n(f.held->unfinished.size()) + QStringLiteral(" in an unfinished backup");
    if (!f.held->away.isEmpty()) where << n(f.held->away.size()) + QStringLiteral(" ") + awayText(*f.held);
    if (!f.held->lost.isEmpty()) where << n(f.held->lost.size()) + QStringLiteral(" lost: in no backup");
    originalsBackup = {S::warning, QStringLiteral("Not backed up yet; ") + where.join(QStringLiteral("; "))};
  }
  const QString flashDetail =
      f.flashBackups == 0 ? QStringLiteral("None yet")
                          : n(f.flashBackups) + QStringLiteral(" flash ") +
                                (f.flashBackups == 1 ? QStringLiteral("backup") : QStringLiteral("backups"));
  // False also when there is no latest backup. The firmware row then says in which backups such
  // files are kept, unless the folder is gone, which is told first.
  const bool completeBackup = f.latest && f.latest->scope == backup::FolderBackup::Scope::complete;

  return {
      {QStringLiteral("Original book files"), library::countText(f.files, QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(" · ") +
                                                  byteCountText(f.originalBytes),
       {originalsHere, originalsBackup}},
      {QStringLiteral("Collections, places and history"), {},
       {{S::ok, QStringLiteral("Saved together, in one step")}, historyBackup}},
      {QStringLiteral("Saved passages and notes"), library::countText(f.savedItems, QStringLiteral("item"), QStringLiteral("items")),
       {{S::ok, QStringLiteral("Saved")}, !f.latest ? notYet : untrusted ? *untrusted : included}},
      {QStringLiteral("Firmware recovery files"), flashDetail,
       {{S::ok, QStringLiteral("Kept")},
        f.folderGone && !f.latest ? notYet
        : !completeBackup         ? ProtectionCell{S::neutral, QStringLiteral("In complete backups")}
        : untrusted               ? *untrusted
                                  : included}},
      {QStringLiteral("Prepared reader copies"), f.readerCopyBytes ? byteCountText(*f.readerCopyBytes) : QStringLiteral("…"),
       {{S::ok, QStringLiteral("Kept")}, {S::neutral, QStringLiteral("Not needed: made again from originals")}}},
  };
}

namespace {

// The mark of a status cell, one text line high.
class CellMark final : public QWidget {
 public:
  CellMark(ProtectionState state, QWidget* parent) : QWidget(parent), state_(state) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are read while painting, so a repaint is all a change of appearance needs. Passing
    // `this` as context ends the connection when the mark is destroyed.
    connect(&window::Appearance::current(), &window::Appearance::changed, this, qOverload<>(&QWidget::update));
  }
  // The height comes from the font inherited from the cell view, the same callout style as the
  // text beside it, so the mark sits level with the first line when the text wraps.
  QSize sizeHint() const override { return {12, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const double line = fontMetrics().height();
    // Each mark is centred in a box 12 wide and one line high. The warning glyph is 9 across, so
    // it starts at 1.5; with a line height of 16 its top is at 3.5, while the 12-high icons start
    // at 2.
    switch (state_) {
      case ProtectionState::ok:
        window::icons::paint(p, QRectF(0, (line - 12) / 2, 12, 12), QStringLiteral("checkmark"),
                             window::paletteColor(PaletteColor::green));
        break;
      case ProtectionState::warning:
        window::paintStatusGlyph(p, QRectF(1.5, (line - 9) / 2, 9, 9), library::CopyStatus::attention, std::nullopt,
                                 window::Appearance::current().kind());
        break;
      case ProtectionState::neutral: {
        QColor c = window::paletteColor(PaletteColor::ink);
        c.setAlphaF(0.35);
        window::icons::paint(p, QRectF(0, (line - 12) / 2, 12, 12), QStringLiteral("minus"), c);
        break;
      }
    }
  }

 private:
  ProtectionState state_;
};

// Makes a label with no parent; the layout it is added to gives it one. Callers must add it to a
// layout that is set on a widget, or nothing would own it.
ToneLabel* wrapping(const QString& text, Tone tone, window::TextStyle style, QFont::Weight weight = QFont::Normal) {
  auto* label = new ToneLabel(text, tone, style);
  label->setFont(window::textFont(style, weight));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

}  // namespace

// Shows one cell as a mark and its wrapped text, the state choosing both the mark and the text's
// tone. The font is set on the view before the mark is made because the mark measures its height
// from it.
ProtectionCellView::ProtectionCellView(const ProtectionCell& cell, QWidget* parent) : QWidget(parent), cell_(cell) {
  setFont(window::textFont(window::TextStyle::callout));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(5);
  line->addWidget(new CellMark(cell.state, this), 0, Qt::AlignTop);
  const Tone tone = cell.state == ProtectionState::ok        ? Tone::primary
                    : cell.state == ProtectionState::warning ? Tone::rust
                                                             : Tone::secondary;
  line->addWidget(wrapping(cell.text, tone, window::TextStyle::callout), 1);
  setAccessibleName(cell.text);
}

// Row 0 holds the headers, row 1 the divider, and data starts at row 2. Column 0 is the row's
// title, so cell c goes in column c + 1 and there must be one more header than cells in a row.
// Headers and rows are kept so that refresh can compare them with new ones.
ProtectionGrid::ProtectionGrid(const QStringList& headers, const std::vector<ProtectionRow>& rows, QWidget* parent)
    : QWidget(parent), headers_(headers), rows_(rows) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(10);
  for (int c = 0; c < headers.size(); ++c) {
    grid->addWidget(wrapping(headers[c], Tone::secondary, window::TextStyle::caption, QFont::DemiBold), 0, c);
    // With three headers the columns share the width 5:6:6, a little less for the titles than for
    // the status texts.
    grid->setColumnStretch(c, c == 0 ? 5 : 6);
  }
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  // The style sheet holds a fixed colour, so it has to be written again when the appearance
  // changes, and once now because the signal tells only of later changes. The divider is the
  // connection's context, so the lambda can't run with a dangling pointer after this grid has been
  // replaced.
  const auto colour = [divider] {
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(window::paletteColor(PaletteColor::line).name()));
  };
  colour();
  connect(&window::Appearance::current(), &window::Appearance::changed, divider, colour);
  grid->addWidget(divider, 1, 0, 1, int(headers.size()));
  int r = 2;
  for (const ProtectionRow& row : rows) {
    auto* item = new QWidget;
    auto* stack = new QVBoxLayout(item);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(wrapping(row.title, Tone::primary, window::TextStyle::callout, QFont::Medium));
    // A row without a detail, such as the one for collections, gets no second label, which would
    // otherwise take up an empty line.
    if (!row.detail.isEmpty()) stack->addWidget(wrapping(row.detail, Tone::secondary, window::TextStyle::caption));
    item->setAccessibleName(row.title);
    grid->addWidget(item, r, 0, Qt::AlignTop);
    for (std::size_t c = 0; c < row.cells.size(); ++c)
      grid->addWidget(new ProtectionCellView(row.cells[c]), r, int(c) + 1, Qt::AlignTop);
    ++r;
  }
}

// The layout has to exist before refresh, which puts the grid into it. The signals all lead to the
// same full rebuild of the facts, so their order doesn't matter, and several in a row cost no new
// widgets if the rows come out the same.
LibraryProtectionTable::LibraryProtectionTable(shell::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  refresh();
  connect(&model, &shell::AppModel::snapshotChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::savedItemsChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::absentOriginalsChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::backupLeftOutChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::originalsSinceBackupChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::originalsHeldNowChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::snapshotCheckChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::backupFolderFoundChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::newestBackupElsewhereChanged, this, &LibraryProtectionTable::refresh);
  connect(&model, &shell::AppModel::storageItemsChanged, this, &LibraryProtectionTable::refresh);
}

void LibraryProtectionTable::setLatest(const std::optional<backup::FolderBackup::Snapshot>& latest) {
  // The same backup again needs no work, but without a grid the first call must go through even if
  // both values are empty.
  if (latest_ == latest && grid_) return;
  latest_ = latest;
  refresh();
}

void LibraryProtectionTable::refresh() {
  const library::Calendar calendar = library::Calendar::current();
  const QStringList headers = {QStringLiteral("Your data"), QStringLiteral("On this computer"),
                               protectionBackupHeader(latest_, calendar)};
  const auto rows = protectionRows(protectionFacts(model_, latest_), model_.now(), calendar);
  // Keeps the widgets on show when nothing visible would change, since the signals may tell of
  // things that leave every cell's text and state as they were.
  if (grid_ && grid_->headers() == headers && grid_->rows() == rows) return;
  auto* replacement = new ProtectionGrid(headers, rows, this);
  if (grid_) {
    delete layout()->replaceWidget(grid_, replacement);  // the item that held grid_ is ours to free
    // The old grid is destroyed once control is back in the event loop, not in the middle of
    // whatever signal led here.
    grid_->deleteLater();
  } else {
    layout()->addWidget(replacement);
  }
  grid_ = replacement;
  // A child made while its parent is already on screen starts hidden and has to be shown; before
  // that, it appears together with the parent.
  if (isVisible()) grid_->show();
}

}  // namespace vesk::settings
