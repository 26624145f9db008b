#include "tests/support/reader/fake_reader.h"

#include "tests/support/reader/raw_pty.h"

#include "noise/noise.h"
#include "base/crc32.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vesk::testing {

namespace {

using links::appendLE16;
using links::appendLE32;
using links::appendLE64;
using links::Frame;

std::uint8_t replyType(RequestKind kind) {
  return static_cast<std::uint8_t>((static_cast<int>(kind) + 1) | 0x80);
}

Bytes errorPayload(std::uint16_t code, const std::string& message) {
  Bytes out;
  appendLE16(out, code);
  links::append(out, message);
  return out;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    const ssize_t m = n < 0 && errno == ENOTSOCK ? ::write(fd, bytes.data() + at, bytes.size() - at) : n;
    if (m < 0 && errno == EINTR) continue;
    if (m <= 0) return;  // the other side has gone
    at += static_cast<std::size_t>(m);
  }
}

// Waits for `fd` or the stop pipe; false when stopping.
bool waitReadable(int fd, int stopFD) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFD, POLLIN, 0}};
  while (::poll(p, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return (p[1].revents & POLLIN) == 0;
}

std::optional<Bytes> readExact(int fd, int stopFD, std::size_t n) {
  Bytes out(n);
  std::size_t at = 0;
  while (at < n) {
    if (!waitReadable(fd, stopFD)) return std::nullopt;
    const ssize_t got = ::read(fd, out.data() + at, n - at);
    if (got <= 0) return std::nullopt;
    at += static_cast<std::size_t>(got);
  }
  return out;
}

std::optional<Bytes> readRecord(int fd, int stopFD) {
  const auto length = readExact(fd, stopFD, 2);
  if (!length) return std::nullopt;
  return readExact(fd, stopFD, static_cast<std::size_t>(((*length)[0] << 8) | (*length)[1]));
}

void writeRecord(int fd, std::span<const std::uint8_t> record) {
  Bytes out{static_cast<std::uint8_t>(record.size() >> 8), static_cast<std::uint8_t>(record.size())};
  links::append(out, record);
  writeAll(fd, out);
}

}  // namespace

void ensureCoreApplication() {
  static int argc = 1;
  static char name[] = "vesk-tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

FakeReader::FakeReader() {
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("no pipe for the fake reader");
  for (std::uint8_t i = 0; i < 32; ++i) readerPublic[i] = static_cast<std::uint8_t>(0x40 + i);
}

FakeReader::~FakeReader() {
  stop();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void FakeReader::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)::write(stopPipe_[1], &byte, 1);
    thread_.join();
    char drained;
    (void)::read(stopPipe_[0], &drained, 1);  // so that the reader can serve again
  }
  if (slaveFD_ >= 0) ::close(slaveFD_);
  slaveFD_ = -1;
}

void FakeReader::addFault(FakeFault fault) {
  std::lock_guard guard(mutex_);
  faults_.push_back(std::move(fault));
}

void FakeReader::clearFaults() {
  std::lock_guard guard(mutex_);
  faults_.clear();
}

std::string FakeReader::startPty() {
  const RawPty pty = openRawPty();
  slaveFD_ = pty.slave;
  thread_ = std::thread([this, master = pty.master] { serveDescriptor(master); });
  return pty.path;
}

int FakeReader::startSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("no socket pair");
  thread_ = std::thread([this, fd = fds[0]] { serveDescriptor(fd); });
  return fds[1];
}

std::uint16_t FakeReader::startNoise(std::array<std::uint8_t, 32> readerPrivate,
                                     std::array<std::uint8_t, 32> macPublic) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no loopback listener");
  }
  vesk_noise_public_key(readerPublic.data(), readerPrivate.data());
  thread_ = std::thread([=, this] { serveNoise(listener, readerPrivate, macPublic); });
  return ntohs(address.sin_port);
}

void FakeReader::serveDescriptor(int fd) {
  {
    std::lock_guard guard(mutex_);
    decoder_ = links::FrameDecoder();  // nothing half-read carries over from a cut connection
  }
  Bytes buffer(65536);
  while (waitReadable(fd, stopPipe_[0])) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    Output out;
    {
      std::lock_guard guard(mutex_);
      out = receive(std::span(buffer).first(static_cast<std::size_t>(n)));
    }
    if (out.separate) {
      for (const Bytes& piece : out.writes) writeAll(fd, piece);
    } else {
      Bytes joined;
      for (const Bytes& piece : out.writes) links::append(joined, piece);
      writeAll(fd, joined);
    }
    if (out.hangUp) break;
  }
  ::close(fd);
}

