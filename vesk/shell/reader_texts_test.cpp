/*
 * Checks that the line for step 2 shows a title unchanged even when it holds QString place
 * markers.
 */
#include "vesk/shell/reader_texts.h"

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

TEST(ReaderTexts, TheSendingLineTakesTheTitleAsItIs) {
  const struct {
    const char* title;
    int percent;
    const char* line;
  } cases[] = {
      {"Emma", 45, "Sending “Emma” · 45%"},
      {"Discount 20%1 Off", 45, "Sending “Discount 20%1 Off” · 45%"},
      {"%2 and %1", 7, "Sending “%2 and %1” · 7%"},
  };
  // With chained arg calls, the second title would come out as "Discount 2045 Off".
  for (const auto& c : cases) {
    ReaderHubInterface::Sync sync;
    sync.stage = 2;
    sync.title = QString::fromUtf8(c.title);
    sync.percent = c.percent;
    EXPECT_EQ(syncStatusText(2, sync), QString::fromUtf8(c.line)) << c.title;
  }
}

}  // namespace
}  // namespace vesk::shell
