#include "vesk/library/hyphenated_reports.h"

#include "vesk/database/edition_record.h"
#include "vesk/library/preparation_report.h"

namespace vesk::library {

bool HyphenatedReports::decode(const QString& report) {
  // Reports that can't hold a non-empty "hyphenated" list are passed over unread.
  const qsizetype at = report.indexOf(QLatin1String("\"hyphenated\""));
  if (at < 0) return false;
  const qsizetype open = report.indexOf(QLatin1Char('['), at);
  if (open < 0) return false;
  qsizetype next = open + 1;
  while (next < report.size() && report[next].isSpace()) ++next;
  if (next < report.size() && report[next] == QLatin1Char(']')) return false;
  const std::optional<PreparationReport> decoded = PreparationReport::fromJson(report.toUtf8());
  return decoded && !decoded->hyphenated.empty();
}

bool HyphenatedReports::hyphenated(const EditionRecord& edition) {
  {
    const QMutexLocker lock(&mutex_);
    const auto it = known_.constFind(edition.id);
    if (it != known_.cend() && it->report == edition.report) return it->hyphenated;
  }
  const bool answer = decode(edition.report);
  const QMutexLocker lock(&mutex_);
  known_.insert(edition.id, Known{edition.report, answer});
  return answer;
}

}  // namespace vesk::library