void FakeReader::serveNoise(int listener, std::array<std::uint8_t, 32> readerPrivate,
                            std::array<std::uint8_t, 32> macPublic) {
  while (waitReadable(listener, stopPipe_[0])) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    vesk_noise_handshake hs{};
    const auto* prologue = reinterpret_cast<const std::uint8_t*>(VESK_NOISE_PROLOGUE);
    vesk_noise_init(&hs, 0, prologue, VESK_NOISE_PROLOGUE_LENGTH, readerPrivate.data(), macPublic.data());
    vesk_noise_cipher send{}, recv{};
    const auto first = readRecord(fd, stopPipe_[0]);
    std::array<std::uint8_t, 32> ephemeral;
    for (std::size_t i = 0; i < ephemeral.size(); ++i) ephemeral[i] = static_cast<std::uint8_t>(7 * i + 3);
    Bytes second(48);
    // A computer whose key this reader doesn't trust is hung up on, as the firmware does.
    const bool trusted =
        first && vesk_noise_read_message(&hs, first->data(), first->size(), nullptr, 0) == 0 &&
        vesk_noise_write_message(&hs, ephemeral.data(), nullptr, 0, second.data(), 48) == 48 &&
        vesk_noise_split(&hs, &send, &recv) == 0;
    if (trusted) {
      writeRecord(fd, second);
      for (;;) {
        const auto record = readRecord(fd, stopPipe_[0]);
        if (!record || record->size() < 16) break;
        Bytes plain(record->size() - 16);
        if (vesk_noise_decrypt(&recv, record->data(), record->size(), plain.data()) < 0) break;
        Output out;
        {
          std::lock_guard guard(mutex_);
          records.push_back(record->size());
          out = receive(plain);
        }
        for (const Bytes& piece : out.writes) {
          for (std::size_t at = 0; at < piece.size(); at += 4352) {
            const auto part = std::span(piece).subspan(at, std::min<std::size_t>(4352, piece.size() - at));
            Bytes sealed(part.size() + 16);
            vesk_noise_encrypt(&send, part.data(), part.size(), sealed.data());
            writeRecord(fd, sealed);
          }
        }
        if (out.hangUp) break;
      }
    }
    vesk_noise_wipe(&hs, sizeof hs);
    ::close(fd);
    if (!first) break;
  }
  ::close(listener);
}

std::optional<FakeFault> FakeReader::takeFault(RequestKind kind) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind) continue;
    if (it->skip > 0) {
      --it->skip;
      return std::nullopt;
    }
    FakeFault fault = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

FakeReader::Output FakeReader::receive(std::span<const std::uint8_t> bytes) {
  Output out;
  for (const Frame& frame : decoder_.feed(bytes)) {
    Output one = answer(frame);
    for (auto& piece : one.writes) out.writes.push_back(std::move(piece));
    out.separate = out.separate || one.separate;
    if (one.hangUp) {
      out.hangUp = true;
      break;
    }
  }
  return out;
}

