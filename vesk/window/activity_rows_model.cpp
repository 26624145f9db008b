/*
 * Turns the application model's running and finished work into one flat list of rows. The rows
 * model keeps its own copies of four lists: syncing readers, jobs, earlier entries and exports. A
 * signal makes it read again either all of them or just the part that moved, and each of these
 * paths ends in publish(), which builds the full list anew with activityRows() and hands it to
 * setRows(). Keys tie a row to its work from one build to the next, so they must stay stable and
 * distinct. Cancel goes the other way, from a row back to the application model.
 */
#include "vesk/window/activity_rows_model.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/activity_texts.h"

namespace vesk::window {

using shell::AppModel;
using Kind = ActivityRow::Kind;

// Depends on its arguments alone, so it can be tested without a model. Within "Now" the order is
// syncs, jobs, exports, and each group keeps the order it came in.
std::vector<ActivityRow> activityRows(const std::vector<SyncingReader>& syncing,
                                      const std::vector<library::ActivityJob>& jobs,
                                      const std::vector<library::ActivityEntry>& earlier,
                                      const std::vector<library::ActivityJob>& exports) {
  std::vector<ActivityRow> rows;
  // The 5 covers the note, two headers and at most two placeholders.
  rows.reserve(syncing.size() + jobs.size() + exports.size() + earlier.size() + 5);
  // For rows that aren't work: detail stays empty and cancel stays none.
  const auto plain = [&rows](Kind kind, const QString& key, const QString& text) {
    ActivityRow row;
    row.kind = kind;
    row.key = key;
    row.text = text;
    rows.push_back(std::move(row));
  };
  // An export is no job that resumes: with one under way, the note says which do.
  plain(Kind::note, QStringLiteral("note"),
        exports.empty()
            ? QStringLiteral("Work continues while you browse. Jobs survive quitting vesk and resume when it opens.")
            : QStringLiteral("Work continues while you browse. Preparations survive quitting vesk and resume when it "
                             "opens; an export stops when vesk quits."));
  plain(Kind::header, QStringLiteral("now"), QStringLiteral("Now"));
  for (const SyncingReader& s : syncing) {
    ActivityRow row;
    row.kind = Kind::running;
    // The prefix keeps keys apart when a reader, a job and an export happen to share an id.
    row.key = QStringLiteral("sync ") + s.reader.id;
    row.text = syncingTitle(s.reader.name);
    row.detail = syncStepLabel(s.stage);
    // Dividing by 5.0 keeps the fraction: stage 3 gives 0.6, where integer division would give 0.
    row.progress = s.stage / 5.0;
    row.cancel = ActivityRow::Cancel::sync;
    row.target = s.reader.id;
    rows.push_back(std::move(row));
  }
  // A preparation and an export are shown alike; each is stopped its own way.
  const auto running = [&](const library::ActivityJob& job, const QString& key, ActivityRow::Cancel cancel) {
    ActivityRow row;
    row.kind = Kind::running;
    row.key = key + job.id;
    row.text = job.title;
    row.runs = job.titleText();
    row.detail = jobDetailText(job);
    row.progress = job.progress;
    row.cancel = cancel;
    row.target = job.id;
    rows.push_back(std::move(row));
  };
  for (const library::ActivityJob& job : jobs) running(job, QStringLiteral("job "), ActivityRow::Cancel::job);
  for (const library::ActivityJob& job : exports) running(job, QStringLiteral("export "), ActivityRow::Cancel::exporting);
  // One piece of work of any sort is enough to leave the placeholder out.
  if (syncing.empty() && jobs.empty() && exports.empty()) plain(Kind::placeholder, QStringLiteral("idle"), QStringLiteral("Nothing running."));
  plain(Kind::header, QStringLiteral("earlier"), QStringLiteral("Earlier"));
  if (earlier.empty()) plain(Kind::placeholder, QStringLiteral("none"), QStringLiteral("Nothing yet."));
  for (const library::ActivityEntry& entry : earlier) {
    ActivityRow row;
    row.kind = Kind::earlier;
    // Keyed by id and not by title, as the same book can be prepared more than once.
    row.key = QStringLiteral("entry ") + entry.id.toString(QUuid::WithoutBraces);
    row.text = entry.title;
    row.detail = entry.detail;
    row.status = entry.status;
    rows.push_back(std::move(row));
  }
  return rows;
}

ActivityRowsModel::ActivityRowsModel(AppModel& model, QObject* parent) : KeyedRowsModel(parent), model_(model) {
  // The braced list compiles only while these signals share one signature; one with other
  // parameters needs its own connect.
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::readersChanged, &AppModel::simPhaseChanged,
                      &AppModel::stageChanged, &AppModel::hubChanged, &AppModel::earlierActivityChanged,
                      &AppModel::booksChanged, &AppModel::monitoringChanged, &AppModel::preparationWaitingChanged,
                      &AppModel::preparationCatalogHeldChanged, &AppModel::exportsEndedChanged})
    connect(&model_, signal, this, &ActivityRowsModel::refresh);
  // Progress has a lighter path than refresh(): the jobs and their titles aren't fetched again.
  connect(&model_, &AppModel::preparationProgressChanged, this, &ActivityRowsModel::refreshProgress);
  connect(&model_, &AppModel::exportsRunningChanged, this, [this] {
    exports_ = model_.exportsRunning();
    publish();
  });
  // Signals only tell of later changes, so the state at construction is read here.
  refresh();
}

// Reads all four lists afresh. syncing_ is emptied first because it is filled by appending, and
// the others are simply assigned.
void ActivityRowsModel::refresh() {
  syncing_.clear();
  for (const library::Reader& reader : model_.readers()) {
    const auto sync = model_.sync(reader.id);
    if (sync.phase == library::SyncPhase::syncing) syncing_.push_back({reader, sync.stage});
  }
  jobs_ = model_.activityJobs();
  earlier_ = model_.recentActivity();
  exports_ = model_.exportsRunning();
  publish();
}

void ActivityRowsModel::refreshProgress() {
  // Touches only the figures: a job that starts, ends or changes state shows after the next
  // refresh().
  takeProgress(jobs_, model_.preparationProgress());
  publish();
}

// Builds from all four lists even when just one was read again, so the placeholders and the note's
// wording stay right.
void ActivityRowsModel::publish() { setRows(activityRows(syncing_, jobs_, earlier_, exports_)); }

QVariant ActivityRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ActivityRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole: return r.text;
    // Joined for screen readers, as in "Syncing Desk, Check the copies".
    case Qt::AccessibleTextRole: return r.detail.isEmpty() ? r.text : r.text + QStringLiteral(", ") + r.detail;
    default: return {};
  }
}

Qt::ItemFlags ActivityRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  // The keyboard walks the work, not the headings.
  const Kind kind = row(index.row()).kind;
  // Enabled but not selectable: a row can be the current one without being selected.
  return kind == Kind::running || kind == Kind::earlier ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// A row number out of range does nothing, nor does a row whose cancel is none.
void ActivityRowsModel::cancel(int i) {
  if (i < 0 || i >= rowCount()) return;
  const ActivityRow r = row(i);  // a copy: the call may change the rows
  if (r.cancel == ActivityRow::Cancel::sync) model_.stopSync(r.target);
  else if (r.cancel == ActivityRow::Cancel::job) model_.stopPreparing(r.target);
  else if (r.cancel == ActivityRow::Cancel::exporting) model_.stopExport(r.target);
}

}  // namespace vesk::window
