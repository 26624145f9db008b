// Every parser of a reader's reply payloads; the first byte picks the parser.
#include "vesk/links/device_book.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/links/reader_capabilities.h"
#include "vesk/links/session_timing.h"
#include "vesk/links/state_application.h"
#include "vesk/links/state_boundary.h"
#include "vesk/links/wireless_channel.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::links;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> reply(data + 1, size - 1);
  try {
    switch (data[0] % 9) {
      case 0:
        (void)parseHello(reply);
        break;
      case 1:
        (void)parseFeatures(reply, 4112);
        break;
      case 2: {
        const CatalogPage page = CatalogPage::parse(reply);
        std::vector<vesk::DeviceBook> books;
        std::set<QString> seen;
        page.appendEntries(books, seen);
        break;
      }
      case 3:
        (void)PlaceOutcome::parse(reply);
        break;
      case 4:
        (void)StateBoundary::parse(reply).isConsistent(0);
        break;
      case 5:
        (void)SessionTiming::fromReply(reply);
        break;
      case 6:
        (void)WirelessInfo::parse(reply);
        break;
      case 7:
        (void)WifiNetwork::parseList(reply);
        break;
      case 8:
        (void)PairingReply::parse(reply);
        break;
    }
  } catch (const ProtocolFailure&) {
  }
  return 0;
}
