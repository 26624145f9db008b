#pragma once

#include "vesk/library/activity.h"
#include "vesk/library/reader.h"
#include "vesk/window/keyed_rows_model.h"

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// One row of the Activity list: the note on top, a section header, a placeholder, a piece of
// running work with its progress and Cancel, or a piece of earlier work.
struct ActivityRow {
  enum class Kind { note, header, placeholder, running, earlier };
  enum class Cancel { none, sync, job, exporting };
  Kind kind = Kind::note;
  QString key;
  QString text;  // the row's title as plain text
  std::vector<library::ActivityJob::Run> runs;  // a job's title, the book's own in italic serif
  QString detail;
  double progress = 0;
  library::CopyStatus status = library::CopyStatus::on;
  Cancel cancel = Cancel::none;
  QString target;  // the reader whose sync, the job or the export that Cancel stops
  bool operator==(const ActivityRow&) const = default;
};

// A reader whose sync is in progress, at its step.
struct SyncingReader {
  library::Reader reader;
  int stage = 0;
  bool operator==(const SyncingReader&) const = default;
};

// The list's rows, section by section: the note, "Now" and its work (or "Nothing running."),
// "Earlier" and its entries (or "Nothing yet."). Exports of originals are work of their own.
std::vector<ActivityRow> activityRows(const std::vector<SyncingReader>& syncing,
                                      const std::vector<library::ActivityJob>& jobs,
                                      const std::vector<library::ActivityEntry>& earlier,
                                      const std::vector<library::ActivityJob>& exports = {});

// The Activity list's rows, kept in step with the model: a job's progress moves its own row,
// and work that starts or ends inserts or removes its row.
class ActivityRowsModel final : public KeyedRowsModel<ActivityRow> {
  Q_OBJECT
 public:
  explicit ActivityRowsModel(shell::AppModel& model, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // What the row's Cancel does: stops the reader's sync, the job or the export.
  void cancel(int row);

 protected:
  QString rowKey(const ActivityRow& row) const override { return row.key; }

 private:
  void refresh();
  // Only the jobs' progress moved: the jobs read last time take their new figures.
  void refreshProgress();
  void publish();

  shell::AppModel& model_;
  std::vector<SyncingReader> syncing_;
  std::vector<library::ActivityJob> jobs_;
  std::vector<library::ActivityEntry> earlier_;
  std::vector<library::ActivityJob> exports_;
};

}  // namespace vesk::window
