#pragma once

#include <QString>
#include <array>
#include <optional>

#include "vesk/library/reader.h"
#include "vesk/shell/reader_hub_interface.h"

namespace vesk {
struct ReaderRecord;
}
namespace vesk::library {
struct DeviceProfile;
struct LibrarySnapshot;
}  // namespace vesk::library

namespace vesk::shell {

// The five steps of a sync as the reader page lists them, numbered 1 to 5.
struct SyncStepText {
  QString label;
  QString detail;
};
const std::array<SyncStepText, 5>& syncSteps();

// The detail of step `step` (1…5): live for step 2 while a book is being sent.
QString syncStatusText(int step, const ReaderHubInterface::Sync& sync);

// The reader's one-line status in the sidebar; empty for a reader the model doesn't know.
QString readerStatusLine(const ReaderHubInterface::Sync& sync, const std::optional<library::Reader>& reader,
                         bool connected);

// A reader's (or, without a reader, a reader model's default) appearance in three texts.
struct AppearanceSummary {
  QString size, margins, footer;
  bool operator==(const AppearanceSummary&) const = default;
};
AppearanceSummary appearanceSummary(const library::LibrarySnapshot& snapshot, const ReaderRecord* reader,
                                    const library::DeviceProfile* profile);

}  // namespace vesk::shell
