// Replies with invalid fields, limits and the transfer's recovery paths, each against
// the fake reader over a pty.
#include "vesk/links/reader_session.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/task_outcomes.h"
#include "base/crc32.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::links {
namespace {

using testing::FakeFault;
using testing::FakeReaderConnection;
using testing::failureOf;
using testing::finishedTask;
using testing::runTask;
using Action = FakeFault::Action;

// Builds a hello reply: version at byte 0, maxPayload at 2, window at 4, profile at 5, geometry at
// 6, free space at 14, total at 22 and firmware text from 39. The size is applied before change
// runs, so the patches below index the final bytes; 38 cuts off the last fixed byte, and larger
// sizes add x characters of firmware.
Bytes hello(std::size_t size = 39, std::function<void(Bytes&)> change = {}) {
  Bytes out = {1, 0, 0x10, 0x10, 8,
               1, 1, 0,    1,    0};  // version 1, 4112, window 8, profile 1, geometry 1, fonts 1
  appendLE32(out, 1);
  appendLE64(out, 100);
  appendLE64(out, 200);
  out.push_back(0);
  append(out, Bytes{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06, 0x17});
  out.resize(size, 'x');
  if (change) change(out);
  return out;
}

// Builds a 12-byte features reply with maxBooks 64 at byte 6 and maxChunk 0x1000 = 4096 at byte 8,
// low byte first.
Bytes features(std::function<void(Bytes&)> change) {
  Bytes out = {1, 0, 0x17, 0, 0, 0, 64, 0, 0, 0x10, 1, 1};
  change(out);
  return out;
}

TEST(Hello, RefusesCapabilitiesOutOfRange) {
  // The patches work on single bytes: 0x1011 is a maxPayload of 4113, a total of 50 lies below the
  // 100 free bytes, and a maxChunk of 0x1005 = 4101 exceeds the 4112 - 12 = 4100 bytes that a
  // chunk frame can carry. An error reply needs two bytes for its code, so one byte counts as
  // malformed.
  const struct {
    const char* name;
    FakeFault fault;
    const char* message;
  } cases[] = {
      {"38 bytes", FakeFault::replyWith(RequestKind::hello, hello(38)),
       "The reader's capabilities are unsupported or malformed."},
      {"64 bytes", FakeFault::replyWith(RequestKind::hello, hello(64)),
       "The reader's capabilities are unsupported or malformed."},
      {"maxPayload 127",
       FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[2] = 127, b[3] = 0; })),
       "The reader's capabilities are unsupported or malformed."},
      {"maxPayload 4113", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[2] = 0x11; })),
       "The reader's capabilities are unsupported or malformed."},
      {"window 0", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[4] = 0; })),
       "The reader's capabilities are unsupported or malformed."},
      {"window 9", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[4] = 9; })),
       "The reader's capabilities are unsupported or malformed."},
      {"profile 0", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[5] = 0; })),
       "The reader's capabilities are unsupported or malformed."},
      {"geometry 0", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[6] = 0; })),
       "The reader's capabilities are unsupported or malformed."},
      {"total below free", FakeFault::replyWith(RequestKind::hello, hello(39, [](Bytes& b) { b[22] = 50; })),
       "The reader's capabilities are unsupported or malformed."},
      {"features 11 bytes", FakeFault::replyWith(RequestKind::features, Bytes(11, 1)),
       "The reader's extended capabilities are malformed."},
      {"maxBooks 0", FakeFault::replyWith(RequestKind::features, features([](Bytes& b) { b[6] = 0; })),
       "The reader's extended capabilities are malformed."},
      {"maxBooks 129", FakeFault::replyWith(RequestKind::features, features([](Bytes& b) { b[6] = 129; })),
       "The reader's extended capabilities are malformed."},
      {"maxChunk 4097",
       FakeFault::replyWith(RequestKind::features, features([](Bytes& b) { b[8] = 1, b[9] = 0x10; })),
       "The reader's extended capabilities are malformed."},
      {"maxChunk above frame",
       FakeFault::replyWith(RequestKind::features, features([](Bytes& b) { b[8] = 5; })),
       "The reader's extended capabilities are malformed."},
      {"unexpected type", FakeFault::typed(RequestKind::hello, 0x82), "an unexpected reply (130)"},
      {"one-byte error", FakeFault::replyWith(RequestKind::hello, Bytes{1}, 1, 0xFF),
       "The reader returned a malformed reply."},
  };
  for (const auto& c : cases) {
    FakeReaderConnection connection;
    connection.reader.addFault(c.fault);
    connection.connect();
    EXPECT_EQ(failureOf(connection.session->hello()), ProtocolFailure::malformed(c.message)) << c.name;
    // Capabilities stay unset even where hello itself was valid and the features reply failed, so
    // later calls cannot work with half of them.
    EXPECT_FALSE(connection.session->caps()) << c.name;
  }

  // With no firmware text the reply is down to its 39 fixed bytes and must still be accepted.
  FakeReaderConnection shortest;
  shortest.reader.firmware.clear();
  shortest.connect();
  EXPECT_EQ(runTask(shortest.session->hello()).firmware, "");
}

