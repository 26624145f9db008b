/*
 * Runs the link against real loopback sockets, with a fake reader for sessions and a bare listener
 * for silence. Covers the sizes of sealed records, both kinds of key mismatch, and readers that
 * never answer or aren't there. Handshake deadlines use a manual clock, while connecting and
 * polling take real time.
 */
#include "vesk/links/network_link.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/wireless_failure.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::links {
namespace {

using testing::runTask;

// Fixed, reproducible keys that differ by seed: key(1) starts 1, 14, 27, and values wrap at 256.
Key32 key(std::uint8_t seed) {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 13 * i);
  return k;
}

Key32 publicOf(const Key32& priv) {
  Key32 out;
  vesk_noise_public_key(out.data(), priv.data());
  return out;
}

struct NoiseReader {
  NoiseReader() { testing::ensureCoreApplication(); }
  testing::FakeReader reader;
  ManualClock clock;
  Key32 computer = key(1);
  Key32 readerKey = key(2);
  std::uint16_t port = 0;
  // Gives the reader its own private key and the computer's public one, the mirror image of what
  // the link is given.
  void start() { port = reader.startNoise(readerKey, publicOf(computer)); }
};

TEST(NetworkLink, RunsASessionInsideNoiseRecords) {
  NoiseReader fake;
  fake.start();
  NetworkLink link({"127.0.0.1", fake.port}, fake.computer, publicOf(fake.readerKey), fake.clock);
  runTask(link.open(std::chrono::seconds(10)));
  ReaderSession session(link, fake.clock);
  EXPECT_EQ(runTask(session.hello()).deviceID, "a0b1c2d3e4f50617");
  {
    auto lock = fake.reader.lock();
    // Drops the records left by hello(), so that the first three counted below come from the large
    // write.
    fake.reader.records.clear();
  }
  // 10,000 bytes go out as records of 4352, 4352 and 1296 plaintext bytes.
  runTask(link.write(Bytes(10'000, 'x')));
  runTask(session.catalog());  // a round trip, so the reader has seen everything before
  auto lock = fake.reader.lock();
  ASSERT_GE(fake.reader.records.size(), 3u);
  // Sizes include the 16-byte tag but not the 2-byte length prefix: 4352 + 16 = 4368 and 1296 + 16
  // = 1312.
  EXPECT_EQ(std::vector<std::size_t>(fake.reader.records.begin(), fake.reader.records.begin() + 3),
            (std::vector<std::size_t>{4368, 4368, 1312}));
  lock.unlock();
  link.close();
  EXPECT_THROW(runTask(link.read(std::chrono::milliseconds(10))), LinkLost);
}

TEST(NetworkLink, WrongKeysAreNotTrusted) {
  // Each case changes one key from the pair the fake reader uses, key(1) and key(2). Both must end
  // in the same failure, whichever side notices the mismatch.
  const struct {
    const char* name;
    Key32 computer;
    Key32 readerPublic;
  } cases[] = {
      {"the reader doesn't know this computer", key(9), publicOf(key(2))},
      {"the reader isn't the one paired", key(1), publicOf(key(8))},
  };
  for (const auto& each : cases) {
    NoiseReader fake;
    fake.start();
    NetworkLink link({"127.0.0.1", fake.port}, each.computer, each.readerPublic, fake.clock);
    try {
      runTask(link.open(std::chrono::seconds(10)));
      ADD_FAILURE() << each.name;
    } catch (const WirelessFailure& failure) {
      EXPECT_EQ(failure.kind, WirelessFailure::Kind::notTrusted) << each.name;
      EXPECT_STREQ(
          failure.what(),
          "The reader didn’t accept this computer’s key, or answered with a key that isn’t its own. Pair "
          "it again over USB.");
    }
    EXPECT_TRUE(link.isClosed()) << each.name;
  }
}

TEST(NetworkLink, SilentOrAbsentReaders) {
  testing::ensureCoreApplication();
  ManualClock clock;
  // A listener that accepts but never answers: timed out one time-out after message 1.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // accept() is never called: the kernel completes the connection from the backlog, so message 1
  // is sent and nothing replies.
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  // Each reading moves the clock 6 s. With the deadline 10 s after the first reading, the second
  // is at 6 s and the third at 12 s, so the time-out comes after one 200 ms poll instead of ten
  // real seconds.
  clock.setStepPerReading(std::chrono::seconds(6));
  NetworkLink silent({"127.0.0.1", port}, key(1), publicOf(key(2)), clock);
  try {
    runTask(silent.open(std::chrono::seconds(10)));
    ADD_FAILURE();
  } catch (const WirelessFailure& failure) {
    EXPECT_EQ(failure.kind, WirelessFailure::Kind::timedOut);
  }
  EXPECT_TRUE(silent.isClosed());
  ::close(listener);

  // Nobody listening: the connection's own error, at once.
  NetworkLink refused({"127.0.0.1", port}, key(1), publicOf(key(2)), clock);
  // With the listener closed, loopback refuses the connection. That arrives as an errno and not as
  // a WirelessFailure.
  EXPECT_THROW(runTask(refused.open(std::chrono::seconds(10))), std::system_error);
  EXPECT_TRUE(refused.isClosed());
}

}  // namespace
}  // namespace vesk::links
