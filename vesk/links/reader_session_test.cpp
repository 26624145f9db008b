/*
 * Runs ReaderSession against a scripted fake reader. The first test walks one session through its
 * requests in order, the parameterised suite crosses the table of operations with the table of
 * faults and compares the failure that comes out, and the last test covers disturbances that a
 * session survives. The helpers at the top build books, log lines and payloads whose values agree
 * with each other, so changing one usually means changing its partners. Faults and stock data are
 * set on the fake before connect(), except for the busy fault added at the very end.
 */
#include "vesk/links/reader_session.h"
#include "vesk/links/wireless_channel.h"

#include "tests/support/reader/fake_reader_connection.h"
#include "tests/support/reader/task_outcomes.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace vesk::links {
namespace {

using testing::FakeFault;
using testing::FakeReaderConnection;
using testing::finishedTask;
using testing::runTask;
using Action = FakeFault::Action;
using Kind = ProtocolFailure::Kind;

constexpr char bookA[] = "0123456789abcdef";
// The source begins with the book's 16 digits and is padded with 48 more to 64, the length of a
// SHA-256 in hex.
const std::string sourceA = std::string(bookA) + std::string(48, 'e');

// handCopy drives two fields in opposite directions: the fourth is its negation, the sixth the
// flag itself.
DeviceBook book(std::string id, std::uint32_t size, bool handCopy = false) {
  return DeviceBook{QString::fromStdString(id), size, QString(64, 'c'), !handCopy, true, handCopy, false};
}

// The interaction of 5 is what the snapshot test expects back in the receipt, so the two change
// together.
std::string positionLine() {
  return R"({"book":")" + std::string(bookA) +
         R"(","type":"position","anchor":"00000000000000aa","generation":3,)"
         R"("family":0,"size":1,"progress":42,"bookmarks":["00000000000000ab"],"source":")" +
         sourceA + R"(","fingerprint":77,"exists":true,"interaction":5})";
}

// Source, generation 3, fingerprint 77 and interaction 5 repeat those of positionLine(), and the
// epoch is that of the stock event log; only the anchor names a new place. deviceID has to equal
// the identity the fake reports in hello(), or apply() throws before sending. Because readAt is
// set, apply() also requires the keepsClock feature.
StateApplication place() {
  StateApplication change;
  change.operation = std::string(32, '9');
  change.deviceID = "a0b1c2d3e4f50617";
  change.epoch = "0102030405060708";
  change.catalog = 1;
  change.book = bookA;
  change.source = sourceA;
  change.generation = 3;
  change.fingerprint = 77;
  change.interaction = 5;
  change.anchor = "00000000000000cc";
  change.size = 1;
  change.readAt = 1'700'000'000;
  return change;
}

Bytes objectBytes(std::size_t size) {
  Bytes bytes(size);
  // The cast keeps the low eight bits: the bytes run 1, 8, 15 and so on, and index 37 gives 260,
  // stored as 4. The content depends on the size alone, so a test can predict it.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// An object is named by the SHA-256 of its content, as 32 raw bytes; the digest is well-formed
// hex, so the dereference holds.
Bytes objectID(const Bytes& bytes) { return *vesk::fromLowerHex(vesk::sha256Hex(bytes), 32); }

// A reader with three books, a state log, and (for the transfer) window 2 and chunks of 1024.
void stockReader(testing::FakeReader& reader) {
  // The hand copy sits at index 2, where the session test picks it for removal.
  reader.books = {book("1111111111111111", 10), book("2222222222222222", 20),
                  book("3333333333333333", 30, true)};
  reader.window = 2;
  reader.features->maxChunk = 1024;
  reader.positionLines = {positionLine()};
  reader.eventLog = R"({"book":")" + std::string(bookA) +
                    R"(","type":"bookmark","seq":1,"anchor":"00000000000000bb","epoch":"0102030405060708"})"
                    "\n";
}

