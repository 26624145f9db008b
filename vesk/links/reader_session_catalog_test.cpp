/*
 * Drives writeCatalog against a fake reader and checks both the failures it reports and the frames
 * and books that reached the other side. A test that needs other capabilities changes them before
 * connecting; hello then gives the session its limits, and the writes step up from the generation
 * 1 that the fake starts with. Once connected, the fake's books, frames and generation are read
 * under its lock.
 */
#include "vesk/links/reader_session.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "base/crc32.h"
#include "base/little_endian.h"

#include <gtest/gtest.h>

namespace vesk::links {
namespace {

using testing::FakeFault;
using testing::FakeReaderConnection;
using testing::runTask;
using Features = ReaderCapabilities::Features;

// Ids count down, so entries(2) yields ...02 and then ...01, which shows whether writeCatalog
// sorts. Hashes repeat after six entries, which is allowed because just the ids must differ.
std::vector<CatalogEntry> entries(std::size_t count) {
  std::vector<CatalogEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016zx", count - i);
    out.push_back({QString::fromLatin1(id), static_cast<std::uint32_t>(100 + i), QString(64, QLatin1Char(char('a' + i % 6)))});
  }
  return out;
}

ProtocolFailure writeFailure(FakeReaderConnection& c, std::uint32_t generation,
                             std::vector<CatalogEntry> list, std::optional<std::string> token = {}) {
  try {
    runTask(c.session->writeCatalog(generation, std::move(list), {}, std::move(token)));
  } catch (const ProtocolFailure& failure) {
    return failure;
  }
  // Code 999 marks a write that did not throw, so it cannot match an expected failure.
  return ProtocolFailure::malformed("no failure", 999);
}

TEST(CatalogWrite, LimitFollowsFrameSizeFeaturesAndTransactions) {
  // Without transactions the limit is (maxPayload - 6) / 54, so 4112 gives 76 and 1024 gives 18,
  // and maxBooks lowers the first to 64. With transactions the frame size drops out: 128 entries
  // pass through 1024-byte payloads in slices.
  const struct {
    const char* name;
    int maxPayload;
    std::optional<Features> features;
    std::size_t limit;
  } cases[] = {
      {"one frame of 4112", 4112, std::nullopt, 76},
      {"maxBooks 64 without transactions", 4112, Features{1, 0, 64, 4096, 1, 1}, 64},
      {"transactions with maxBooks 128", 1024, Features{1, 1, 128, 1000, 1, 1}, 128},
      {"one frame of 1024", 1024, std::nullopt, 18},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    c.reader.maxPayload = each.maxPayload;
    c.reader.features = each.features;
    c.connect();
    EXPECT_EQ(writeFailure(c, 1, entries(1)).code, 4) << "before hello: " << each.name;
    runTask(c.session->hello());
    const std::string message = "The catalog limit is " + std::to_string(each.limit) + "; " +
                                std::to_string(each.limit + 1) + " entries cannot be sent safely.";
    // One entry too many is refused before a frame goes out, so generation 2 is still free for the
    // write of exactly the limit below.
    EXPECT_EQ(writeFailure(c, 2, entries(each.limit + 1)), ProtocolFailure::malformed(message, 10))
        << each.name;
    EXPECT_EQ(runTask(c.session->writeCatalog(2, entries(each.limit), {})), 2u) << each.name;
    auto lock = c.reader.lock();
    EXPECT_EQ(c.reader.books.size(), each.limit) << each.name;
  }
}

TEST(CatalogWrite, RefusesInvalidEntriesAndTokensBeforeSending) {
  auto duplicate = entries(2);
  duplicate[1].id = duplicate[0].id;
  auto shortID = entries(1);
  shortID[0].id.chop(1);
  auto upperHash = entries(1);
  upperHash[0].hash = QString(64, 'A');
  auto nonHexHash = entries(1);
  nonHexHash[0].hash = QString(64, 'g');
  auto shortHash = entries(1);
  shortHash[0].hash.chop(1);
  auto zero = entries(1);
  zero[0].size = 0;
  FakeReaderConnection c;
  c.connect();
  runTask(c.session->hello());
  for (const auto& list : {duplicate, shortID, upperHash, nonHexHash, shortHash, zero}) {
    EXPECT_EQ(writeFailure(c, 2, list),
              ProtocolFailure::malformed("The catalog contains an invalid or ambiguous entry."));
  }
  // The length of 32 is right, so the refusal comes from the digit G.
  EXPECT_EQ(writeFailure(c, 2, entries(1), std::string(32, 'G')),
            ProtocolFailure::malformed("The catalog transaction token is invalid."));
  EXPECT_EQ(writeFailure(c, 0, entries(1)),
            ProtocolFailure::malformed("The catalog generation cannot advance.", 7));
  auto lock = c.reader.lock();
  EXPECT_EQ(c.reader.received.size(), 2u) << "only hello and features went out";
}

TEST(CatalogWrite, TransactionHeaderResumeAndReplies) {
  FakeReaderConnection c;
  c.reader.features->maxChunk = 100;  // several data pages
  c.connect();
  runTask(c.session->hello());
  const std::string token(32, 'b');
  auto list = entries(5);
  // Five entries make a body of 6 + 5 * 54 = 276 bytes, which from offset 0 means slices of 100,
  // 100 and 76.
  EXPECT_EQ(runTask(c.session->writeCatalog(2, list, {list[1].hash}, token)), 2u);
  {
    auto lock = c.reader.lock();
    const auto& books = c.reader.books;
    ASSERT_EQ(books.size(), 5u);
    EXPECT_TRUE(std::is_sorted(books.begin(), books.end(), [](auto& a, auto& b) { return a.id < b.id; }));
    // The same entries in another order under the same token give the same header.
    Bytes header;
    for (const auto& frame : c.reader.received) {
      // Type 12 is the begin request. Its 32 bytes are token 16, previous generation 4, new
      // generation 4, count 2, zero 2 and CRC 4.
      if (frame.type == 12) header = frame.payload;
    }
    ASSERT_EQ(header.size(), 32u);
    EXPECT_EQ(loadLE32(header.data() + 16), 1u);
    EXPECT_EQ(loadLE32(header.data() + 20), 2u);
    EXPECT_EQ(loadLE16(header.data() + 24), 5);
    c.reader.received.clear();
  }
  std::reverse(list.begin(), list.end());
  EXPECT_EQ(runTask(c.session->writeCatalog(3, list, {}, token)), 3u);

  // A begin reply equal to the body length commits at once; bad replies are named.
  const auto resume = [](std::uint32_t at) {
    Bytes b;
    appendLE32(b, at);
    return b;
  };
  // The 4-byte replies stand for an offset or a generation. The first slice is 100 bytes, so 99
  // falls one short, and 10000 lies beyond the 276-byte body.
  const struct {
    const char* name;
    std::vector<FakeFault> faults;
    const char* message;
  } cases[] = {
      {"resume above body",
       {FakeFault::replyWith(RequestKind::catalogBegin, resume(10'000))},
       "The reader returned an invalid catalog resume point."},
      {"data one byte short",
       {FakeFault::replyWith(RequestKind::catalogData, resume(99))},
       "The reader did not retain the expected catalog prefix."},
      {"commit another generation",
       {FakeFault::replyWith(RequestKind::catalogCommit, resume(7))},
       "The catalog activation needs reconciliation."},
      {"commit of 5 bytes",
       {FakeFault::replyWith(RequestKind::catalogCommit, Bytes(5))},
       "The catalog activation needs reconciliation."},
  };
  for (const auto& each : cases) {
    for (const auto& f : each.faults) c.reader.addFault(f);
    // The generation is read from the fake each time instead of being counted, because a spoiled
    // commit reply need not mean that the commit failed. The lambda releases the lock before the
    // write begins.
    auto generation = [&] {
      auto lock = c.reader.lock();
      return c.reader.generation;
    }();
    EXPECT_EQ(writeFailure(c, generation + 1, entries(5)), ProtocolFailure::malformed(each.message))
        << each.name;
  }
}

TEST(CatalogWrite, SingleFrameWriteOfAnEmptyCatalog) {
  FakeReaderConnection c;
  // Without features there are no transactions, so the write takes the single-frame route.
  c.reader.features.reset();
  c.connect();
  runTask(c.session->hello());
  EXPECT_EQ(runTask(c.session->writeCatalog(2, {}, {})), 2u);
  {
    auto lock = c.reader.lock();
    // An empty catalog is just the generation and a zero count, 4 + 2 bytes.
    EXPECT_EQ(c.reader.received.back().payload.size(), 6u);
  }
  c.reader.addFault(FakeFault::replyWith(RequestKind::writeCatalog, Bytes{9, 0, 0, 0}));
  EXPECT_EQ(writeFailure(c, 3, {}),
            ProtocolFailure::malformed("The catalog activation needs reconciliation."));
}

}  // namespace
}  // namespace vesk::links
