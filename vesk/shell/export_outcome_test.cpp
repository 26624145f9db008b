/*
 * Pins down the wording an ExportOutcome produces for the person: the notice, the alert with its
 * scrolling list of books, and the line among earlier work. The first test sends a table of
 * outcomes through one loop; the second checks activityTitle alone. Outcomes are built with
 * designated initializers, so a field a case leaves out keeps its default, and an asked of 0 makes
 * the total the books written plus those left out. Because whole strings are compared, changing a
 * sentence in the implementation means changing it here too.
 */
#include "vesk/shell/export_outcome.h"

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

using Halt = ExportOutcome::Halt;

// A cause with one book names it in the sentence, while a cause with several gives a count and
// puts the titles in the list. With failures A and B for one reason and C for another, the
// sentence counts 2 and names “C”, yet C is listed too, under its own heading. Four books lost or
// damaged to causes of one book each need no list at all.
TEST(ExportOutcome, TellsEachCauseOnceAndListsTheBooksItCounts) {
  // One outcome with what it must say. The notice is compared for each case, since an export
  // records one even when nothing went wrong.
  struct Case {
    const char* name;
    ExportOutcome outcome;
    QString notice;
    // None means that no alert may be raised, which is different from an alert whose list is
    // empty.
    std::optional<QString> alert;
    // The expected lines in order: a heading for each cause, then its titles sorted and indented
    // by four spaces, so Sanditon and Emma given in that order come back as Emma, Sanditon.
    std::vector<QString> books;
  };
  // Follows a quoted title directly, hence the leading space. It ends with its own full stop, so a
  // remedy appended after it must bring a space.
  const QString changed = " was exported as it is here, but that file doesn’t match its fingerprint: it changed on this "
                          "computer’s disk.";
  // The total in the alert is asked where it is set, else a sum: 2 written, 1 not here and 1
  // failed read "2 of 4". Only a halted export names the folder, and its halt comes before the
  // other causes. The books still to export include those left out earlier: 3 asked less 1 written
  // gives "the other 2", although only “C” was not reached. A reason that already ends in a full
  // stop, as "Permission denied." does, must not get a second one.
  const Case cases[] = {
      {"whole", {.exported = 2}, "Exported 2 originals.", std::nullopt, {}},
      {"one whole", {.exported = 1}, "Exported 1 original.", std::nullopt, {}},
      {"one not here", {.exported = 1, .notHere = {"Persuasion"}, .folder = "exp"}, "Exported 1; 1 couldn’t be copied.",
       "Exported 1 of 2 originals. “Persuasion” wasn’t exported: its file isn’t on this computer.", {}},
      {"two not here, counted and listed by title",
       {.exported = 0, .notHere = {"Sanditon", "Emma"}, .remedy = std::optional<QString>("Add their files again.")},
       "Exported 0; 2 couldn’t be copied.",
       "Exported 0 of 2 originals. 2 weren’t exported: their files aren’t on this computer. Add their files again.",
       {"Their files aren’t on this computer:", "    Emma", "    Sanditon"}},
      {"a copy that failed, its errno in words",
       {.failed = {{"Emma", "File too large"}}, .folder = "exp"},
       "Exported 0; 1 couldn’t be copied.",
       "Exported 0 of 1 original. “Emma” couldn’t be copied: File too large.",
       {}},
      // One sentence a cause, however many books it struck.
      {"copies failed for two causes",
       {.exported = 1,
        .failed = {{"A", "File too large"}, {"C", "it kept changing while it was being copied"}, {"B", "File too large"}},
        .folder = "exp"},
       "Exported 1; 3 couldn’t be copied.",
       "Exported 1 of 4 originals. 2 couldn’t be copied: File too large. “C” couldn’t be copied: it kept "
       "changing while it was being copied.",
       {"Couldn’t be copied (File too large):", "    A", "    B",
        "Couldn’t be copied (it kept changing while it was being copied):", "    C"}},
      {"two that kept changing",
       {.failed = {{"A", "it kept changing while it was being copied"}, {"B", "it kept changing while it was being copied"}}},
       "Exported 0; 2 couldn’t be copied.",
       "Exported 0 of 2 originals. 2 couldn’t be copied, each because it kept changing while it was being copied.",
       {"Couldn’t be copied (it kept changing while it was being copied):", "    A", "    B"}},
      // Written, so counted as exported, and said not to be whole.
      {"damaged",
       {.exported = 1, .damaged = {"Emma"}, .remedy = std::optional<QString>("Restore it from the backup of 1 Mar 2026.")},
       "Exported 1 original.", "Exported 1 of 1 original. “Emma”" + changed + " Restore it from the backup of 1 Mar 2026.",
       {}},
      {"two damaged", {.exported = 2, .damaged = {"Emma", "Clara"}}, "Exported 2 originals.",
       "Exported 2 of 2 originals. 2 were exported as they are here, but those files don’t match their "
       "fingerprints: they changed on this computer’s disk.",
       {"Exported, but not matching their fingerprints:", "    Clara", "    Emma"}},
      {"all at once",
       {.exported = 2, .notHere = {"Persuasion"}, .failed = {{"Lady Susan", "Permission denied."}}, .damaged = {"Emma"}},
       "Exported 2; 2 couldn’t be copied.",
       "Exported 2 of 4 originals. “Persuasion” wasn’t exported: its file isn’t on this computer. “Lady Susan” couldn’t "
       "be copied: Permission denied. “Emma”" + changed,
       {}},
      // The drive failing every book after one: said once, with what to do, the rest listed.
      {"the drive full",
       {.exported = 2, .asked = 5, .halt = Halt::noRoom, .haltWhy = "No space left on device",
        .notReached = {"C", "D", "E"}, .folder = "exp"},
       "Exported 2; 3 couldn’t be copied.",
       "Exported 2 of 5 originals to “exp”. The drive holding it is full: free some space or choose another drive, then "
       "export the other 3.",
       {"Not exported yet:", "    C", "    D", "    E"}},
      {"the drive gone at the first book",
       {.asked = 3, .halt = Halt::driveGone, .haltWhy = "Transport endpoint is not connected",
        .notReached = {"A", "B", "C"}, .folder = "exp"},
       "Exported 0; 3 couldn’t be copied.",
       "Exported 0 of 3 originals to “exp”. The drive holding it went away: connect it, then try again.",
       {"Not exported yet:", "    A", "    B", "    C"}},
      {"no right to write at the last book, after one gone",
       {.exported = 1, .notHere = {"B"}, .asked = 3, .halt = Halt::notAllowed, .haltWhy = "Permission denied",
        .notReached = {"C"}, .folder = "exp"},
       "Exported 1; 2 couldn’t be copied.",
       "Exported 1 of 3 originals to “exp”. vesk can’t write there (Permission denied): choose another folder, then "
       "export the other 2. “B” wasn’t exported: its file isn’t on this computer.",
       {}},
      {"the drive full at the last book",
       {.exported = 2, .asked = 3, .halt = Halt::noRoom, .haltWhy = "No space left on device", .notReached = {"C"},
        .folder = "exp"},
       "Exported 2; 1 couldn’t be copied.",
       "Exported 2 of 3 originals to “exp”. The drive holding it is full: free some space or choose another drive, then "
       "export the one left.",
       {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; the checks below don't abort, so one wrong text doesn't
    // hide the cases after it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.noticeText(), c.notice);
    EXPECT_EQ(c.outcome.alertText(), c.alert);
    const auto alert = c.outcome.alert();
    // A missing alert is read as an empty list here, so this check alone can't tell the two apart;
    // the alertText check above does.
    EXPECT_EQ(alert ? alert->books : std::vector<QString>{}, c.books);
  }
}

// The total is spelled out only when some books didn't go: 6 of 6 reads "6 originals", 456 of 1064
// gives both numbers. One book takes the singular.
TEST(ExportOutcome, ItsLineOfEarlierWorkSaysHowManyOfHowManyWent) {
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((ExportOutcome{.exported = 6, .asked = 6, .folder = "exp"}).activityTitle(), "Exported 6 originals to “exp”");
  EXPECT_EQ((ExportOutcome{.exported = 1, .asked = 1, .folder = "exp"}).activityTitle(), "Exported 1 original to “exp”");
  EXPECT_EQ((ExportOutcome{.exported = 456, .asked = 1064, .folder = "exp"}).activityTitle(),
            "Exported 456 of 1064 originals to “exp”");
}

}  // namespace
}  // namespace vesk::shell