// The steps depend on their order: the removal leaves two books, the pack must be sent before the
// catalog lists it, the second snapshot continues from the first one's receipt, and placeOutcome()
// asks about the place applied just before.
TEST(ReaderSession, EveryRequestKindAgainstTheFakeReaderOverAPty) {
  FakeReaderConnection c;
  stockReader(c.reader);
  c.connect();
  ReaderSession& s = *c.session;

  const ReaderCapabilities caps = runTask(s.hello());
  EXPECT_EQ(caps.deviceID, "a0b1c2d3e4f50617");
  EXPECT_EQ(caps.window, 2);
  ASSERT_TRUE(caps.features);
  EXPECT_EQ(caps.features->maxChunk, 1024);
  EXPECT_EQ(s.caps(), caps);

  const auto catalog = runTask(s.catalog());
  EXPECT_EQ(catalog.generation, 1u);
  EXPECT_EQ(catalog.books, c.reader.books);

  runTask(s.removeHandCopy(catalog.books[2], catalog.generation));
  EXPECT_EQ(c.reader.books.size(), 2u);

  const Bytes pack = objectBytes(3000);
  std::vector<std::uint32_t> durable;
  // The callback returns a finished task, so reporting progress adds no wait of its own. It is
  // called with 0 before data is durable, then with running totals: 1024, 2048 and 3000.
  const std::string bookID = runTask(s.sendObject(
      objectID(pack), pack, "A book", [&](std::uint32_t d, std::uint32_t) {
        durable.push_back(d);
        return finishedTask();
      }));
  EXPECT_EQ(bookID, vesk::toHex(std::span(pack).subspan(20, 8)));  // the source hash in the pack header
  EXPECT_EQ(durable, (std::vector<std::uint32_t>{0, 1024, 2048, 3000}));
  {
    // Chunk payloads carry 12 bytes ahead of the data, with the offset at byte 8, so the data
    // length is the payload size less 12. The last chunk holds 3000 - 2048 = 952 bytes.
    std::vector<std::pair<std::uint32_t, std::size_t>> chunks;
    // Frames are read under the fake's lock; the enclosing block releases it before the next
    // request runs.
    auto lock = c.reader.lock();
    for (const auto& frame : c.reader.received) {
      if (frame.type == 5) chunks.emplace_back(loadLE32(frame.payload.data() + 8), frame.payload.size() - 12);
    }
    EXPECT_EQ(chunks,
              (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 1024}, {1024, 1024}, {2048, 952}}));
    EXPECT_EQ(c.reader.objects.begin()->second.label, "A book");
  }
  const auto prefix = runTask(s.objectPrefix(objectID(pack)));
  EXPECT_EQ(prefix.prefix, 3000u);
  EXPECT_TRUE(prefix.complete);

  const CatalogEntry entry{QString::fromStdString(bookID), 3000, QString::fromStdString(vesk::sha256Hex(pack))};
  // The order is deliberately unsorted: bookID comes from the pack's bytes 20 to 27, the first
  // being 20 * 7 + 1 = 141, or 8d in hex, which sorts after 1111111111111111. The read-back below
  // therefore shows the entries swapped.
  const std::vector<CatalogEntry> entries = {entry, {"1111111111111111", 10, QString(64, 'c')}};
  EXPECT_EQ(runTask(s.writeCatalog(2, entries, {entry.hash}, std::string(32, 'f'))), 2u);
  const auto readBack = runTask(s.catalog());
  EXPECT_EQ(readBack.generation, 2u);
  ASSERT_EQ(readBack.books.size(), 2u);
  EXPECT_EQ(readBack.books[0].id, "1111111111111111") << "sorted by identifier with a token";
  EXPECT_EQ(readBack.books[1].hash, entry.hash);

  const StateSnapshot snapshot = runTask(s.stateSnapshot(std::nullopt));
  ASSERT_EQ(snapshot.events.size(), 2u);
  EXPECT_EQ(snapshot.events[0].kind, ReaderEvent::Kind::position);
  EXPECT_EQ(snapshot.events[1].kind, ReaderEvent::Kind::bookmark);
  EXPECT_EQ(snapshot.receipt.epoch, "0102030405060708");
  // The log is short enough for one snapshot, so the receipt ends at the log's full length and
  // reports nothing more.
  EXPECT_EQ(snapshot.receipt.offset, c.reader.eventLog.size());
  EXPECT_EQ(snapshot.receipt.interaction, 5u);
  EXPECT_FALSE(snapshot.receipt.more);
  // The cursor already stands at the end of the log, so the bookmark doesn't come again, while the
  // current position is sent with each snapshot.
  const StateSnapshot next = runTask(s.stateSnapshot(snapshot.receipt.cursor()));
  EXPECT_EQ(next.events.size(), 1u) << "only the positions after the cursor";

  const PlaceOutcome applied = runTask(s.apply(place()));
  EXPECT_EQ(applied.result, 1);
  EXPECT_EQ(applied.fingerprint, 0xabcdef01u);
  EXPECT_EQ(runTask(s.placeOutcome(place().operation, "a0b1c2d3e4f50617")), applied);

  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
  EXPECT_EQ(runTask(s.setClock(now)), std::nullopt) << "it had no clock";
  // Thirty seconds later the reply still names 1'765'000'000: setClock() returns the time held
  // before the call, not the one just set.
  EXPECT_EQ(runTask(s.setClock(now + std::chrono::seconds(30))), 1'765'000'000u) << "its clock before this";

  EXPECT_TRUE(runTask(s.request(RequestKind::switchFirmware, {})).empty());
  const auto timing = runTask(s.finish());
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->bytes, 100u);
  EXPECT_EQ(timing->books, 1200u);
}

// --- fault scripts: every one ends in its failure, never a hang ---

