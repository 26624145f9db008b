/*
 * Gathers from the model and its hub what one drawing of a reader's page needs. pageState looks
 * the reader up first, stops if it is unknown, and takes the connection part from hubFacts.
 */
#include "vesk/readerviews/page_state.h"

#include "vesk/shell/app_model.h"

namespace vesk::readerviews {

HubFacts hubFacts(const shell::AppModel& model, const QString& readerID) {
  HubFacts facts;
  const auto& hub = model.hub();
  if (!hub) return facts;
  facts.hasHub = true;
  facts.overUSB = hub->isConnectedOverUSB(readerID);
  facts.wireless = hub->isConnectedWirelessly(readerID);
  facts.cardOnly = hub->hasCardOnly(readerID);
  facts.canUpdateFirmware = hub->canUpdateFirmware(readerID);
  const auto notices = hub->notices();
  // Both iterators must come from the same container, hence the local above. A reader without a
  // notice leaves the field as it was built.
  if (const auto it = notices.constFind(readerID); it != notices.constEnd()) facts.notice = *it;
  return facts;
}

std::optional<PageState> pageState(shell::AppModel& model, const QString& readerID) {
  auto detail = model.readerDetail(readerID);
  if (!detail) return std::nullopt;
  PageState state;
  state.detail = std::move(*detail);
  state.sync = model.sync(readerID);
  state.hub = hubFacts(model, readerID);
  // The carried firmware is read from disk: only asked when the summary would offer it.
  state.firmwareUpdate = asksForFirmwareUpdate(state.detail.problems) && model.firmwareUpdate(readerID);
  state.now = model.now();
  return state;
}

}  // namespace vesk::readerviews
