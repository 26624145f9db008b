#include "tests/support/esp_rom/fake_esp_rom.h"

#include "tests/support/reader/raw_pty.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/firmware/md5.h"

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vesk::testing {

namespace {

using Op = EspLoader::Op;
using links::appendLE16;
using links::appendLE32;

constexpr std::uint32_t spiCmd = 0x60002000, spiW0 = 0x60002058, spiStart = 0x00040000;

std::string base64(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toBase64()
      .toStdString();
}

Bytes pattern(std::size_t size) {
  Bytes out(size);
  std::uint32_t x = 0x12345678;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace

EspLoader::Stub FakeEspRom::sampleStub() {
  EspLoader::Stub stub;
  stub.entry = 0x4038C8B0;
  stub.text = pattern(7000);  // two blocks of 6144 bytes
  stub.textStart = 0x4038C000;
  stub.data = Bytes{0xC0, 0xDB, 0x01, 0x02, 0xDB, 0xDC};
  stub.dataStart = 0x3FC8E000;
  return stub;
}

FakeEspRom::FakeEspRom() : flash(pattern(flashBytes)), stub(sampleStub()) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
}

FakeEspRom::~FakeEspRom() {
  stop();
  endInflate();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string FakeEspRom::stubJSON() const {
  return "{\"entry\": " + std::to_string(stub.entry) + ", \"text\": \"" + base64(stub.text) +
         "\", \"text_start\": " + std::to_string(stub.textStart) + ", \"data\": \"" + base64(stub.data) +
         "\", \"data_start\": " + std::to_string(stub.dataStart) + "}";
}

std::string FakeEspRom::startPty() {
  const RawPty pty = openRawPty();
  slaveFD_ = pty.slave;
  // Non-blocking, so that a unit whose port nobody reads any more can still be stopped.
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  fd_ = pty.master;
  thread_ = std::thread([this] { serve(fd_); });
  return pty.path;
}

void FakeEspRom::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  hangUp();
}

void FakeEspRom::hangUp() {
  gone_ = true;
  if (fd_ >= 0) ::close(fd_);
  if (slaveFD_ >= 0) ::close(slaveFD_);
  fd_ = slaveFD_ = -1;
}

void FakeEspRom::addFault(EspFault fault) {
  std::lock_guard guard(mutex_);
  faults_.push_back(fault);
}

std::optional<EspFault> FakeEspRom::takeFault(Op op) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op) continue;
    EspFault fault = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

bool FakeEspRom::quiet() const {
  return gone_ || (!busy_ && received_ >= sentToUnit_ && receivedFromUnit_ >= written_);
}

void FakeEspRom::endInflate() {
  if (inflater_) inflateEnd(&*inflater_);
  inflater_.reset();
}

void FakeEspRom::powerCycle(bool setupMode) {
  std::lock_guard guard(mutex_);
  inBootloader = setupMode;
  stubRunning = false;
  endInflate();
  segments_.clear();
}

// --- modem lines ---

std::optional<int> FakeEspRom::Lines::get(int) {
  std::lock_guard guard(rom_.mutex_);
  return bits_;
}

void FakeEspRom::Lines::set(int, int bits) {
  std::lock_guard guard(rom_.mutex_);
  bits_ = bits;
  rom_.lineUpdate((bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0);
}

bool FakeEspRom::Lines::raise(int, int bits) {
  std::lock_guard guard(rom_.mutex_);
  bits_ |= bits;
  return true;
}

void FakeEspRom::lineUpdate(bool dtr, bool rts) {
  lineHistory.emplace_back(dtr, rts);
  // RTS held is reset; its release starts the chip. DTR on just before the reset
  // straps it into the ROM bootloader, anything else runs the installed firmware.
  const std::size_t n = lineHistory.size();
  if (dtr || rts || n < 2 || lineHistory[n - 2] != std::pair(false, true)) return;
  std::size_t i = n - 2;
  while (i > 0 && lineHistory[i - 1] == std::pair(false, true)) --i;
  const bool strapped = i > 0 && lineHistory[i - 1] == std::pair(true, false);
  inBootloader = strapped;
  stubRunning = false;
  endInflate();
  if (strapped) {
    ++bootloaderEntries;
  } else {
    ++hardResets;
  }
}

// --- serving ---

void FakeEspRom::send(const Bytes& bytes, bool split) {
  const int fd = fd_;
  if (fd < 0) return;
  const std::size_t piece = split ? 1 : bytes.size();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
      ::poll(p, 2, 100);
      if (p[1].revents & POLLIN) return;  // stopping
      continue;
    }
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
}

std::optional<Bytes> FakeEspRom::nextFrame() {
  for (;;) {
    const auto open = std::find(inbox_.begin(), inbox_.end(), 0xC0);
    if (open != inbox_.end()) {
      const auto close = std::find(open + 1, inbox_.end(), 0xC0);
      if (close != inbox_.end()) {
        Bytes frame = EspLoader::slipDecode(std::span(&*open + 1, static_cast<std::size_t>(close - open - 1)));
        inbox_.erase(inbox_.begin(), close + 1);
        if (!frame.empty()) return frame;
        continue;
      }
    }
    if (fd_ < 0) return std::nullopt;
    busy_ = false;
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (p[1].revents & POLLIN) return std::nullopt;
    busy_ = true;
    std::uint8_t chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    received_ += static_cast<std::uint64_t>(n);
    inbox_.insert(inbox_.end(), chunk, chunk + n);
  }
}

void FakeEspRom::serve(int) {
  while (auto frame = nextFrame()) handle(*frame);
}

void FakeEspRom::answer(Op op, std::uint32_t value, const Bytes& data, std::optional<std::uint8_t> error,
                        const std::optional<EspFault>& fault) {
  using Action = EspFault::Action;
  if (fault && fault->action == Action::silence) return;
  if (fault && fault->action == Action::refuse) error = fault->code;
  Bytes packet{0x01, static_cast<std::uint8_t>(op)};
  const std::size_t statusLength = stubRunning ? 2 : 4;
  appendLE16(packet, static_cast<std::uint16_t>(data.size() + statusLength));
  appendLE32(packet, value);
  links::append(packet, data);
  packet.push_back(error ? 1 : 0);
  packet.push_back(error.value_or(0));
  for (std::size_t i = 2; i < statusLength; ++i) packet.push_back(0);
  const std::string_view bootText = "ESP-ROM:esp32s3-20210327\r\nboot:0x0 (DOWNLOAD)\r\n";
  Bytes out;
  if (fault && fault->action == Action::bootText) out.assign(bootText.begin(), bootText.end());
  if (fault && fault->action == Action::stale) {
    Bytes other{0x01, static_cast<std::uint8_t>(op == Op::readReg ? Op::sync : Op::readReg), 4, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0};
    links::append(out, EspLoader::slipEncode(other));
  }
  if (fault && fault->action == Action::escapes) {
    // Bytes outside any frame, then a frame that answers nothing: DB DC, DB DD, DB 41, DB at the end.
    links::append(out, Bytes{0x41, 0xDB, 0x42, 0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0x41, 0xDB, 0xC0});
  }
  links::append(out, EspLoader::slipEncode(packet));
  send(out, fault && fault->action == Action::split);
}

std::uint32_t FakeEspRom::readRegister(std::uint32_t address) const {
  const bool c3 = magic != magicS3;
  const std::uint32_t macBase = c3 ? 0x60008844 : 0x60007044;
  if (address == 0x40001000) return magic;
  if (address == macBase) return loadLE32(std::array<std::uint8_t, 4>{mac[5], mac[4], mac[3], mac[2]}.data());
  if (address == macBase + 4) return 0xABCD0000u | static_cast<std::uint32_t>(mac[0] << 8 | mac[1]);
  const auto it = registers_.find(address);
  return it == registers_.end() ? 0 : it->second;
}

void FakeEspRom::writeRegister(std::uint32_t address, std::uint32_t value) {
  if (address == spiCmd && (value & spiStart) != 0) {
    // The user command runs at once: a JEDEC read leaves the id in W0.
    const bool jedecRead = (registers_[0x60002020] & 0xFFFF) == 0x009F;
    if (jedecRead) registers_[spiW0] = jedec;
    registers_[spiCmd] = value & ~spiStart;
    return;
  }
  registers_[address] = value;
}

void FakeEspRom::handle(const Bytes& frame) {
  std::unique_lock held(mutex_);
  if (!inBootloader || frame.size() < 8 || frame[0] != 0x00) return;
  const auto op = static_cast<Op>(frame[1]);
  commands.push_back(op);
  auto fault = takeFault(op);
  Bytes data(frame.begin() + 8, frame.end());
  const std::uint32_t checksum = loadLE32(frame.data() + 4);
  const auto word = [&data](std::size_t i) { return data.size() >= 4 * (i + 1) ? loadLE32(data.data() + 4 * i) : 0u; };
  using Action = EspFault::Action;
  if (fault && fault->action == Action::corruptBlock && data.size() > 16) data[16] ^= 0x01;

  switch (op) {
    case Op::sync:
      if (stubRunning) return answer(op, 0, {}, std::nullopt, fault);
      if (syncsIgnored > 0) {
        --syncsIgnored;
        return;
      }
      for (int i = 0; i <= extraSyncAnswers; ++i) answer(op, 0, {}, std::nullopt, i == 0 ? fault : std::nullopt);
      return;
    case Op::readReg:
      return answer(op, readRegister(word(0)), {}, std::nullopt, fault);
    case Op::writeReg:
      writeRegister(word(0), word(1));
      return answer(op, 0, {}, std::nullopt, fault);
    case Op::spiAttach:
      return answer(op, 0, {}, data.size() == (stubRunning ? 4u : 8u) ? std::nullopt : std::optional<std::uint8_t>(0x5), fault);
    case Op::changeBaud:
    case Op::spiSetParams:
      return answer(op, 0, {}, std::nullopt, fault);
    case Op::memBegin:
      segments_.push_back(Segment{word(3), word(0), {}});
      return answer(op, 0, {}, std::nullopt, fault);
    case Op::memData: {
      const std::uint32_t length = word(0);
      if (segments_.empty() || data.size() != 16 + length) return answer(op, 0, {}, 0x6, fault);
      const auto block = std::span(data).subspan(16);
      if (EspLoader::blockChecksum(block) != checksum) return answer(op, 0, {}, 0x7, fault);
      links::append(segments_.back().bytes, block);
      return answer(op, 0, {}, std::nullopt, fault);
    }
    case Op::memEnd: {
      answer(op, 0, {}, std::nullopt, fault);
      const bool matches = segments_.size() == 2 && segments_[0].address == stub.textStart &&
                           segments_[0].bytes == stub.text && segments_[0].size == stub.text.size() &&
                           segments_[1].address == stub.dataStart && segments_[1].bytes == stub.data &&
                           word(1) == stub.entry;
      segments_.clear();
      stubMismatch = !matches;
      if (!matches || (fault && fault->action == Action::noGreeting)) return;
      stubRunning = true;
      send(EspLoader::slipEncode(Bytes{'O', 'H', 'A', 'I'}));
      return;
    }
    case Op::spiFlashMD5: {
      const std::uint64_t offset = word(0), size = word(1);
      if (offset + size > flash.size()) return answer(op, 0, {}, 0x32, fault);
      Bytes digest = firmware::md5(std::span(flash).subspan(offset, size));
      if (fault && fault->action == Action::wrongMD5) digest[0] ^= 0xFF;
      if (!stubRunning) {
        std::string text = toHex(digest);
        if (upperCaseMD5) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        digest.assign(text.begin(), text.end());
      }
      return answer(op, 0, digest, std::nullopt, fault);
    }
    case Op::flashBegin:
      if (stubRunning) break;
      writeAt_ = word(3);
      writeEnd_ = word(3) + word(0);
      return answer(op, 0, {}, std::nullopt, fault);
    case Op::flashData: {
      if (stubRunning) break;
      const auto block = std::span(data).subspan(std::min<std::size_t>(16, data.size()));
      if (EspLoader::blockChecksum(block) != checksum) return answer(op, 0, {}, 0x7, fault);
      for (std::uint8_t b : block)
        if (writeAt_ < flash.size() && writeAt_ < writeEnd_) flash[writeAt_++] = b;
      return answer(op, 0, {}, std::nullopt, fault);
    }
    case Op::flashEnd:
      if (stubRunning) break;
      return answer(op, 0, {}, std::nullopt, fault);
    case Op::readFlash:
      if (!stubRunning) break;
      answer(op, 0, {}, std::nullopt, fault && fault->action != Action::wrongMD5 && fault->action != Action::shortMD5 &&
                                                  fault->action != Action::shortPacket && fault->action != Action::oversizePacket &&
                                                  fault->action != Action::overlongLast
                                              ? fault
                                              : std::nullopt);
      if (fault && (fault->action == Action::silence || fault->action == Action::refuse)) return;
      held.unlock();
      return readFlash(word(0), word(1), fault);
    case Op::flashDeflBegin: {
      if (!stubRunning) break;
      if (word(3) + static_cast<std::uint64_t>(word(0)) > flash.size()) return answer(op, 0, {}, 0x32, fault);
      endInflate();  // a write begun again drops the one in progress
      inflater_.emplace();
      *inflater_ = z_stream{};
      inflateInit(&*inflater_);
      writeAt_ = word(3);
      writeEnd_ = word(3) + word(0);
      deflBlocks_ = 0;
      return answer(op, 0, {}, std::nullopt, fault);
    }
    case Op::flashDeflData: {
      if (!stubRunning) break;
      if (fault && fault->action == Action::hangUp) hangUpAfter_ = fault->after;
      const auto block = std::span(data).subspan(std::min<std::size_t>(16, data.size()));
      if (!inflater_ || EspLoader::blockChecksum(block) != checksum) return answer(op, 0, {}, 0x7, fault);
      Bytes out(65536);
      inflater_->next_in = const_cast<std::uint8_t*>(block.data());
      inflater_->avail_in = static_cast<uInt>(block.size());
      while (inflater_->avail_in > 0) {
        inflater_->next_out = out.data();
        inflater_->avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&*inflater_, Z_NO_FLUSH);
        const std::size_t produced = out.size() - inflater_->avail_out;
        for (std::size_t i = 0; i < produced && writeAt_ < writeEnd_; ++i) flash[writeAt_++] = out[i];
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) return answer(op, 0, {}, 0xC1, fault);
      }
      if (hangUpAfter_ >= 0 && ++deflBlocks_ >= hangUpAfter_) {
        hangUpAfter_ = -1;
        hangUp();
        return;
      }
      return answer(op, 0, {}, std::nullopt, fault);
    }
    case Op::flashDeflEnd:
      if (!stubRunning) break;
      endInflate();
      return answer(op, 0, {}, std::nullopt, fault);
    default:
      break;
  }
  answer(op, 0, {}, 0x05, fault);  // not a command this side knows
}

