#include "vesk/shell/export_outcome.h"

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

TEST(ExportOutcome, TellsWhatWasLeftOutAndWhatIsNotWhole) {
  struct Case {
    const char* name;
    ExportOutcome outcome;
    QString notice;
    std::optional<QString> alert;
  };
  const QString changed = " was exported as it is here, but that file doesn’t match its fingerprint: it changed on this "
                          "computer’s disk.";
  const Case cases[] = {
      {"whole", {2, {}, {}, {}, {}}, "Exported 2 originals.", std::nullopt},
      {"one whole", {1, {}, {}, {}, {}}, "Exported 1 original.", std::nullopt},
      {"one not here", {1, {"Persuasion"}, {}, {}, {}}, "Exported 1; 1 couldn’t be copied.",
       "Exported 1 of 2 originals. “Persuasion” wasn’t exported: its file isn’t on this computer."},
      {"two not here, by title", {0, {"Sanditon", "Emma"}, {}, {}, std::optional<QString>("Add their files again.")},
       "Exported 0; 2 couldn’t be copied.",
       "Exported 0 of 2 originals. “Emma” and “Sanditon” weren’t exported: their files aren’t on this computer. Add "
       "their files again."},
      {"a copy that failed", {0, {}, {{"Emma", "No space left on device"}}, {}, {}}, "Exported 0; 1 couldn’t be copied.",
       "Exported 0 of 1 original. “Emma” couldn’t be copied: No space left on device."},
      // Written, so counted as exported, and said not to be whole.
      {"damaged", {1, {}, {}, {"Emma"}, std::optional<QString>("Restore it from the backup of 1 Mar 2026.")},
       "Exported 1 original.", "Exported 1 of 1 original. “Emma”" + changed + " Restore it from the backup of 1 Mar 2026."},
      {"two damaged", {2, {}, {}, {"Emma", "Clara"}, {}}, "Exported 2 originals.",
       "Exported 2 of 2 originals. “Clara” and “Emma” were exported as they are here, but those files don’t match their "
       "fingerprints: they changed on this computer’s disk."},
      {"all at once", {2, {"Persuasion"}, {{"Lady Susan", "Permission denied."}}, {"Emma"}, {}},
       "Exported 2; 2 couldn’t be copied.",
       "Exported 2 of 4 originals. “Persuasion” wasn’t exported: its file isn’t on this computer. “Lady Susan” couldn’t "
       "be copied: Permission denied. “Emma”" + changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.noticeText(), c.notice);
    EXPECT_EQ(c.outcome.alertText(), c.alert);
  }
}

}  // namespace
}  // namespace vesk::shell
