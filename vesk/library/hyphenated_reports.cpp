#include "vesk/library/hyphenated_reports.h"

#include "vesk/database/edition_record.h"
#include "vesk/library/preparation_report.h"

#include <cctype>

namespace vesk::library {

bool HyphenatedReports::decode(const QByteArray& report) {
  // Reports that can't hold a non-empty "hyphenated" list are passed over unread.
  const qsizetype at = report.indexOf("\"hyphenated\"");
  if (at < 0) return false;
  const qsizetype open = report.indexOf('[', at);
  if (open < 0) return false;
  qsizetype next = open + 1;
  while (next < report.size() && std::isspace(static_cast<unsigned char>(report[next]))) ++next;
  if (next < report.size() && report[next] == ']') return false;
  const std::optional<PreparationReport> decoded = PreparationReport::fromJson(report);
  return decoded && !decoded->hyphenated.empty();
}

HyphenatedReports::Part& HyphenatedReports::partOf(const QString& editionId) {
  return parts_[qHash(editionId) % partCount];
}

bool HyphenatedReports::hyphenated(const EditionRecord& edition) {
  Part& part = partOf(edition.id);
  {
    const QMutexLocker lock(&part.lock);
    const auto it = part.known.constFind(edition.id);
    // Reports of unchanged rows share their bytes with the ones remembered.
    if (it != part.known.cend() && (it->report.isSharedWith(edition.report) || it->report == edition.report))
      return it->hyphenated;
  }
  const bool answer = decode(edition.report);
  const QMutexLocker lock(&part.lock);
  part.known.insert(edition.id, Known{edition.report, answer});
  return answer;
}

}  // namespace vesk::library
