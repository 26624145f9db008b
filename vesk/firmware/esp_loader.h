#pragma once

#include "vesk/core/clock.h"
#include "vesk/links/bytes.h"
#include "vesk/links/reader_link.h"

#include <QCoroTask>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vesk::links {
class SerialLink;
}

namespace vesk::firmware {

using links::Bytes;

// The ESP32-C3/S3 ROM serial bootloader and, once uploaded, its flasher stub, over a
// reader's USB serial link. Its operations run one at a time on the loader's own
// thread; callers await them from theirs. The loader never closes the link.
class EspLoader {
 public:
  using Duration = std::chrono::nanoseconds;
  // Awaited on the caller's thread before the transfer goes on: (bytes done, bytes wanted).
  using Progress = std::function<QCoro::Task<void>(std::uint64_t done, std::uint64_t total)>;

  enum class Chip { c3, s3 };
  static std::string chipName(Chip chip);  // "ESP32-C3", "ESP32-S3"

  enum class Op : std::uint8_t {
    flashBegin = 0x02,
    flashData = 0x03,
    flashEnd = 0x04,
    memBegin = 0x05,
    memEnd = 0x06,
    memData = 0x07,
    sync = 0x08,
    writeReg = 0x09,
    readReg = 0x0A,
    spiSetParams = 0x0B,
    spiAttach = 0x0D,
    changeBaud = 0x0F,
    flashDeflBegin = 0x10,
    flashDeflData = 0x11,
    flashDeflEnd = 0x12,
    spiFlashMD5 = 0x13,
    getSecurityInfo = 0x14,
    eraseFlash = 0xD0,
    eraseRegion = 0xD1,
    readFlash = 0xD2,
    runUserCode = 0xD3,
  };
  static std::string opName(Op op);

  // The loader's one error; its message is the sentence shown to the person.
  struct Failure : std::exception {
    explicit Failure(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
  };

  struct Response {
    std::uint32_t value = 0;
    Bytes data;  // the body without its status field
  };

  // A flasher stub in its published JSON form, decoded.
  struct Stub {
    std::uint32_t entry = 0;
    Bytes text;
    std::uint32_t textStart = 0;
    Bytes data;
    std::uint32_t dataStart = 0;
    // Nothing when the JSON lacks a key or a segment isn't valid Base64.
    static std::optional<Stub> parse(std::string_view json);
    static std::string fileName(Chip chip);  // "stub-esp32c3.json", "stub-esp32s3.json"
  };

  static constexpr std::size_t readPacket = 4096;
  static constexpr std::size_t readsInFlight = 64;
  static constexpr std::size_t memBlock = 6144;
  static constexpr std::size_t flashBlock = 16384;

  // `resources` is the data folder holding the stub files.
  EspLoader(links::ReaderLink& link, std::filesystem::path resources, Clock& clock = Clock::system());
  ~EspLoader();
  EspLoader(const EspLoader&) = delete;
  EspLoader& operator=(const EspLoader&) = delete;

  static Bytes slipEncode(std::span<const std::uint8_t> bytes);
  static Bytes slipDecode(std::span<const std::uint8_t> escaped);
  static std::uint8_t blockChecksum(std::span<const std::uint8_t> block);
  // A zlib stream (0x78 0x9C, raw deflate, big-endian Adler-32); nothing when zlib fails.
  static std::optional<Bytes> compress(std::span<const std::uint8_t> image);
  // The 16 bytes of an MD5 answer in either form (32 hex characters from the ROM, raw
  // from the stub); hex text that doesn't decode gives empty bytes.
  static Bytes md5Answer(const Bytes& data);

  // The next non-empty frame in `buffer` past `head` (which moves past what is consumed;
  // bytes that can't start a frame are dropped), or nothing when none is complete.
  static std::optional<Bytes> takeFrame(Bytes& buffer, std::size_t& head);
  // The response to `op` in `frame`, nothing when the frame answers something else.
  // Throws Failure for a malformed or refused answer.
  static std::optional<Response> parseResponse(const Bytes& frame, Op op, bool stub);

  QCoro::Task<Bytes> readFrame(Duration timeout);
  QCoro::Task<Response> command(Op op, Bytes data, std::uint32_t checksum, Duration timeout);
  QCoro::Task<void> sync();
  QCoro::Task<std::uint32_t> readRegister(std::uint32_t address);
  QCoro::Task<void> writeRegister(std::uint32_t address, std::uint32_t value);
  QCoro::Task<Chip> detectChip();
  QCoro::Task<std::string> readMAC();
  QCoro::Task<std::uint32_t> flashID();
  QCoro::Task<std::uint64_t> flashSize();

  QCoro::Task<void> loadStub();
  QCoro::Task<Bytes> readFlash(std::uint64_t offset, std::uint64_t length, Progress progress = {});
  QCoro::Task<Bytes> flashMD5(std::uint64_t offset, std::uint64_t size);
  QCoro::Task<void> writeFlash(std::uint64_t offset, Bytes data, Progress progress = {});

  // Restart into the ROM bootloader and into the installed firmware through DTR/RTS.
  // Run between loader operations, never during one.
  static QCoro::Task<void> enterBootloader(links::SerialLink& link, Clock& clock = Clock::system());
  static QCoro::Task<void> hardReset(links::SerialLink& link, Clock& clock = Clock::system());

  std::optional<Chip> chip() const { return chip_; }
  bool stubRunning() const { return stub_; }

 private:
  template <class T>
  QCoro::Task<T> onLoader(std::function<QCoro::Task<T>()> body);

  QCoro::Task<Bytes> readFrameHere(Duration timeout);
  QCoro::Task<Response> commandHere(Op op, Bytes data, std::uint32_t checksum, Duration timeout);
  QCoro::Task<std::uint32_t> readRegisterHere(std::uint32_t address);
  QCoro::Task<void> writeRegisterHere(std::uint32_t address, std::uint32_t value);
  QCoro::Task<void> syncHere();
  QCoro::Task<Chip> detectChipHere();
  QCoro::Task<std::string> readMACHere();
  QCoro::Task<std::uint32_t> flashIDHere();
  QCoro::Task<void> loadStubHere();
  QCoro::Task<void> uploadSegment(const Bytes& segment, std::uint32_t address);
  QCoro::Task<Bytes> readFlashHere(std::uint64_t offset, std::uint64_t length, Progress progress,
                                   QThread* caller);
  QCoro::Task<Bytes> flashMD5Here(std::uint64_t offset, std::uint64_t size);
  QCoro::Task<void> writeFlashHere(std::uint64_t offset, Bytes data, Progress progress, QThread* caller);
  QCoro::Task<void> report(const Progress& progress, QThread* caller, std::uint64_t done, std::uint64_t total);
  Chip requireChip() const;

  links::ReaderLink& link_;
  std::filesystem::path resources_;
  Clock& clock_;
  Bytes buffer_;
  std::size_t head_ = 0;  // bytes of buffer_ already consumed
  bool stub_ = false;
  std::optional<Chip> chip_;
  QThread thread_;
};

}  // namespace vesk::firmware