TEST(Request, RefusesPayloadsAboveTheFrameLimitWithoutSending) {
  FakeReaderConnection c;
  c.reader.maxPayload = 1024;
  // maxChunk has to fit the smaller payload, 1024 - 12 = 1012, or hello would refuse the features.
  c.reader.features->maxChunk = 1000;
  c.connect();
  // A limit applies even before hello has brought the reader's own: 4113 bytes are already too
  // many.
  EXPECT_EQ(failureOf(c.session->request(RequestKind::wifi, Bytes(4113))),
            ProtocolFailure::malformed("The request exceeds the reader's frame limit.", 10));
  runTask(c.session->hello());
  EXPECT_EQ(failureOf(c.session->request(RequestKind::wifi, Bytes(1025))).code, 10);
  auto lock = c.reader.lock();
  EXPECT_EQ(c.reader.received.size(), 2u) << "only hello and features went out";
}

TEST(Request, SequenceNumbersAreSharedAndWrap) {
  // The counter does not belong to a session, so the test can place it at the last 16-bit value; 0
  // follows as an ordinary number.
  setSequenceNumberForTesting(65535);
  EXPECT_EQ(nextSequenceNumber(), 65535);
  EXPECT_EQ(nextSequenceNumber(), 0);
}

TEST(Catalog, PagesAreCheckedForConsistency) {
  // A page is 8 header bytes, generation 4, total 2 and start 2, followed by 54 bytes for each
  // book. The caller picks total and start freely, so a page can contradict its own contents.
  const auto page = [](std::uint32_t generation, std::uint16_t total, std::uint16_t start,
                       std::vector<DeviceBook> books) {
    Bytes out;
    appendLE32(out, generation);
    appendLE16(out, total);
    appendLE16(out, start);
    for (const auto& b : books) {
      append(out, b.id);
      appendLE32(out, b.size);
      append(out, Bytes(32, 0));
      out.push_back(static_cast<std::uint8_t>(b.committed ? 1 : 0));
      out.push_back(0);
    }
    return out;
  };
  const DeviceBook a{"aaaaaaaaaaaaaaaa", 1, "", true, false, false, false};
  const DeviceBook b{"bbbbbbbbbbbbbbbb", 2, "", true, false, false, false};
  // The two-page cases begin with two of three books, so a sound second page has generation 1,
  // start 2 and a new id; each case breaks one of these. A page without books while some are
  // outstanding is refused, since it would not move the start forward.
  const struct {
    const char* name;
    std::vector<Bytes> pages;
    ProtocolFailure failure;
  } cases[] = {
      {"short", {Bytes(7)}, ProtocolFailure::malformed("The reader returned a malformed catalog page.")},
      {"generation changed",
       {page(1, 3, 0, {a, b}), page(2, 3, 2, {a})},
       ProtocolFailure::malformed("The reader's catalog changed between pages.", 7)},
      {"start repeated",
       {page(1, 3, 0, {a, b}), page(1, 3, 0, {a})},
       ProtocolFailure::malformed("The reader returned an inconsistent catalog page.")},
      {"empty page of a full catalog",
       {page(1, 3, 0, {})},
       ProtocolFailure::malformed("The reader returned an inconsistent catalog page.")},
      {"duplicate across pages",
       {page(1, 3, 0, {a, b}), page(1, 3, 2, {a})},
       ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.")},
      {"upper case",
       {page(1, 1, 0, {DeviceBook{"AAAAAAAAAAAAAAAA", 1, "", true, false, false, false}})},
       ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.")},
      {"size 0",
       {page(1, 1, 0, {DeviceBook{"aaaaaaaaaaaaaaaa", 0, "", true, false, false, false}})},
       ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.")},
      {"flags 16",
       {[&] {
         Bytes p = page(1, 1, 0, {a});
         // Within an entry, byte 52 follows 16 id, 4 size and 32 hash bytes and holds the flags;
         // the session does not accept the bit 16.
         p[8 + 52] = 16;
         return p;
       }()},
       ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.")},
      {"reserved",
       {[&] {
         Bytes p = page(1, 1, 0, {a});
         p[8 + 53] = 1;
         return p;
       }()},
       ProtocolFailure::malformed("The reader returned an invalid or duplicate catalog entry.")},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    // The pages are queued in order, so they answer successive catalogPage requests.
    for (const auto& p : each.pages) c.reader.addFault(FakeFault::replyWith(RequestKind::catalogPage, p));
    c.connect();
    EXPECT_EQ(failureOf(c.session->catalog()), each.failure) << each.name;
  }
  FakeReaderConnection empty;
  // An untouched fake has no books but is at generation 1, so an empty catalog is a valid result
  // and not an inconsistent page.
  empty.connect();
  const auto catalog = runTask(empty.session->catalog());
  EXPECT_TRUE(catalog.books.empty());
  EXPECT_EQ(catalog.generation, 1u);
}

// The pattern repeats after 251 bytes, which does not divide 1024, so data put at a wrong chunk
// offset shows: byte 0 is 0, while byte 1024 is 1024 - 4 * 251 = 20.
Bytes pack(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}
Bytes idOf(const Bytes& bytes) { return *vesk::fromLowerHex(vesk::sha256Hex(bytes), 32); }
// Status 0 acknowledges and 1 asks for a resend; the offset is the durable length or the place to
// go back to.
Bytes ack(std::uint8_t status, std::uint32_t offset) {
  Bytes out{status};
  appendLE32(out, offset);
  return out;
}

// Type 5 is a chunk frame, with its offset after the 8 identity bytes. Resent chunks appear again
// in order of arrival, which makes the list a trace of the transfer.
std::vector<std::uint32_t> chunkOffsets(testing::FakeReader& reader) {
  auto lock = reader.lock();
  std::vector<std::uint32_t> offsets;
  for (const auto& frame : reader.received) {
    if (frame.type == 5) offsets.push_back(loadLE32(frame.payload.data() + 8));
  }
  return offsets;
}

TEST(ObjectTransfer, RecoversFromBusyResendAndShortPrefix) {
  const Bytes bytes = pack(3000);
  // Chunks start at 0, 1024 and 2048, and two may be in flight. When the first is refused, the
  // reply to the second is discarded, durable is still 0, and both go out again before 2048
  // follows.
  const struct {
    const char* name;
    std::vector<FakeFault> faults;
    std::vector<std::uint32_t> offsets;
  } cases[] = {
      {"busy chunk resends from the durable length",
       {FakeFault(RequestKind::objectChunk, Action::busy)},
       {0, 1024, 0, 1024, 2048}},
      {"resend request", {FakeFault(RequestKind::objectChunk, Action::resend)}, {0, 1024, 0, 1024, 2048}},
      {"acknowledged short of the end asks for the prefix",
       {FakeFault::replyWith(RequestKind::objectChunk, ack(0, 0), 3),
        FakeFault::replyWith(RequestKind::objectPrefix,
                             [] {
                               // Three acknowledgements of 0 leave all bytes sent but durable at
                               // 0, so sendChunks asks for the prefix and goes on from 2000 with
                               // the last 1000 bytes.
                               Bytes p;
                               appendLE32(p, 2000);
                               p.push_back(0);
                               return p;
                             }())},
       // The spoiled acknowledgements left the reader holding nothing: it asks for 0.
       {0, 1024, 2048, 2000, 0, 1024, 2048}},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    c.reader.window = 2;
    c.reader.features->maxChunk = 1024;
    for (const auto& f : each.faults) c.reader.addFault(f);
    c.connect();
    runTask(c.session->hello());
    const std::string id = runTask(c.session->sendObject(idOf(bytes), bytes, "label"));
    // The fake takes the book identity from bytes 20 to 27 of the pack, which give the 16 digits
    // expected here.
    EXPECT_EQ(id, vesk::toHex(std::span(bytes).subspan(20, 8))) << each.name;
    EXPECT_EQ(chunkOffsets(c.reader), each.offsets) << each.name;
  }
}

TEST(ObjectTransfer, RefusesInvalidRepliesAndEndlessRestarts) {
  const Bytes bytes = pack(3000);
  const auto resume = [](std::uint32_t at) {
    Bytes b;
    appendLE32(b, at);
    return b;
  };
  // After two chunks 2048 bytes are out, so an offset of 2500 passes the test against the size of
  // 3000 but not the one against what was sent. Seventeen '0' characters have the right length,
  // but the status byte is 48 instead of 1. The count of -1 repeats the resend until the limit on
  // stalled restarts ends the transfer.
  const struct {
    const char* name;
    FakeFault fault;
    const char* message;
  } cases[] = {
      {"resume 3 bytes", FakeFault::replyWith(RequestKind::beginObject, Bytes(3)),
       "The reader returned an invalid pack resume point."},
      {"resume above size", FakeFault::replyWith(RequestKind::beginObject, resume(3001)),
       "The reader returned an invalid pack resume point."},
      {"status 2", FakeFault::replyWith(RequestKind::objectChunk, ack(2, 1024)),
       "The reader returned an invalid durable offset."},
      {"beyond what was sent", FakeFault::replyWith(RequestKind::objectChunk, ack(0, 2500)),
       "The reader returned an invalid durable offset."},
      {"verify 0", FakeFault::replyWith(RequestKind::verifyObject, Bytes(17, '0')),
       "The reader did not verify a valid book identity."},
      {"verify non-hex",
       FakeFault::replyWith(RequestKind::verifyObject,
                            [] {
                              Bytes b(17, 'g');
                              b[0] = 1;
                              return b;
                            }()),
       "The reader did not verify a valid book identity."},
      {"prefix flag 2", FakeFault::replyWith(RequestKind::objectPrefix, Bytes{0, 0, 0, 0, 2}),
       "The reader returned an invalid object prefix."},
      {"resend forever", FakeFault(RequestKind::objectChunk, Action::resend, -1),
       "The reader kept asking for the same part of the object again."},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    c.reader.window = 2;
    c.reader.features->maxChunk = 1024;
    c.reader.addFault(each.fault);
    // The prefix is requested when the acknowledgements stop short of the end, so this case must
    // also spoil the three chunk replies.
    if (std::string(each.name) == "prefix flag 2") {
      c.reader.addFault(FakeFault::replyWith(RequestKind::objectChunk, ack(0, 0), 3));
    }
    c.connect();
    runTask(c.session->hello());
    EXPECT_EQ(failureOf(c.session->sendObject(idOf(bytes), bytes, "label")),
              ProtocolFailure::malformed(each.message))
        << each.name;
  }
}

// Before any reply, the reader's whole window of the largest chunks it takes is out: a
// smaller window or chunk leaves a slow link idle for part of every round trip.
TEST(ObjectTransfer, FillsTheReadersWindowWithTheLargestChunksItTakes) {
  // The object exceeds the largest window, 8 * 4096 = 32768 bytes, so the end of the data does not
  // cut the count short.
  const Bytes bytes = pack(40'000);
  // A chunk holds the smaller of the chunk limit and maxPayload - 12. In the last case the session
  // assumes 4096 for lack of features, so 2060 - 12 = 2048 decides.
  const struct {
    const char* name;
    int window;
    int maxPayload;
    std::optional<int> maxChunk;  // none: the reader answers no features
    std::size_t inFlight, chunk;
  } cases[] = {
      {"the largest window and chunks", 8, 4112, 4096, 8, 4096},
      {"the reader's window", 3, 4112, 4096, 3, 4096},
      {"the reader's chunk limit", 8, 4112, 1000, 8, 1000},
      {"the reader's frame limit", 8, 2060, std::nullopt, 8, 2048},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    c.reader.window = each.window;
    c.reader.maxPayload = each.maxPayload;
    if (each.maxChunk) {
      c.reader.features->maxChunk = *each.maxChunk;
    } else {
      c.reader.features.reset();
    }
    // sendChunks waits for the oldest chunk first, so silence there keeps the window from being
    // refilled until the wait runs out.
    c.reader.addFault(FakeFault(RequestKind::objectChunk, Action::silence));
    c.connect();
    runTask(c.session->hello());
    c.letTimeRun();
    EXPECT_EQ(failureOf(c.session->sendObject(idOf(bytes), bytes, "label")).kind,
              ProtocolFailure::Kind::silent)
        << each.name;
    // One more round trip, so that the reader has taken every chunk before it is asked.
    c.clock.setStepPerReading(Clock::Duration::zero());
    runTask(c.session->objectPrefix(idOf(bytes)));
    std::vector<std::size_t> lengths;
    auto lock = c.reader.lock();
    for (const auto& frame : c.reader.received) {
      if (frame.type == 5) lengths.push_back(frame.payload.size() - 12);
    }
    EXPECT_EQ(lengths, std::vector<std::size_t>(each.inFlight, each.chunk)) << each.name;
  }
}

TEST(ObjectTransfer, ResumesAtTheReadersDurableCopyAndStopsWhenCancelled) {
  const Bytes bytes = pack(3000);
  FakeReaderConnection c;
  // The fake already holds all 3000 bytes under this identity, so the resume offset equals the
  // size and no chunk is needed; progress is still called once, with the starting offset.
  c.reader.objects[idOf(bytes)] = testing::FakeObject{3000, 1, "", bytes, false};
  c.connect();
  runTask(c.session->hello());
  std::vector<std::uint32_t> progress;
  runTask(c.session->sendObject(idOf(bytes), bytes, "label",
                                [&](std::uint32_t d, std::uint32_t) {
                                  progress.push_back(d);
                                  return finishedTask();
                                }));
  EXPECT_EQ(progress, std::vector<std::uint32_t>{3000});
  EXPECT_TRUE(chunkOffsets(c.reader).empty());

  // Set before the start, the flag does not keep beginObject from going out, but sendChunks throws
  // before its first chunk.
  std::atomic<bool> cancel = true;
  const Bytes other = pack(5000);
  EXPECT_THROW(runTask(c.session->sendObject(idOf(other), other, "label", {}, &cancel)), Cancelled);
  EXPECT_TRUE(chunkOffsets(c.reader).empty());
}

TEST(ObjectTransfer, LabelsKeepTheirFirstSixtyCharactersAsAPersonCountsThem) {
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string accented = "e\u0301";                  // é as two code points
  const std::string family = "\U0001F469\u200D\U0001F467";  // one emoji of three code points
  // Sixty accented letters are 120 code points and 180 UTF-8 bytes, yet count as 60. After sixty
  // families the ! is the 61st character and is dropped. A label below the limit passes unchanged.
  const struct {
    std::string label, sent;
  } cases[] = {
      {repeat("a", 70), repeat("a", 60)},
      {repeat(accented, 61), repeat(accented, 60)},
      {repeat(family, 60) + "!", repeat(family, 60)},
      {"Short", "Short"},
  };
  for (const auto& each : cases) {
    const Bytes bytes = pack(100);
    FakeReaderConnection c;
    c.connect();
    runTask(c.session->hello());
    runTask(c.session->sendObject(idOf(bytes), bytes, each.label));
    auto lock = c.reader.lock();
    EXPECT_EQ(c.reader.objects.at(idOf(bytes)).label, each.sent) << each.label;
  }
}

TEST(Request, ErrorReplyOfTwoBytesIsARefusalWithoutMessage) {
  FakeReaderConnection c;
  // Code 3 in two bytes, low byte first, is a complete error reply with an empty message; one byte
  // fewer is the malformed case in the hello table.
  c.reader.addFault(FakeFault::replyWith(RequestKind::hello, Bytes{3, 0}, 1, 0xFF));
  c.connect();
  EXPECT_EQ(failureOf(c.session->hello()), ProtocolFailure::refused(3, ""));
}

TEST(HandCopy, IsCheckedBeforeAnythingIsSent) {
  const DeviceBook good{"aaaaaaaaaaaaaaaa", 5, "", false, true, true, false};
  DeviceBook committed = good, notHand = good, upper = good;
  // Each copy breaks one of the three conditions: not committed, hand-copied, and a lower-case id.
  committed.committed = true;
  notHand.handCopy = false;
  upper.id = "AAAAAAAAAAAAAAAA";
  FakeReaderConnection c;
  // This reply waits unused through the refusals, because they send nothing, and then answers the
  // one good request. Removal is confirmed by an empty reply, so even a single zero byte is an
  // error.
  c.reader.addFault(FakeFault::replyWith(RequestKind::removeHandCopy, Bytes{0}));
  c.connect();
  for (const auto& book : {committed, notHand, upper}) {
    EXPECT_EQ(failureOf(c.session->removeHandCopy(book, 1)),
              ProtocolFailure::malformed("Invalid hand-copied book identity."));
  }
  EXPECT_TRUE(chunkOffsets(c.reader).empty());
  {
    auto lock = c.reader.lock();
    // No hello was run either, so the list of received frames must be entirely empty.
    EXPECT_TRUE(c.reader.received.empty());
  }
  EXPECT_EQ(failureOf(c.session->removeHandCopy(good, 1)),
            ProtocolFailure::malformed("Invalid removal reply."));
}

}  // namespace
}  // namespace vesk::links
