#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk::shell {

// What an export of originals did with each book it was given, for the person: the books it
// left out and why, and those it wrote although their file here is known to be damaged.
struct ExportOutcome {
  int exported = 0;                                 // files written, damaged ones too
  std::vector<QString> notHere;                     // titles whose original isn't on this computer
  std::vector<std::pair<QString, QString>> failed;  // (title, why) of those whose copy failed
  std::vector<QString> damaged;                     // titles written whose original doesn't match its fingerprint
  std::optional<QString> remedy;                    // where whole copies can be had, as a sentence
  int asked = 0;                                    // books given to it; 0: those written and left out

  int leftOut() const { return int(notHere.size() + failed.size()); }
  // The notice every export records: "Exported 2 originals." or "Exported 2; 1 couldn’t be copied.".
  QString noticeText() const;
  // The alert of an export that left a book out or wrote a damaged file; none for a whole one.
  std::optional<QString> alertText() const;
};

}  // namespace vesk::shell
