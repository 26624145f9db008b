#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk::shell {

// What an export of originals did with each book it was given, for the person: the books it
// left out and why, and those it wrote although their file here is known to be damaged.
struct ExportOutcome {
  // Why an export ended before its last book: its drive would have failed every book after it.
  enum class Halt { noRoom, driveGone, notAllowed };
  // The alert: a few sentences, each cause said once, and where books are many, the books by
  // cause as lines for a list that scrolls beneath them.
  struct Alert {
    QString text;
    std::vector<QString> books;
    bool operator==(const Alert&) const = default;
  };

  int exported = 0;                                 // files written, damaged ones too
  std::vector<QString> notHere{};                     // titles whose original isn't on this computer
  std::vector<std::pair<QString, QString>> failed{};  // (title, why) of those whose copy failed
  std::vector<QString> damaged{};                     // titles written whose original doesn't match its fingerprint
  std::optional<QString> remedy{};                    // where whole copies can be had, as a sentence
  int asked = 0;                                    // books given to it; 0: those written and left out
  std::optional<Halt> halt{};
  QString haltWhy{};                                  // the system's words for it
  std::vector<QString> notReached{};                  // titles from the book it ended at on
  QString folder{};                                   // the chosen folder's name

  int leftOut() const { return int(notHere.size() + failed.size() + notReached.size()); }
  // The notice every export records: "Exported 2 originals." or "Exported 2; 1 couldn’t be copied.".
  QString noticeText() const;
  // The alert of an export that left a book out or wrote a damaged file; none for a whole one.
  std::optional<Alert> alert() const;
  std::optional<QString> alertText() const;
  // Its line among earlier work: how many of how many went where, and what stopped it.
  QString activityTitle() const;
  QString haltText() const;  // "The drive holding it is full"; empty where it didn't halt
};

}  // namespace vesk::shell
