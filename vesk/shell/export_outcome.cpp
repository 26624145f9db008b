/*
 * Puts the result of an export into words: a short notice, the reason it halted, a title for the
 * activity, and an alert with an optional list of books. The texts are worked out from the
 * outcome's counts and title lists on each call, and nothing in the outcome is changed. The alert
 * does most of the work: it gathers the books into groups by cause, then draws both its sentences
 * and its list from those groups, so the two agree.
 */
#include "vesk/shell/export_outcome.h"

#include "vesk/library/display_texts.h"

#include <QStringList>

#include <algorithm>

namespace vesk::shell {

namespace {

QString originalsCount(int count) {
  return library::countText(count, QStringLiteral("original"), QStringLiteral("originals"));
}

// Books left out or not whole for one cause: named where it is one, counted where they are more.
struct ExportGroup {
  // Also the key that failed copies are grouped by, so it must be the same text for the same
  // cause.
  QString heading;              // the cause, over its books in the list
  std::vector<QString> titles;
  // Empty for a group that goes into the list but gets no sentence of its own.
  QString one;                  // the sentence of one book, after its title
  QString many;                 // the sentence of several, after their number
};

}  // namespace

// With 3 exported and 2 left out it reads "Exported 3; 2 couldn’t be copied."
QString ExportOutcome::noticeText() const {
  const QString count = QString::number(exported);
  if (leftOut() == 0) return QStringLiteral("Exported ") + count + (exported == 1 ? QStringLiteral(" original.") : QStringLiteral(" originals."));
  return QStringLiteral("Exported ") + count + QStringLiteral("; ") + QString::number(leftOut()) +
         QStringLiteral(" couldn’t be copied.");
}

QString ExportOutcome::haltText() const {
  if (!halt) return {};
  switch (*halt) {
    case Halt::noRoom: return QStringLiteral("The drive holding it is full");
    case Halt::driveGone: return QStringLiteral("The drive holding it went away");
    case Halt::notAllowed: return QStringLiteral("vesk can’t write there (") + haltWhy + u')';
  }
  return {};
}

QString ExportOutcome::activityTitle() const {
  // The larger of the two keeps the total from falling below the books accounted for: asked 4,
  // with 3 exported and 2 left out, gives "3 of 5".
  const int given = std::max(asked, exported + leftOut());
  const QString where = folder.isEmpty() ? QString() : QStringLiteral(" to “") + folder + u'”';
  if (exported == given) return QStringLiteral("Exported ") + originalsCount(exported) + where;
  return QStringLiteral("Exported %1 of %2").arg(exported).arg(originalsCount(given)) + where;
}

// None when no book was left out and none is damaged; a halt or a remedy alone doesn't raise one.
std::optional<ExportOutcome::Alert> ExportOutcome::alert() const {
  if (leftOut() == 0 && damaged.empty()) return std::nullopt;
  // Takes its titles by value, so the outcome's own lists keep their order.
  const auto sorted = [](std::vector<QString> titles) {
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  const int given = std::max(asked, exported + leftOut());
  QStringList sentences;
  // Where it halted, the drive is named by the folder it holds: "it" in the sentence after.
  sentences << QStringLiteral("Exported %1 of %2").arg(exported).arg(originalsCount(given)) +
                   (folder.isEmpty() || !halt ? QString() : QStringLiteral(" to “") + folder + u'”') + u'.';
  std::vector<ExportGroup> groups;
  // Of 10 originals, 9 exported ends in "export the one left." and 4 exported in "export the other
  // 6."
  if (halt) {
    // Said once, for every book it didn't reach.
    const QString then = exported == 0            ? QStringLiteral("try again.")
                         : given - exported == 1 ? QStringLiteral("export the one left.")
                                                 : QStringLiteral("export the other %1.").arg(given - exported);
    switch (*halt) {
      case Halt::noRoom:
        sentences << haltText() + QStringLiteral(": free some space or choose another drive, then ") + then;
        break;
      case Halt::driveGone: sentences << haltText() + QStringLiteral(": connect it, then ") + then; break;
      case Halt::notAllowed: sentences << haltText() + QStringLiteral(": choose another folder, then ") + then; break;
    }
    // No sentence here, as the halt's own has just been added; the titles are kept for the list.
    groups.push_back({QStringLiteral("Not exported yet:"), notReached, {}, {}});
  }
  // Added even when it has no titles; both loops below pass over empty groups.
  groups.push_back({QStringLiteral("Their files aren’t on this computer:"), sorted(notHere),
                    QStringLiteral(" wasn’t exported: its file isn’t on this computer."),
                    QStringLiteral(" weren’t exported: their files aren’t on this computer.")});
  // Copies that failed, by what failed them, in the order met.
  for (const auto& [title, why] : failed) {
    const QString body = library::sentenceBody(why);
    const QString heading = QStringLiteral("Couldn’t be copied (") + body + QStringLiteral("):");
    auto group = std::find_if(groups.begin(), groups.end(), [&](const ExportGroup& g) { return g.heading == heading; });
    if (group == groups.end()) {
      // "it kept changing …" is said of each.
      const QString many = body.startsWith(QStringLiteral("it "))
                               ? QStringLiteral(" couldn’t be copied, each because ") + body + u'.'
                               : QStringLiteral(" couldn’t be copied: ") + body + u'.';
      groups.push_back({heading, {}, QStringLiteral(" couldn’t be copied: ") + body + u'.', many});
      // Adding to the vector can invalidate the iterator, so it is taken again from the end.
      group = groups.end() - 1;
    }
    group->titles.push_back(title);
  }
  groups.push_back({QStringLiteral("Exported, but not matching their fingerprints:"), sorted(damaged),
                    QStringLiteral(" was exported as it is here, but that file doesn’t match its fingerprint: it "
                                   "changed on this computer’s disk."),
                    QStringLiteral(" were exported as they are here, but those files don’t match their "
                                   "fingerprints: they changed on this computer’s disk.")});
  bool listed = false;
  for (const ExportGroup& g : groups) {
    // Checked before the skip below, so that two or more books not reached bring up the list
    // though their group has no sentence.
    if (g.titles.size() > 1) listed = true;
    if (g.titles.empty() || g.one.isEmpty()) continue;
    sentences << (g.titles.size() == 1 ? u'“' + g.titles.front() + u'”' + g.one
                                       : QString::number(g.titles.size()) + g.many);
  }
  if (remedy) sentences << *remedy;
  Alert alert{sentences.join(u' '), {}};
  // Where a sentence counts books, the list names them all.
  if (listed)
    for (const ExportGroup& g : groups) {
      if (g.titles.empty()) continue;
      // Headings and titles share one flat list; the four spaces before a title set it apart from
      // its heading.
      alert.books.push_back(g.heading);
      for (const QString& title : g.titles) alert.books.push_back(QStringLiteral("    ") + title);
    }
  return alert;
}

std::optional<QString> ExportOutcome::alertText() const {
  if (const auto shown = alert()) return shown->text;
  return std::nullopt;
}

}  // namespace vesk::shell
