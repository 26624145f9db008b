#pragma once

// A reader that speaks the session protocol, for tests: over a pty, a socket pair or
// loopback TCP through the Noise channel. It keeps its state in plain fields that a
// test sets before it starts serving (or between requests, under lock()), and it can
// misbehave on purpose through fault scripts, one list per request kind.

#include "vesk/links/device_book.h"
#include "vesk/links/frame.h"
#include "vesk/links/reader_session.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesk::testing {

using links::Bytes;
using links::RequestKind;

struct FakeFault {
  enum class Action {
    busy,       // an error reply with code 1
    error,      // an error reply with `code` and `message`
    reply,      // `payload` in place of the proper reply (every invalid field)
    replyType,  // the proper reply under frame type `type`
    silence,    // no reply at all
    staleSeq,   // the proper reply under another sequence number
    badCrc,     // the proper reply with one CRC bit flipped
    split,      // the proper reply written one byte at a time
    noise,      // console text before and after the proper reply
    resend,     // object chunks: ask to resend from the durable length
    hangUp,     // the connection closes instead of a reply
    actThenHangUp,  // the request takes effect, then the connection closes: the reply is lost
    mutter,     // console lines and no reply, as a reader busy with something else
  };
  FakeFault(RequestKind kind, Action action, int times = 1) : kind(kind), action(action), times(times) {}
  static FakeFault error(RequestKind kind, std::uint16_t code, std::string message, int times = 1) {
    FakeFault fault(kind, Action::error, times);
    fault.code = code;
    fault.message = std::move(message);
    return fault;
  }
  // `type` 0 keeps the proper reply type.
  static FakeFault replyWith(RequestKind kind, Bytes payload, int times = 1, std::uint8_t type = 0) {
    FakeFault fault(kind, Action::reply, times);
    fault.payload = std::move(payload);
    fault.type = type;
    return fault;
  }
  static FakeFault typed(RequestKind kind, std::uint8_t type, int times = 1) {
    FakeFault fault(kind, Action::replyType, times);
    fault.type = type;
    return fault;
  }

  RequestKind kind;
  Action action;
  int times;  // how many requests of this kind it spoils; -1 for all
  int skip = 0;  // requests of this kind answered properly first
  std::uint16_t code = 0;
  std::string message;
  Bytes payload;
  std::uint8_t type = 0;
};

struct FakeObject {
  std::uint32_t size = 0;
  std::uint8_t type = 0;
  std::string label;
  Bytes data;  // what the reader holds durably
  bool verified = false;
};

struct FakeNetwork {
  std::string ssid;
  std::int8_t rssi = -50;
  std::uint8_t security = 1;
};

class FakeReader {
 public:
  FakeReader();
  ~FakeReader();
  FakeReader(const FakeReader&) = delete;
  FakeReader& operator=(const FakeReader&) = delete;

  // Serves the master side of a new pty in raw mode; returns the path to open.
  std::string startPty();
  // Serves one end of a new socket pair; returns the other end (owned by the caller).
  int startSocketPair();
  // Listens on loopback TCP and serves connections through the Noise channel as the
  // responder with `readerPrivate`, trusting only `macPublic`. Returns the port.
  std::uint16_t startNoise(std::array<std::uint8_t, 32> readerPrivate,
                           std::array<std::uint8_t, 32> macPublic);
  void stop();