using Outcome = std::variant<ProtocolFailure, LinkLost>;

// `kind` is the request that the fault hits, which need not be the first one `run` sends.
// `prepare` may be empty and is tested before use.
struct Operation {
  const char* name;
  RequestKind kind;
  std::function<QCoro::Task<void>(ReaderSession&)> run;
  std::function<void(testing::FakeReader&)> prepare = {};
};

QCoro::Task<void> sendPack(ReaderSession& s) {
  // The pack lives in this coroutine's frame, so it outlasts the suspension inside sendObject().
  const Bytes pack = objectBytes(3000);
  co_await s.sendObject(objectID(pack), pack, "label");
}

QCoro::Task<void> writeTwo(ReaderSession& s) {
  std::vector<CatalogEntry> entries = {{bookA, 5, QString(64, 'a')}, {"1111111111111111", 9, QString(64, 'b')}};
  co_await s.writeCatalog(2, std::move(entries), {});
}

// Built on the first call and then shared by the parameter range, the test body and the name
// generator, so an index means the same entry in all three. Several entries run the same call and
// differ only in the request that fails: sendPack serves begin, chunk and verify, and hello()
// serves both hello and features. The write entry alters the fake's feature flags so that writeTwo
// goes through the single writeCatalog request instead of the begin, data and commit sequence.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"hello", RequestKind::hello, [](ReaderSession& s) -> QCoro::Task<void> { co_await s.hello(); }},
      {"features", RequestKind::features, [](ReaderSession& s) -> QCoro::Task<void> { co_await s.hello(); }},
      {"catalog", RequestKind::catalogPage,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.catalog(); }},
      {"begin", RequestKind::beginObject, sendPack},
      {"chunk", RequestKind::objectChunk, sendPack},
      {"verify", RequestKind::verifyObject, sendPack},
      {"prefix", RequestKind::objectPrefix,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.objectPrefix(Bytes(32, 1)); }},
      {"write", RequestKind::writeCatalog, writeTwo,
       [](testing::FakeReader& r) { r.features->flags = 0x16; }},
      {"catalogBegin", RequestKind::catalogBegin, writeTwo},
      {"catalogData", RequestKind::catalogData, writeTwo},
      {"catalogCommit", RequestKind::catalogCommit, writeTwo},
      {"finish", RequestKind::finish,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.request(RequestKind::finish, {}); }},
      {"switch", RequestKind::switchFirmware,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.request(RequestKind::switchFirmware, {}); }},
      {"boundary", RequestKind::stateBoundary,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.stateSnapshot(std::nullopt); }},
      {"page", RequestKind::statePage,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.stateSnapshot(std::nullopt); }},
      {"apply", RequestKind::applyPlace,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.apply(place()); }},
      {"outcome", RequestKind::placeOutcome,
       [](ReaderSession& s) -> QCoro::Task<void> {
         co_await s.placeOutcome(place().operation, "a0b1c2d3e4f50617");
       }},
      {"clock", RequestKind::setClock,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.setClock(std::chrono::system_clock::now()); }},
      {"pair", RequestKind::pair,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await WirelessChannel::pair(s, Key32{}, "Desk"); }},
      {"wifi", RequestKind::wifi,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await WirelessChannel::info(s, Key32{}); }},
      {"remove", RequestKind::removeHandCopy,
       [](ReaderSession& s) -> QCoro::Task<void> { co_await s.removeHandCopy(book(bookA, 5, true), 1); }},
  };
  return all;
}

// `silent` marks faults that leave the session without a usable answer; the test then lets time
// run so that the wait can expire.
struct Script {
  const char* name;
  FakeFault::Action action;
  bool silent;
};

const Script scripts[] = {
    {"busyForever", Action::busy, false}, {"error", Action::error, false},
    {"silence", Action::silence, true},   {"staleSeq", Action::staleSeq, true},
    {"badCrc", Action::badCrc, true},     {"hangUp", Action::hangUp, false},
};

// Failures are compared whole, so codes and messages here must match the session's own texts and,
// for the error script, the code 9 and "nope" that the test puts into the fault.
Outcome expected(const Operation& op, const Script& script) {
  switch (script.action) {
    case Action::busy:
      // A busy chunk isn't reported as a refusal: the session goes on sending the same part until
      // it gives up with this failure.
      if (op.kind == RequestKind::objectChunk) {
        return ProtocolFailure::malformed("The reader kept asking for the same part of the object again.");
      }
      return ProtocolFailure::refused(1, "busy");
    case Action::error:
      return ProtocolFailure::refused(9, "nope");
    case Action::hangUp:
      return LinkLost("the reader went away");
    // Silence, a stale sequence number and a bad checksum all end alike, as none of them delivers
    // an answer the session accepts.
    default:
      return ProtocolFailure::silent();
  }
}

