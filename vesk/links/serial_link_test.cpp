/*
 * Tests a link to a reader over a pseudo-terminal, the parsing of port details, and the record of
 * attached ports. The link test replaces the modem lines with bits in memory, so it can check each
 * change and also act as a port whose lines can't be read. The monitor test records the sizes
 * passed to onChange, which shows how arrivals and removals are grouped and when no call is made.
 */
#include "vesk/links/serial_link.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "vesk/links/device_monitor.h"
#include "vesk/links/reader_session.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

namespace vesk::links {
namespace {

using testing::runTask;

// Ptys refuse the modem-line ioctls: lines live here instead.
class FakeLines final : public ModemLines {
 public:
  // Empty stands for lines that can't be read. It must hold a value when raise runs, since raise
  // writes through it.
  std::optional<int> bits = 0;
  std::optional<int> get(int) override { return bits; }
  void set(int, int value) override { bits = value; }
  bool raise(int, int value) override {
    *bits |= value;
    return true;
  }
};

TEST(SerialLink, OpensExclusivelyRawAndRunsASession) {
  testing::ensureCoreApplication();
  testing::FakeReader reader;
  const std::string path = reader.startPty();
  FakeLines lines;
  auto link = SerialLink::open(path, true, lines);
  EXPECT_EQ(*lines.bits, TIOCM_DTR | TIOCM_RTS);
  try {
    // The first link is still open, so this second open of the same path must throw busy.
    SerialLink::open(path, false, lines);
    ADD_FAILURE() << "opened twice";
  } catch (const SerialLink::OpenError& error) {
    EXPECT_EQ(error, SerialLink::OpenError(SerialLink::OpenError::Kind::busy, 0));
  }
  link->setLines(false, std::nullopt);
  EXPECT_EQ(*lines.bits, TIOCM_RTS) << "DTR cleared, RTS as it was";
  // From here get gives nothing. Had setLines called set, bits would hold a value again, so an
  // empty bits proves that nothing was written.
  lines.bits.reset();
  link->setLines(true, true);
  EXPECT_FALSE(lines.bits) << "nothing changes when the lines can't be read";

  ManualClock clock;
  ReaderSession session(*link, clock);
  EXPECT_EQ(runTask(session.hello()).deviceID, "a0b1c2d3e4f50617");
  link->close();
  reader.stop();
}

TEST(SerialLink, MissingPathFailsWithItsErrno) {
  try {
    SerialLink::open("/dev/does-not-exist-vesk", true);
    ADD_FAILURE();
  } catch (const SerialLink::OpenError& error) {
    EXPECT_EQ(error, SerialLink::OpenError(SerialLink::OpenError::Kind::failed, ENOENT));
  }
}

TEST(ReaderPort, MacAddressFromTheSerialText) {
  // Colons are optional in the input, and the result is lower case with colons. All zeros, 11
  // digits or 13 digits give no address.
  const struct {
    const char* serial;
    std::optional<std::string> mac;
  } cases[] = {
      {"A0B1C2D3E4F5", "a0:b1:c2:d3:e4:f5"}, {"a0:b1:c2:d3:e4:f5", "a0:b1:c2:d3:e4:f5"},
      {"000000000000", std::nullopt},        {"A0B1C2D3E4F", std::nullopt},
      {"A0B1C2D3E4F56", std::nullopt},       {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReaderPort::macAddress(c.serial), c.mac) << c.serial;
}

TEST(DeviceMonitor, KeepsReaderPortsAndReportsChanges) {
  EXPECT_FALSE(ReaderPort::fromDevice("/dev/ttyACM0", "10c4", "ea60", "x", 1)) << "another vendor";
  EXPECT_FALSE(ReaderPort::fromDevice("/dev/ttyACM0", "303a", "0002", "x", 1)) << "another product";
  const auto a = *ReaderPort::fromDevice("/dev/ttyACM0", "303a", "1001", "A0B1C2D3E4F5", 1);
  const auto b = *ReaderPort::fromDevice("/dev/ttyACM1", "303a", "1001", "", 2);
  EXPECT_EQ(b.serial, "");
  EXPECT_EQ(b.productID, 0x1001);

  DeviceMonitor monitor;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> calls;
  monitor.onChange = [&](const auto& all, const auto& added, const auto& removed) {
    calls.emplace_back(all.size(), added.size(), removed.size());
  };
  // Neither the empty arrival nor 99, which no port has, causes a call, so four steps give two
  // entries.
  monitor.arrived({a, b});
  monitor.arrived({});
  monitor.removed({1});
  monitor.removed({99});
  EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>{{2, 2, 0}, {1, 0, 1}}));
  EXPECT_EQ(monitor.ports(), std::vector<ReaderPort>{b});

  // One batch: the reader restarts on the same port, then another goes and comes back.
  calls.clear();
  auto restarted = b;
  restarted.serial = "A0B1C2D3E4F6";
  // Each pair is an arriving port or, with nullopt, a removal by number. Neighbours of one kind
  // are reported together: removing 2 gives {0, 0, 1}, the two arrivals {2, 2, 0}, removing 1 {1,
  // 0, 1}, and the return of a {2, 1, 0}.
  monitor.apply({{std::nullopt, 2}, {restarted, 0}, {a, 0}, {std::nullopt, 1}, {a, 0}});
  EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>{
                       {0, 0, 1}, {2, 2, 0}, {1, 0, 1}, {2, 1, 0}}));
  EXPECT_EQ(monitor.ports(), (std::vector<ReaderPort>{a, restarted}));
}

}  // namespace
}  // namespace vesk::links