FakeReader::Output FakeReader::answer(const Frame& request) {
  Output out;
  if (request.type == 0 || request.type >= 0x80) return out;
  received.push_back(request);
  const auto kind = static_cast<RequestKind>(request.type - 1);
  const auto fault = takeFault(kind);
  using Action = FakeFault::Action;
  const Action action = fault ? fault->action : Action::noise;
  if (fault && action == Action::hangUp) {
    out.hangUp = true;
    return out;
  }
  if (fault && action == Action::silence) return out;
  if (fault && action == Action::mutter) {
    const std::string text = "[vesk] card not ready, waiting\nboot: still waiting for the card\n";
    out.writes.push_back(Bytes(text.begin(), text.end()));
    return out;
  }
  if (fault && action == Action::actThenHangUp) {
    std::uint8_t type = 0;
    (void)reply(kind, request.payload, type);
    out.hangUp = true;
    return out;
  }

  std::uint8_t type = replyType(kind);
  Bytes payload;
  if (fault && action == Action::busy) {
    type = Frame::errorType;
    payload = errorPayload(1, "busy");
  } else if (fault && action == Action::error) {
    type = Frame::errorType;
    payload = errorPayload(fault->code, fault->message);
  } else if (fault && action == Action::reply) {
    payload = fault->payload;
  } else if (fault && action == Action::resend && kind == RequestKind::objectChunk) {
    const auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& entry) {
      return std::equal(request.payload.begin(), request.payload.begin() + 8, entry.first.begin());
    });
    payload = {1};
    appendLE32(payload, it == objects.end() ? 0 : static_cast<std::uint32_t>(it->second.data.size()));
  } else {
    payload = reply(kind, request.payload, type);
  }
  if (fault && (action == Action::replyType || action == Action::reply) && fault->type != 0)
    type = fault->type;

  const std::uint16_t seq =
      fault && action == Action::staleSeq ? static_cast<std::uint16_t>(request.seq - 1) : request.seq;
  Bytes frame = Frame::encode(type, seq, payload);
  if (fault && action == Action::badCrc) frame.back() ^= 0x01;
  if (fault && action == Action::split) {
    for (const std::uint8_t byte : frame) out.writes.push_back({byte});
    out.separate = true;
  } else if (fault && action == Action::noise) {
    // A stray marker whose length field is impossible, so it is text at once.
    const std::string before = "[vesk] a line of console output\r\n\xA5\x01\x02\x03\xFF\xFF\n";
    const std::string after = "boot: another line of console text\n";
    out.writes.push_back(Bytes(before.begin(), before.end()));
    out.writes.push_back(std::move(frame));
    out.writes.push_back(Bytes(after.begin(), after.end()));
  } else {
    out.writes.push_back(std::move(frame));
  }
  return out;
}

Bytes FakeReader::helloReply() const {
  Bytes out;
  appendLE16(out, helloVersion);
  appendLE16(out, static_cast<std::uint16_t>(maxPayload));
  out.push_back(static_cast<std::uint8_t>(window));
  out.push_back(static_cast<std::uint8_t>(profileNum));
  appendLE16(out, static_cast<std::uint16_t>(geometry));
  appendLE16(out, static_cast<std::uint16_t>(fontSet));
  appendLE32(out, generation);
  appendLE64(out, freeBytes);
  appendLE64(out, totalBytes);
  out.push_back(updatePending ? 1 : 0);
  links::append(out, deviceID);
  links::append(out, firmware);
  return out;
}

Bytes FakeReader::catalogPage(const Bytes& request) const {
  const int start = request.size() >= 2 ? loadLE16(request.data()) : 0;
  Bytes out;
  appendLE32(out, generation);
  appendLE16(out, static_cast<std::uint16_t>(books.size()));
  appendLE16(out, static_cast<std::uint16_t>(start));
  for (int i = start; i < std::min<int>(start + catalogPageSize, static_cast<int>(books.size())); ++i) {
    const auto& book = books[static_cast<std::size_t>(i)];
    links::append(out, book.id);
    appendLE32(out, book.size);
    const Bytes hash = book.hash.isEmpty() ? Bytes(32, 0) : *vesk::fromLowerHex(book.hash.toStdString(), 32);
    links::append(out, hash);
    out.push_back(static_cast<std::uint8_t>((book.committed ? 1 : 0) | (book.present ? 2 : 0) |
                                            (book.handCopy ? 4 : 0) | (book.unreadable ? 8 : 0)));
    out.push_back(0);
  }
  return out;
}

Bytes FakeReader::snapshotBytes(std::uint32_t from) const {
  Bytes out;
  for (const auto& line : positionLines) {
    links::append(out, line);
    out.push_back('\n');
  }
  links::append(out, std::string_view(eventLog).substr(from));
  return out;
}

