#pragma once

#include "vesk/library/activity.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::window {

// What the toolbar's Activity button shows.
struct ActivitySummary {
  bool busy = false;
  qsizetype running = 0;
  double progress = 0;
  QString tooltip;
  bool operator==(const ActivitySummary&) const = default;
};

// A syncing reader's stage counts for the whole (stage / 5); otherwise the jobs' mean.
ActivitySummary activitySummary(const std::vector<library::ActivityJob>& jobs, std::optional<int> syncingStage);

// A job's progress comes often: the jobs read last time take the new figures (none: 0), without
// the books being read again.
void takeProgress(std::vector<library::ActivityJob>& jobs, const QHash<QString, double>& progress);

// "37%" while running (truncated), "Waiting its turn" while queued.
QString jobDetailText(const library::ActivityJob& job);
// The label of the sync step a stage stands for; stages outside 1–5 clamp to the ends.
QString syncStepLabel(int stage);
QString syncingTitle(const QString& readerName);

}  // namespace vesk::window
