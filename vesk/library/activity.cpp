/*
 * Cuts a job's title into plain and book-title runs for styled display.
 */
#include "vesk/library/activity.h"

namespace vesk::library {

std::vector<ActivityJob::Run> ActivityJob::titleText() const {
  if (bookTitle.isEmpty()) return {{title, false}};
  const QString quoted = QStringLiteral("\u201C") + bookTitle + QStringLiteral("\u201D");
  const qsizetype at = title.indexOf(quoted);
  if (at < 0) return {{title, false}};
  std::vector<Run> runs;
  // Empty runs are left out: a title that begins with the quoted book has no run before it.
  if (at > 0) runs.push_back({title.left(at), false});
  runs.push_back({bookTitle, true});
  if (const QString rest = title.mid(at + quoted.size()); !rest.isEmpty()) runs.push_back({rest, false});
  return runs;
}

}  // namespace vesk::library
