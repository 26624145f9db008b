/*
 * Checks the parts of the browser that need no Avahi daemon: the filtering of TXT records, the
 * form of host names and the calls of onChange. Results and states are fed straight into the
 * methods where the callbacks land, and start() is never called.
 */
#include "vesk/links/reader_browser.h"

#include <gtest/gtest.h>

namespace vesk::links {
namespace {

using Result = ReaderBrowser::Result;

const std::string id = "0123456789abcdef";

// Two of the nine results add a reader. The others repeat an id, have a wrong or missing version,
// a malformed id (upper case, nine digits, a "g") or no TXT record.
TEST(ReaderBrowser, ListsOnlyValidAdvertisements) {
  const NetworkEndpoint here{"192.0.2.1", 7000};
  const NetworkEndpoint there{"192.0.2.2", 7000};
  const std::vector<Result> results = {
      {std::vector<std::string>{"id=" + id, "v=1", "model=x4"}, here},
      {std::vector<std::string>{"id=" + id, "v=1", "model=x4"}, there},  // the same reader again
      {std::vector<std::string>{"id=1111111111111111", "v=1"}, here},
      {std::vector<std::string>{"id=2222222222222222", "v=2"}, here},
      {std::vector<std::string>{"id=3333333333333333"}, here},
      {std::vector<std::string>{"id=ABCDEFABCDEFABCD", "v=1"}, here},
      {std::vector<std::string>{"id=012345678", "v=1"}, here},
      {std::vector<std::string>{"id=0123456789abcdeg", "v=1"}, here},
      {std::nullopt, here},
  };
  const auto table = ReaderBrowser::tableOf(results);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(id), (ReaderBrowser::Found{id, "x4", here})) << "the first result of an id is kept";
  // The model is optional and reads as empty text when it is absent.
  EXPECT_EQ(table.at("1111111111111111").model, "");
}

// Only the fe80 address with a positive interface gains a scope; IPv4, global and unique local
// addresses stay unchanged.
TEST(ReaderBrowser, LinkLocalIPv6AddressesKeepTheirInterface) {
  const struct {
    std::string address;
    int interface;
    std::string host;
  } cases[] = {
      {"192.168.1.20", 3, "192.168.1.20"},
      {"2001:db8::20", 3, "2001:db8::20"},
      {"fe80::1c2d:3eff:fe4f:5061", 3, "fe80::1c2d:3eff:fe4f:5061%3"},
      {"fe80::1", 0, "fe80::1"},  // no interface known: left as it is
      {"fd12:3456::1", 2, "fd12:3456::1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReaderBrowser::endpointHost(c.address, c.interface), c.host) << c.address;
}

TEST(ReaderBrowser, ReportsChangesOnly) {
  ReaderBrowser browser;
  int changes = 0;
  browser.onChange = [&] { ++changes; };
  const std::vector<Result> results = {{std::vector<std::string>{"id=" + id, "v=1"}, {"192.0.2.1", 7000}}};
  browser.resultsChanged(results);
  browser.resultsChanged(results);
  EXPECT_EQ(changes, 1);
  // Passing false for failed schedules no restart timers, so the test needs no event loop.
  browser.stateChanged(ReaderBrowser::Problem{ReaderBrowser::Problem::Kind::failed, "Daemon not running"},
                       false);
  EXPECT_EQ(changes, 2) << "a state change always reports";
  ASSERT_TRUE(browser.problem());
  browser.stateChanged(std::nullopt, false);
  EXPECT_FALSE(browser.problem()) << "cleared once browsing works";
  // An empty result list removes the reader found earlier.
  browser.resultsChanged({});
  EXPECT_TRUE(browser.found().empty());
}

}  // namespace
}  // namespace vesk::links
