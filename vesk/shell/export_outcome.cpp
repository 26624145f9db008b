#include "vesk/shell/export_outcome.h"

#include "vesk/library/display_texts.h"

#include <QStringList>

#include <algorithm>

namespace vesk::shell {

QString ExportOutcome::noticeText() const {
  const QString count = QString::number(exported);
  if (leftOut() == 0) return QStringLiteral("Exported ") + count + (exported == 1 ? QStringLiteral(" original.") : QStringLiteral(" originals."));
  return QStringLiteral("Exported ") + count + QStringLiteral("; ") + QString::number(leftOut()) +
         QStringLiteral(" couldn’t be copied.");
}

std::optional<QString> ExportOutcome::alertText() const {
  if (leftOut() == 0 && damaged.empty()) return std::nullopt;
  const auto sorted = [](std::vector<QString> titles) {
    std::sort(titles.begin(), titles.end());
    return library::quotedTitles(titles);
  };
  const int given = std::max(asked, exported + leftOut());
  QStringList sentences;
  sentences << QStringLiteral("Exported %1 of %2.").arg(exported).arg(library::countText(given, QStringLiteral("original"),
                                                                                          QStringLiteral("originals")));
  if (!notHere.empty())
    sentences << sorted(notHere) +
                     (notHere.size() == 1 ? QStringLiteral(" wasn’t exported: its file isn’t on this computer.")
                                          : QStringLiteral(" weren’t exported: their files aren’t on this computer."));
  for (const auto& [title, why] : failed)
    sentences << u'“' + title + QStringLiteral("” couldn’t be copied: ") + library::sentenceBody(why) + u'.';
  if (!damaged.empty())
    sentences << sorted(damaged) +
                     (damaged.size() == 1
                          ? QStringLiteral(" was exported as it is here, but that file doesn’t match its fingerprint: it "
                                           "changed on this computer’s disk.")
                          : QStringLiteral(" were exported as they are here, but those files don’t match their "
                                           "fingerprints: they changed on this computer’s disk."));
  if (remedy) sentences << *remedy;
  return sentences.join(u' ');
}

}  // namespace vesk::shell
