#pragma once

#include "vesk/library/copy_planner.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/reader_forecast.h"
#include "vesk/sync/sync_planner.h"

#include <optional>

namespace vesk::sync {

// What a sync of one reader would do and why, over one snapshot of the library.
namespace ReaderSet {

using Forecast = library::ReaderForecast;
using HasPack = library::HasPack;

// One reader: the books it lists (from the reader, its card or the newest observation) and its
// capabilities (the stored or assumed ones when it isn't connected).
Forecast forecast(const QString& readerId, const std::vector<DeviceBook>& books, const ReaderCapabilities& caps,
                  const library::HasPack& hasPack, const library::LibrarySnapshot& snapshot,
                  const library::EngineIdentity& engine = library::EngineIdentity::current(),
                  const library::Calendar& calendar = library::Calendar::current());

// The copy state of one book on the forecast's reader, or none when the reader has no copy of
// it and none is planned.
std::optional<Forecast::Status> preparingNote(const Forecast& forecast, const QString& bookId);

}  // namespace ReaderSet

// The forecast behind the assembler's seam: every reader of a pass planned in one walk over the
// books, each book for every reader in turn.
class ReaderSetForecaster : public library::ReaderForecaster {
 public:
  explicit ReaderSetForecaster(library::Calendar calendar = library::Calendar::current())
      : calendar_(std::move(calendar)) {}

  library::ReaderForecast forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                   const ReaderCapabilities& caps, const library::HasPack& hasPack,
                                   const library::LibrarySnapshot& snapshot,
                                   const library::CopyPlanner& copies) const override;
  std::vector<library::ReaderForecast> forecasts(const std::vector<Request>& requests, const library::HasPack& hasPack,
                                                 const library::LibrarySnapshot& snapshot,
                                                 const library::CopyPlanner& copies) const override;
  std::vector<library::CopyStates> copyStates(const std::vector<Request>& requests, const library::HasPack& hasPack,
                                              const library::LibrarySnapshot& snapshot,
                                              const library::CopyPlanner& copies) const override;

 private:
  library::Calendar calendar_;
};

}  // namespace vesk::sync