Bytes FakeReader::stateBoundary(const Bytes& request) {
  const bool sameEpoch =
      request.size() == 12 && std::equal(logEpoch.begin(), logEpoch.end(), request.begin());
  std::uint32_t from = sameEpoch ? loadLE32(request.data() + 8) : 0;
  from = std::min<std::uint32_t>(from, static_cast<std::uint32_t>(eventLog.size()));
  // At most `stateWindowBytes` of events (at least one line), cut after a whole line.
  std::uint32_t offset = static_cast<std::uint32_t>(eventLog.size());
  if (offset - from > stateWindowBytes) {
    std::size_t cut = eventLog.rfind('\n', from + stateWindowBytes - 1);
    if (cut == std::string::npos || cut < from) cut = eventLog.find('\n', from);
    offset = static_cast<std::uint32_t>(cut + 1);
  }
  snapshot_ = snapshotBytes(from);
  snapshot_.resize(snapshot_.size() - (eventLog.size() - offset));
  Bytes out;
  links::append(out, logEpoch);
  appendLE64(out, snapshotID);
  appendLE32(out, generation);
  appendLE32(out, static_cast<std::uint32_t>(snapshot_.size()));
  appendLE32(out, vesk::crc32(snapshot_));
  appendLE32(out, offset);
  appendLE32(out, static_cast<std::uint32_t>(eventLog.size()));
  appendLE16(out, static_cast<std::uint16_t>(positionLines.size()));
  appendLE16(out, offset < eventLog.size() ? 1 : 0);
  return out;
}

Bytes FakeReader::statePage(const Bytes& request) const {
  const std::uint32_t offset = request.size() == 12 ? loadLE32(request.data() + 8) : 0;
  const std::size_t pageSize =
      static_cast<std::size_t>(std::min<std::int64_t>(maxPayload - 16, features ? features->maxChunk : 4096));
  const std::size_t length =
      std::min(pageSize, snapshot_.size() - std::min<std::size_t>(offset, snapshot_.size()));
  Bytes out;
  appendLE64(out, snapshotID);
  appendLE32(out, static_cast<std::uint32_t>(snapshot_.size()));
  appendLE32(out, offset);
  links::append(out, std::span(snapshot_).subspan(std::min<std::size_t>(offset, snapshot_.size()), length));
  return out;
}

Bytes FakeReader::wifi(const Bytes& request) {
  if (request.empty()) return {};
  const std::uint8_t op = request[0];
  wifiSubOperations.push_back(op);
  Bytes out;
  switch (op) {
    case 7: {
      const std::string network = connectedNetwork.value_or("");
      out = {static_cast<std::uint8_t>(connectedNetwork ? 1 : 0), pairedState,
             static_cast<std::uint8_t>(network.size())};
      links::append(out, network);
      out.push_back(static_cast<std::uint8_t>(pairedMacName.size()));
      links::append(out, pairedMacName);
      break;
    }
    case 1:
      scanPollsLeft_ = scanPolls;
      break;
    case 2:
      if (scanFails) {
        out = {2, 0};
      } else if (scanPollsLeft_ > 0) {
        --scanPollsLeft_;
        out = {1, 0};
      } else {
        out = {0, static_cast<std::uint8_t>(networks.size())};
        for (const auto& network : networks) {
          out.push_back(static_cast<std::uint8_t>(network.rssi));
          out.push_back(network.security);
          out.push_back(static_cast<std::uint8_t>(network.ssid.size()));
          links::append(out, network.ssid);
        }
      }
      break;
    case 3: {
      vesk::LittleEndianReader reader{std::span<const std::uint8_t>(request).subspan(1)};
      const auto ssidLength = reader.u8();
      const auto ssid = ssidLength ? reader.bytes(*ssidLength) : std::nullopt;
      const auto passwordLength = reader.u8();
      const auto password = passwordLength ? reader.bytes(*passwordLength) : std::nullopt;
      if (ssid && password) {
        joinedSSID.assign(ssid->begin(), ssid->end());
        joinedPassword.assign(password->begin(), password->end());
      }
      break;
    }
    case 4:
      joinPollsLeft_ = joinPolls;
      break;
    case 5:
      if (joinPollsLeft_ > 0) {
        --joinPollsLeft_;
        out = {1};
      } else {
        out = {joinOutcome};
      }
      break;
    default:
      break;
  }
  return out;
}

