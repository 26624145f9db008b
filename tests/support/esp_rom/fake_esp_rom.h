#pragma once

// An ESP32-C3/S3 in its ROM serial bootloader, for tests: it serves the master side of
// a pty, answers as the ROM until the uploaded flasher stub greets, then as the stub,
// over a 16 MiB flash. A stand-in for the modem lines moves it into the ROM on the
// DTR/RTS restart sequence and out of it on a hard reset. Fault scripts spoil answers
// per command byte.

#include "tests/support/esp_rom/waiting_link.h"
#include "vesk/firmware/esp_loader.h"
#include "vesk/links/serial_link.h"

#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesk::testing {

using firmware::EspLoader;
using links::Bytes;

struct EspFault {
  enum class Action {
    silence,         // no answer
    refuse,          // an error status with `code`
    corruptBlock,    // one byte of the received block flipped before its checksum is checked
    wrongMD5,        // readFlash's closing digest or spiFlashMD5's answer is wrong
    shortMD5,        // readFlash closes with a 15-byte digest
    shortPacket,     // readFlash sends a 100-byte packet as its second packet
    oversizePacket,  // readFlash sends a 5000-byte packet first
    overlongLast,    // readFlash pads its last packet to 4096 bytes, past the length asked for
    noGreeting,      // memEnd answered, but the stub never says "OHAI"
    bootText,        // console text before the answer
    stale,           // an answer to another command first
    split,           // the answer written one byte at a time
    escapes,         // a frame full of escapes that answers nothing, before the answer
    hangUp,          // the port goes away after `after` blocks of this command
  };
  EspFault(EspLoader::Op op, Action action, int times = 1) : op(op), action(action), times(times) {}
  static EspFault refusal(EspLoader::Op op, std::uint8_t code, int times = 1) {
    EspFault fault(op, Action::refuse, times);
    fault.code = code;
    return fault;
  }
  static EspFault hangUpAfter(EspLoader::Op op, int blocks) {
    EspFault fault(op, Action::hangUp, 1);
    fault.after = blocks;
    return fault;
  }

  EspLoader::Op op;
  Action action;
  int times;  // answers it spoils; -1 for all
  std::uint8_t code = 0;
  int after = 0;
};

class FakeEspRom final : public QuietPeer {
 public:
  static constexpr std::uint32_t magicS3 = 0x00000009;
  static constexpr std::uint32_t magicC3 = 0x1B31506F;
  static constexpr std::size_t flashBytes = 16u << 20;

  // The flash holds a deterministic pattern; `stub` is what must be uploaded for the
  // stub to start (a small made-up program unless a test gives the real one).
  FakeEspRom();
  ~FakeEspRom();
  FakeEspRom(const FakeEspRom&) = delete;
  FakeEspRom& operator=(const FakeEspRom&) = delete;

  std::string startPty();
  void stop();
  void addFault(EspFault fault);
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // The stub's JSON form, for a test's data folder.
  std::string stubJSON() const;
  // A made-up stub for either chip.
  static EspLoader::Stub sampleStub();

  // Quiet: every byte sent to the unit was taken in and answered as it will be, and every
  // byte of its answers has reached the link (or the port has gone).
  void linkSent(std::uint64_t bytes) override { sentToUnit_ += bytes; }
  void linkReceived(std::uint64_t bytes) override { receivedFromUnit_ += bytes; }
  bool quiet() const override;

  // Unplugged and plugged in again: in its ROM bootloader when `setupMode`, else
  // running its firmware; the stub and any write in progress are gone.
  void powerCycle(bool setupMode);

  // The modem-line stand-in to open the port with.
  links::ModemLines& lines() { return lines_; }

  // --- the unit (touch under lock() while serving) ---
  std::uint32_t magic = magicS3;
  std::array<std::uint8_t, 6> mac{0xc0, 0xdb, 0x12, 0x34, 0x56, 0x78};
  std::uint32_t jedec = 0x1840EF;  // capacity byte 0x18: 16 MiB
  Bytes flash;
  EspLoader::Stub stub;
  bool inBootloader = true;  // false: the installed firmware runs and ignores the port
  int syncsIgnored = 0;      // sync attempts that go unanswered first
  int extraSyncAnswers = 7;
  bool upperCaseMD5 = false;  // the ROM's hex MD5 in upper case
  // What happened, for assertions.
  std::vector<EspLoader::Op> commands;
  std::vector<std::pair<bool, bool>> lineHistory;  // (DTR, RTS) per update
  int bootloaderEntries = 0;
  int hardResets = 0;
  bool stubRunning = false;
  bool stubMismatch = false;

 private:
  class Lines final : public links::ModemLines {
   public:
    explicit Lines(FakeEspRom& rom) : rom_(rom) {}
    std::optional<int> get(int) override;
    void set(int, int bits) override;
    bool raise(int, int bits) override;

   private:
    FakeEspRom& rom_;
    int bits_ = 0;
  };

  struct Segment {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    Bytes bytes;
  };

  void serve(int fd);
  std::optional<Bytes> nextFrame();
  void handle(const Bytes& frame);
  void answer(EspLoader::Op op, std::uint32_t value, const Bytes& data, std::optional<std::uint8_t> error,
              const std::optional<EspFault>& fault);
  void readFlash(std::uint32_t offset, std::uint32_t length, const std::optional<EspFault>& fault);
  std::optional<EspFault> takeFault(EspLoader::Op op);
  void send(const Bytes& bytes, bool split = false);
  void hangUp();
  std::uint32_t readRegister(std::uint32_t address) const;
  void writeRegister(std::uint32_t address, std::uint32_t value);
  void lineUpdate(bool dtr, bool rts);
  void endInflate();

  std::mutex mutex_;
  Lines lines_{*this};
  std::vector<EspFault> faults_;
  std::map<std::uint32_t, std::uint32_t> registers_;
  std::vector<Segment> segments_;
  // Deflated writes in progress.
  std::optional<z_stream> inflater_;
  std::uint32_t writeAt_ = 0;
  std::uint32_t writeEnd_ = 0;
  int deflBlocks_ = 0;
  int hangUpAfter_ = -1;
  // The server's side.
  int fd_ = -1;
  int slaveFD_ = -1;
  int stopPipe_[2] = {-1, -1};
  Bytes inbox_;
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> sentToUnit_{0};
  std::atomic<std::uint64_t> receivedFromUnit_{0};
  std::atomic<bool> gone_{false};
  std::thread thread_;
};

}  // namespace vesk::testing
