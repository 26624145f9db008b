/*
 * Shows the state of the backup as clickable lines at the foot of a window. The model's values are
 * gathered into plain facts, a text function turns those into lines, and the widget rebuilds its
 * rows when the lines differ from the ones it holds. The widget doesn't watch the model itself: a
 * caller joins the two by having followStatusLines run an update that passes statusLines to
 * setLines. A click on a line comes out as the widget's openSettings signal.
 */
#include "vesk/window/sidebar_status.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/status_glyph.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::window {

namespace {

// One padded line; the whole rectangle takes the click.
class StatusLineButton final : public QWidget {
 public:
  // The shape decides the layout once, here; a line is replaced rather than changed, so nothing in
  // it is updated later except the detail's colour.
  StatusLineButton(const StatusLine& line, SidebarStatus::Shape shape, SidebarStatus* owner) : QWidget(owner) {
    const bool row = shape == SidebarStatus::Shape::row;
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(line.title + QStringLiteral(", ") + line.detail);
    setAccessibleDescription(QStringLiteral("Opens Settings"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(6, 4, 6, 4);
    box->setSpacing(8);
    auto* title = plainLabel(line.title, this);
    title->setFont(textFont(TextStyle::callout));
    // In a row the detail shares the title's baseline, so it shares its size.
    auto* detail = plainLabel(line.detail, this);
    detail->setFont(textFont(row ? TextStyle::callout : TextStyle::caption));
    // Setting a colour in the palette fixes it, so the same step runs again on each appearance
    // change. The label is the connection's context, which ends the connection when the label is
    // deleted.
    auto tint = [detail] {
      QPalette pal = detail->palette();
      pal.setColor(QPalette::WindowText, secondaryColor());
      detail->setPalette(pal);
    };
    tint();
    connect(&Appearance::current(), &Appearance::changed, detail, tint);
    // The glyph's bottom sits a point below the title's baseline.
    const QFontMetrics fm(title->font());
    // The glyph is placed by hand in a box as tall as the title's ascent plus one. With an ascent
    // of 12 the box is 13 high and the 7 point glyph starts at 6, ending at 13, one below the
    // baseline.
    auto* glyphBox = new QWidget(this);
    glyphBox->setFixedSize(7, fm.ascent() + 1);
    auto* glyph = new StatusGlyph(line.status, 7, std::nullopt, glyphBox);
    glyph->setGeometry(0, fm.ascent() + 1 - 7, 7, 7);
    // A row is one text line: its texts keep their words on it.
    title->setWordWrap(!row);
    detail->setWordWrap(!row);
    // The two layouts are different pointer types, so one branch is cast to their common base for
    // the conditional to compile.
    QBoxLayout* texts = row ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    texts->setSpacing(row ? 8 : 0);
    texts->addWidget(title);
    texts->addWidget(detail);
    if (row) texts->addStretch(1);
    box->addWidget(glyphBox, 0, Qt::AlignTop);
    box->addLayout(texts, 1);
    owner_ = owner;
  }

 protected:
  // Acts on release, and just inside the widget, so a press can be called off by dragging away
  // before letting go.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit owner_->openSettings();
  }

 private:
  SidebarStatus* owner_ = nullptr;
};

}  // namespace

// A prototype environment takes its lines from three model values; otherwise, also while there is
// no environment, one backup line is made from the facts.
std::vector<StatusLine> statusLines(const shell::AppModel& model) {
  const auto& env = model.environment();
  if (env && env->mode() == shell::AppEnvironment::Mode::prototype)
    return prototypeStatusLines(model.backupDone(), model.syncPaused(), model.lastSync());
  // The newest complete backup's count of books it lacks; another's is on its way out.
  const auto& snapshots = model.backupSnapshots();
  // Takes the first complete entry, which is the newest as long as the model lists snapshots
  // newest first.
  const auto complete = std::find_if(snapshots.begin(), snapshots.end(), [](const auto& s) { return s.complete; });
  const auto& since = model.originalsSinceBackup();
  BackupFacts facts;
  facts.running = model.backupRunning();
  facts.lastError = model.lastBackupError();
  facts.folder = model.backupFolder();
  for (const auto& s : snapshots) facts.snapshots.push_back({s.created, s.complete});
  facts.booksLeftOut = model.booksLeftOut();
  facts.checking = model.checkingFiles();
  facts.latestDamaged = model.latestSnapshotDamage().has_value();
  // A count not yet known is passed on as 0, which reads the same as none lost.
  facts.lost = model.originalsInNoBackup().value_or(0);
  facts.onlyUnfinished = model.originalsOnlyUnfinished();
  facts.folderFound = model.backupFolderFound();
  // The count belongs to one particular backup. If it was taken against another than the newest
  // complete one, or there is no complete one, 0 is used instead of a figure that doesn't fit.
  facts.sinceBackup = since && complete != snapshots.end() && since->backup == complete->url ? since->books : 0;
  facts.scheduled = model.autoBackup();
  if (const auto& earlier = model.newestBackupElsewhere()) facts.earlier = BackupFacts::Earlier{earlier->folderName, earlier->created};
  return {backupStatusLine(facts, model.now())};
}

// A model value newly read by statusLines needs its change signal in this list, or the lines go
// stale. The signals share one loop variable, so they must have the same signature.
void followStatusLines(shell::AppModel& model, QObject* context, const std::function<void()>& update) {
  using M = shell::AppModel;
  for (auto signal : {&M::backupRunningChanged, &M::lastBackupErrorChanged, &M::backupLeftOutChanged,
                      &M::checkingFilesChanged, &M::backupFolderChanged, &M::backupSnapshotsChanged,
                      &M::backupDoneChanged, &M::syncPausedChanged, &M::lastSyncChanged, &M::environmentChanged,
                      &M::snapshotCheckChanged, &M::originalsSinceBackupChanged, &M::absentOriginalsChanged,
                      &M::backupFolderFoundChanged, &M::autoBackupChanged, &M::originalsHeldNowChanged,
                      &M::newestBackupElsewhereChanged})
    QObject::connect(&model, signal, context, update);
}

SidebarStatus::SidebarStatus(QWidget* parent, Shape shape) : QWidget(parent), shape_(shape) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, shape == Shape::row ? 2 : 10);
  layout->setSpacing(2);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  layout->addWidget(divider);
  layout->addSpacing(shape == Shape::row ? 2 : 4);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(2);
  layout->addLayout(rows_);
}

// Equal lines return early, so frequent model signals don't destroy and recreate the row widgets.
void SidebarStatus::setLines(const std::vector<StatusLine>& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  // Deleting a layout item leaves its widget alive, so the widget is deleted first, while the item
  // can still name it. Pointers from lineWidget don't outlast this.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const StatusLine& line : lines_) rows_->addWidget(new StatusLineButton(line, shape_, this));
}

// Null for an index out of range, since itemAt gives null there.
QWidget* SidebarStatus::lineWidget(int index) const {
  QLayoutItem* item = rows_->itemAt(index);
  return item ? item->widget() : nullptr;
}

}  // namespace vesk::window