Bytes FakeReader::reply(RequestKind kind, const Bytes& payload, std::uint8_t& type) {
  const auto refuse = [&](std::uint16_t code, const std::string& message) {
    type = Frame::errorType;
    return errorPayload(code, message);
  };
  Bytes out;
  switch (kind) {
    case RequestKind::hello:
      return helloReply();
    case RequestKind::features: {
      if (!features) return refuse(2, "unknown request");
      appendLE16(out, features->revision);
      appendLE32(out, features->flags);
      appendLE16(out, static_cast<std::uint16_t>(features->maxBooks));
      appendLE16(out, static_cast<std::uint16_t>(features->maxChunk));
      out.push_back(features->anchorVersion);
      out.push_back(features->families);
      return out;
    }
    case RequestKind::catalogPage:
      return catalogPage(payload);
    case RequestKind::beginObject: {
      if (payload.size() < 37) return refuse(4, "bad begin");
      const Bytes id(payload.begin(), payload.begin() + 32);
      const std::uint32_t size = loadLE32(payload.data() + 32);
      FakeObject& object = objects[id];
      if (object.size != size) {
        freeBytes += object.data.size();
        object = FakeObject{size, payload[36], {}, {}, false};
      }
      object.type = payload[36];
      object.label.assign(payload.begin() + 37, payload.end());
      appendLE32(out, static_cast<std::uint32_t>(object.data.size()));
      return out;
    }
    case RequestKind::objectChunk: {
      if (payload.size() < 13) return refuse(4, "bad chunk");
      const auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& entry) {
        return std::equal(payload.begin(), payload.begin() + 8, entry.first.begin());
      });
      if (it == objects.end()) return refuse(5, "unknown object");
      FakeObject& object = it->second;
      const std::uint32_t offset = loadLE32(payload.data() + 8);
      const std::size_t length = payload.size() - 12;
      const std::size_t held = object.data.size();
      if (offset > held || offset + length > object.size) {
        out.push_back(1);
        appendLE32(out, static_cast<std::uint32_t>(held));
        return out;
      }
      if (offset + length > held && offset + length - held > freeBytes) return refuse(10, "The card is full.");
      if (offset + length > held) {
        freeBytes -= offset + length - held;
        object.data.insert(object.data.end(), payload.begin() + 12 + (held - offset), payload.end());
      }
      out.push_back(0);
      appendLE32(out, static_cast<std::uint32_t>(object.data.size()));
      return out;
    }
    case RequestKind::objectPrefix: {
      const auto it = objects.find(payload);
      const std::uint32_t held = it == objects.end() ? 0 : static_cast<std::uint32_t>(it->second.data.size());
      appendLE32(out, held);
      out.push_back(it != objects.end() && held == it->second.size ? 1 : 0);
      return out;
    }
    case RequestKind::verifyObject: {
      const auto it = objects.find(payload);
      if (it == objects.end() || it->second.data.size() != it->second.size ||
          vesk::sha256Hex(it->second.data) != vesk::toHex(payload)) {
        return refuse(6, "The pack did not verify.");
      }
      it->second.verified = true;
      out.push_back(1);
      // A pack names its book by the first 8 bytes of its source's SHA-256 (header bytes 20 to 27).
      if (it->second.type == 1) {
        const Bytes& data = it->second.data;
        links::append(out, data.size() >= 28 ? vesk::toHex(std::span(data).subspan(20, 8)) : std::string(16, '0'));
      }
      return out;
    }
    case RequestKind::writeCatalog:
    case RequestKind::catalogCommit: {
      Bytes body = payload;
      if (kind == RequestKind::catalogCommit) {
        const auto it = transactions.find(payload);
        if (it == transactions.end()) return refuse(8, "unknown transaction");
        if (vesk::crc32(it->second.body) != loadLE32(it->second.header.data() + 28)) {
          return refuse(9, "catalog checksum");
        }
        body = it->second.body;
        transactions.erase(it);
      }
      if (body.size() < 6 || loadLE32(body.data()) != generation + 1 ||
          body.size() != 6 + 54 * static_cast<std::size_t>(loadLE16(body.data() + 4))) {
        return refuse(7, "stale catalog");
      }
      generation = loadLE32(body.data());
      std::vector<DeviceBook> next;
      for (std::size_t at = 6; at < body.size(); at += 54) {
        DeviceBook book;
        book.id = QString::fromLatin1(reinterpret_cast<const char*>(body.data() + at), 16);
        book.size = loadLE32(body.data() + at + 16);
        const Bytes hash(body.begin() + static_cast<std::ptrdiff_t>(at + 20), body.begin() + static_cast<std::ptrdiff_t>(at + 52));
        book.hash = QString::fromStdString(vesk::toHex(hash));
        book.committed = true;
        // Present when its file was already here or its object was verified in this transfer.
        const auto staged = objects.find(hash);
        book.present = (staged != objects.end() && staged->second.verified) ||
                       std::any_of(books.begin(), books.end(), [&](const DeviceBook& b) {
                         return b.committed && b.present && b.id == book.id && b.hash == book.hash;
                       });
        next.push_back(std::move(book));
      }
      // Hand copies live outside the catalog and stay.
      for (const DeviceBook& b : books)
        if (b.handCopy) next.push_back(b);
      books = std::move(next);
      appendLE32(out, generation);
      return out;
    }
    case RequestKind::catalogBegin: {
      if (payload.size() != 32) return refuse(4, "bad header");
      if (loadLE32(payload.data() + 16) != generation) return refuse(7, "stale catalog");
      const Bytes token(payload.begin(), payload.begin() + 16);
      Transaction& transaction = transactions[token];
      if (transaction.header != payload) transaction = Transaction{payload, {}};
      appendLE32(out, static_cast<std::uint32_t>(transaction.body.size()));
      return out;
    }
    case RequestKind::catalogData: {
      if (payload.size() < 20) return refuse(4, "bad data");
      const auto it = transactions.find(Bytes(payload.begin(), payload.begin() + 16));
      if (it == transactions.end()) return refuse(8, "unknown transaction");
      if (loadLE32(payload.data() + 16) != it->second.body.size()) return refuse(8, "out of order");
      it->second.body.insert(it->second.body.end(), payload.begin() + 20, payload.end());
      appendLE32(out, static_cast<std::uint32_t>(it->second.body.size()));
      return out;
    }
    case RequestKind::finish: {
      out.push_back(1);
      for (std::uint32_t i = 1; i <= 12; ++i) appendLE32(out, i * 100);
      return out;
    }
    case RequestKind::switchFirmware:
      if (firmwareAfterSwitch) firmware = *firmwareAfterSwitch;
      return out;
    case RequestKind::stateBoundary:
      return stateBoundary(payload);
    case RequestKind::statePage:
      return statePage(payload);
    case RequestKind::applyPlace: {
      if (payload.size() < 16) return refuse(4, "bad place");
      appliedPlaces[Bytes(payload.begin(), payload.begin() + 16)] = payload;
      out.push_back(placeResult);
      appendLE32(out, placeGeneration);
      appendLE32(out, placeFingerprint);
      links::append(out, *vesk::fromLowerHex(vesk::sha256Hex(payload), 32));
      return out;
    }
    case RequestKind::placeOutcome: {
      const auto it = payload.size() == 24 ? appliedPlaces.find(Bytes(payload.begin(), payload.begin() + 16))
                                           : appliedPlaces.end();
      out.push_back(it == appliedPlaces.end() ? 0 : placeResult);
      appendLE32(out, placeGeneration);
      appendLE32(out, placeFingerprint);
      links::append(out, it == appliedPlaces.end() ? Bytes(32, 0)
                                                   : *vesk::fromLowerHex(vesk::sha256Hex(it->second), 32));
      return out;
    }
    case RequestKind::setClock: {
      if (payload.size() != 4) return refuse(4, "bad clock");
      // Answers the clock it had before, as the reader does.
      const std::optional<std::uint32_t> before = clock;
      clock = loadLE32(payload.data());
      out.push_back(before ? 1 : 0);
      appendLE32(out, before.value_or(0));
      return out;
    }
    case RequestKind::pair: {
      if (payload.size() < 32) return refuse(4, "bad pairing");
      if (!pairingReplies.empty()) {
        out.push_back(pairingReplies.front());
        pairingReplies.pop_front();
        return out;
      }
      pairedMacKey.assign(payload.begin(), payload.begin() + 32);
      pairedMacName.assign(payload.begin() + 32, payload.end());
      pairedState = 1;
      out.push_back(0);
      links::append(out, readerPublic);
      return out;
    }
    case RequestKind::wifi:
      return wifi(payload);
    case RequestKind::removeHandCopy: {
      if (payload.size() != 24) return refuse(4, "bad removal");
      const QString id = QString::fromLatin1(reinterpret_cast<const char*>(payload.data()), 16);
      std::erase_if(books, [&](const auto& book) { return book.id == id && book.handCopy; });
      return out;
    }
  }
  return refuse(3, "unknown request");
}

}  // namespace vesk::testing
