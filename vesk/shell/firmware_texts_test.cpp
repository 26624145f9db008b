/*
 * Checks the firmware texts against tables of versions and three backup states. The expected
 * strings are the untranslated English ones, so the tests rely on no translation being installed.
 */
#include "vesk/shell/firmware_texts.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace vesk::shell {
namespace {

// Runs the summary and the offer on the same input, because they must agree on what counts as
// different: a build suffix alone does, and so does an older carried version. The prototype flag
// changes only the summary, which is why 0.9.0 reads as up to date while the offer stays true.
TEST(FirmwareTextsTest, SummaryAndOfferCompareWholeTexts) {
  struct Case {
    const char* firmware;
    std::optional<QString> carried;
    bool prototype;
    const char* summary;
    bool offered;
  };
  const Case cases[] = {
      {"1.2.0+dev.7", QString("1.2.0"), false, "1.2.0 · 1.2.0 available", true},
      {"1.2.0", QString("1.2.0"), false, "1.2.0 · up to date", false},
      {"1.3.0", QString("1.2.0"), false, "1.3.0 · 1.2.0 available", true},
      {"0.9.0", QString("1.2.0"), true, "0.9.0 · up to date", true},
      {"", std::nullopt, false, "Unknown", false},
      {"1.1.0+x", std::nullopt, false, "1.1.0", false},
      {"+build", std::nullopt, false, "build", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firmwareSummary(c.firmware, c.carried, c.prototype), QString::fromUtf8(c.summary)) << c.firmware;
    EXPECT_EQ(firmwareUpdateOffered(c.firmware, c.carried), c.offered) << c.firmware;
  }
}

// Empty pieces are skipped, so "++1+2" gives "1".
TEST(FirmwareTextsTest, DisplayVersionIsTheTextBeforeThePlus) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.4.2+build.17", "1.4.2"}, {"1.4.0", "1.4.0"}, {"+abc", "abc"}, {"++1+2", "1"}, {"", ""}, {"++", "++"},
  };
  for (const auto& [version, shown] : cases) EXPECT_EQ(displayVersion(version), shown) << version;
}

TEST(FirmwareTextsTest, BackupSummary) {
  // At 10:00 UTC the local date is still 12 Sep for offsets from -10:00 up to, but not including,
  // +14:00.
  const QDateTime taken(QDate(2026, 9, 12), QTime(10, 0), QTimeZone::utc());
  EXPECT_EQ(firmwareBackupSummary(false, taken), "Kept on this computer · 12 Sep");
  EXPECT_EQ(firmwareBackupSummary(true, std::nullopt), "Kept on this computer and in your last backup · 12 Sep");
  EXPECT_EQ(firmwareBackupSummary(false, std::nullopt), "No backup here: it was installed without one, or elsewhere.");
}

}  // namespace
}  // namespace vesk::shell