void FakeEspRom::readFlash(std::uint32_t offset, std::uint32_t length, const std::optional<EspFault>& fault) {
  using Action = EspFault::Action;
  Bytes range;
  {
    std::lock_guard guard(mutex_);
    if (offset + static_cast<std::uint64_t>(length) > flash.size()) return;
    range.assign(flash.begin() + offset, flash.begin() + offset + length);
  }
  const auto is = [&fault](Action a) { return fault && fault->action == a; };
  std::size_t sent = 0, acked = 0, packets = 0;
  while (acked < length) {
    while (sent < length && sent - acked < EspLoader::readPacket * EspLoader::readsInFlight) {
      std::size_t size = std::min(EspLoader::readPacket, length - sent);
      if (is(Action::shortPacket) && packets == 1) size = std::min<std::size_t>(100, size);
      Bytes packet(range.begin() + static_cast<std::ptrdiff_t>(sent), range.begin() + static_cast<std::ptrdiff_t>(sent + size));
      if (is(Action::oversizePacket) && packets == 0) packet.resize(5000, 0xEE);
      if (is(Action::overlongLast) && sent + size == length) packet.resize(EspLoader::readPacket, 0xEE);
      send(EspLoader::slipEncode(packet));
      sent += size;
      ++packets;
      if (is(Action::shortPacket) && packets == 2) {
        sent = length;  // the stub gives up on the range
      }
    }
    const auto ack = nextFrame();
    if (!ack) return;
    if (ack->size() == 4) acked = std::max<std::size_t>(acked, loadLE32(ack->data()));
    if (is(Action::shortPacket) && packets >= 2) return;
    if (is(Action::oversizePacket) || (is(Action::overlongLast) && sent == length)) return;
  }
  Bytes digest = firmware::md5(range);
  if (is(Action::wrongMD5)) digest[3] ^= 0x10;
  if (is(Action::shortMD5)) digest.pop_back();
  send(EspLoader::slipEncode(digest));
}

}  // namespace vesk::testing