  void addFault(FakeFault fault);
  void clearFaults();
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // --- the reader's state (touch under lock() while serving) ---
  // Hello.
  std::uint16_t helloVersion = 1;
  int maxPayload = 4112;
  int window = 8;
  int profileNum = 1;
  int geometry = 1;
  int fontSet = 1;
  std::uint64_t freeBytes = 8'000'000;  // staged bytes take from it
  std::uint64_t totalBytes = 16'000'000;
  bool updatePending = false;
  std::array<std::uint8_t, 8> deviceID{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06, 0x17};
  std::string firmware = "vesk 1.0";
  // What it runs after a firmware switch: it restarts into it (none: the same firmware).
  std::optional<std::string> firmwareAfterSwitch;
  // Extended capabilities; nothing answers the features request with code 2.
  std::optional<ReaderCapabilities::Features> features =
      ReaderCapabilities::Features{1, 0x17, 64, 4096, 1, 1};
  // Catalog.
  std::uint32_t generation = 1;
  std::vector<DeviceBook> books;
  int catalogPageSize = 2;
  // Objects by their full id.
  std::map<Bytes, FakeObject> objects;
  // Catalog transactions by token: the 32-byte header and the body received so far.
  struct Transaction {
    Bytes header;
    Bytes body;
  };
  std::map<Bytes, Transaction> transactions;
  // State log: position lines (one per book) and the event lines after them.
  std::array<std::uint8_t, 8> logEpoch{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::string> positionLines;
  std::string eventLog;  // event lines, each ending in a line feed
  std::uint32_t stateWindowBytes = 65536;  // events per snapshot; small to make many pages
  std::uint64_t snapshotID = 0x1122334455667788;
  // Places: the encoded change held per operation id, and the result to answer.
  std::map<Bytes, Bytes> appliedPlaces;
  std::uint8_t placeResult = 1;
  std::uint32_t placeGeneration = 1;
  std::uint32_t placeFingerprint = 0xabcdef01;
  // Clock.
  std::optional<std::uint32_t> clock;
  // Pairing: replies given in order (status 1 waiting, 2 declined); then the key.
  std::deque<std::uint8_t> pairingReplies;
  std::array<std::uint8_t, 32> readerPublic{};
  Bytes pairedMacKey;
  std::string pairedMacName;
  // Wi-Fi.
  std::optional<std::string> connectedNetwork;
  std::uint8_t pairedState = 0;  // 0 none, 1 this computer, 2 another
  std::vector<FakeNetwork> networks;
  int scanPolls = 1;  // scan-result requests answered "still scanning" first
  bool scanFails = false;
  std::string joinedSSID;
  std::string joinedPassword;
  int joinPolls = 1;             // join-state requests answered "joining" first
  std::uint8_t joinOutcome = 2;  // joined
  std::vector<std::uint8_t> wifiSubOperations;
  // What arrived, for assertions: every request frame, and the sizes of the Noise
  // records received after the handshake.
  std::vector<links::Frame> received;
  std::vector<std::size_t> records;

 private:
  struct Output {
    std::vector<Bytes> writes;
    bool hangUp = false;
    bool separate = false;  // one-byte splits: each piece its own write
  };
  Output receive(std::span<const std::uint8_t> bytes);
  Output answer(const links::Frame& request);
  Bytes reply(RequestKind kind, const Bytes& payload, std::uint8_t& type);
  Bytes helloReply() const;
  Bytes catalogPage(const Bytes& request) const;
  Bytes stateBoundary(const Bytes& request);
  Bytes statePage(const Bytes& request) const;
  Bytes wifi(const Bytes& request);
  Bytes snapshotBytes(std::uint32_t from) const;
  std::optional<FakeFault> takeFault(RequestKind kind);

  void serveDescriptor(int fd);
  void serveNoise(int listener, std::array<std::uint8_t, 32> readerPrivate,
                  std::array<std::uint8_t, 32> macPublic);

  std::mutex mutex_;
  links::FrameDecoder decoder_;
  std::vector<FakeFault> faults_;
  int stopPipe_[2] = {-1, -1};
  int slaveFD_ = -1;
  std::thread thread_;
  Bytes snapshot_;  // the snapshot being served
  int scanPollsLeft_ = 0;
  int joinPollsLeft_ = 0;
};

// A QCoreApplication for tests that run coroutines (QCoro::waitFor needs an event loop).
void ensureCoreApplication();

}  // namespace vesk::testing