// The first tuple element indexes operations(), the second scripts.
class FaultScript : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FaultScript, EndsInItsFailure) {
  const Operation& op = operations()[std::get<0>(GetParam())];
  const Script& script = scripts[std::get<1>(GetParam())];
  if (op.kind == RequestKind::objectChunk && script.action == Action::staleSeq) {
    GTEST_SKIP() << "acknowledgements carry durable lengths, so one under a neighbour's number is still true";
  }
  FakeReaderConnection c;
  stockReader(c.reader);
  // This has to follow stockReader() and precede connect(), so that hello() already sees the
  // changed features.
  if (op.prepare) op.prepare(c.reader);
  // The count of -1 keeps the fault in force for every retry, unlike the counted faults in the
  // last test.
  FakeFault fault(op.kind, script.action, -1);
  fault.code = 9;
  fault.message = "nope";
  c.reader.addFault(fault);
  c.connect();
  // Most operations need capabilities before they send anything. The hello and features entries
  // are left out because their fault would make this early hello() throw outside the try block.
  const bool needsHello = op.kind != RequestKind::hello && op.kind != RequestKind::features;
  if (needsHello) runTask(c.session->hello());
  if (script.silent) c.letTimeRun();
  const Outcome want = expected(op, script);
  try {
    runTask(op.run(*c.session));
    ADD_FAILURE() << "no failure";
  } catch (const ProtocolFailure& failure) {
    // The held alternative is asserted first, since std::get on the other one would throw instead
    // of reporting a mismatch.
    ASSERT_TRUE(std::holds_alternative<ProtocolFailure>(want)) << failure.message;
    EXPECT_EQ(failure, std::get<ProtocolFailure>(want));
  } catch (const LinkLost& lost) {
    ASSERT_TRUE(std::holds_alternative<LinkLost>(want)) << lost.why;
    EXPECT_EQ(lost.why, std::get<LinkLost>(want).why);
  }
  // A hello() that fails, even at its features step, must leave no capabilities behind.
  if (!needsHello) {
    EXPECT_FALSE(c.session->caps());
  }
}

// The 21 operations and 6 scripts give 126 cases, with names such as hello_busyForever. GoogleTest
// accepts only letters, digits and underscores there, so table names must keep to them and stay
// unique.
INSTANTIATE_TEST_SUITE_P(AllKinds, FaultScript,
                         ::testing::Combine(::testing::Range<std::size_t>(0, operations().size()),
                                            ::testing::Range<std::size_t>(0, std::size(scripts))),
                         [](const auto& info) {
                           return std::string(operations()[std::get<0>(info.param)].name) + "_" +
                                  scripts[std::get<1>(info.param)].name;
                         });

TEST(ReaderSession, BusyRetriesAndHarmlessDisturbancesStillSucceed) {
  const struct {
    const char* name;
    FakeFault fault;
  } cases[] = {
      {"busy twice", FakeFault(RequestKind::hello, Action::busy, 2)},
      {"one-byte splits", FakeFault(RequestKind::hello, Action::split, -1)},
      {"console noise", FakeFault(RequestKind::hello, Action::noise, -1)},
      {"features unknown", FakeFault::error(RequestKind::features, 2, "unknown")},
  };
  for (const auto& each : cases) {
    FakeReaderConnection c;
    c.reader.addFault(each.fault);
    c.connect();
    SCOPED_TRACE(each.name);
    const auto caps = runTask(c.session->hello());
    EXPECT_EQ(caps.deviceID, "a0b1c2d3e4f50617") << each.name;
    // A refused features request doesn't fail hello(); the capabilities just arrive without
    // features.
    EXPECT_EQ(caps.features.has_value(), each.fault.kind != RequestKind::features) << each.name;
  }
  FakeReaderConnection c;
  c.reader.addFault(FakeFault(RequestKind::hello, Action::noise, -1));
  c.connect();
  runTask(c.session->hello());
  const auto lines = c.session->decoder().consoleLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[vesk] a line of console output");
  // Three busy replies: three sends, each with its own sequence number.
  c.reader.addFault(FakeFault(RequestKind::catalogPage, Action::busy, 3));
  auto lock = c.reader.lock();
  // Clearing drops the frames sent by hello(), so the count below covers catalog() alone. The lock
  // is given up while the request runs and taken again to read the result.
  c.reader.received.clear();
  lock.unlock();
  // Two busy replies were survived above; the third uses up the attempts, and the refusal reaches
  // the caller.
  EXPECT_THROW(runTask(c.session->catalog()), ProtocolFailure);
  lock.lock();
  ASSERT_EQ(c.reader.received.size(), 3u);
  EXPECT_NE(c.reader.received[0].seq, c.reader.received[1].seq);
  EXPECT_NE(c.reader.received[1].seq, c.reader.received[2].seq);
}

}  // namespace
}  // namespace vesk::links
