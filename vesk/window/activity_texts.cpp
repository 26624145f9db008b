/*
 * Works out the wording and figures that the Activity views show, from values passed in and
 * without keeping state. The rows take their titles and details from here, and activitySummary()
 * sums up all the work in one figure.
 */
#include "vesk/window/activity_texts.h"

#include <algorithm>
#include <cmath>

namespace vesk::window {

ActivitySummary activitySummary(const std::vector<library::ActivityJob>& jobs, std::optional<int> syncingStage) {
  ActivitySummary s;
  s.busy = !jobs.empty() || syncingStage.has_value();
  s.running = static_cast<qsizetype>(jobs.size()) + (syncingStage ? 1 : 0);
  if (syncingStage) {
    s.progress = *syncingStage / 5.0;
  } else if (!jobs.empty()) {
    double sum = 0;
    for (const auto& job : jobs) sum += job.progress;
    s.progress = sum / static_cast<double>(jobs.size());
  }
  s.tooltip = s.busy ? QStringLiteral("Activity \u00B7 %1 running").arg(s.running) : QStringLiteral("Activity");
  return s;
}

void takeProgress(std::vector<library::ActivityJob>& jobs, const QHash<QString, double>& progress) {
  for (library::ActivityJob& job : jobs) job.progress = progress.value(job.id, 0.0);
}

QString jobDetailText(const library::ActivityJob& job) {
  // The reasons for waiting are tested before running, so they show even on a job marked as
  // running.
  if (job.waitingForCatalog) return QStringLiteral("Waiting: another program has the library’s catalog open; close it");
  if (job.waitingForSpace) return QStringLiteral("Waiting for space on the library’s disk");
  if (!job.running) return QStringLiteral("Waiting its turn");
  // The nudge keeps 0.29 at 29%: 0.29 × 100 is 28.999… in binary.
  return QString::number(static_cast<long long>(std::trunc(job.progress * 100 + 1e-9))) + QLatin1Char('%');
}

QString syncStepLabel(int stage) {
  static const char* const labels[] = {"Save reading places and passages", "Copy books to the card", "Check the copies",
                                       "Switch to the new library", "Read back the result"};
  return QString::fromUtf8(labels[std::clamp(stage - 1, 0, 4)]);
}

QString syncingTitle(const QString& readerName) { return QStringLiteral("Syncing ") + readerName; }

}  // namespace vesk::window
