/*
 * Drives a chip's serial bootloader: builds command packets, frames them with SLIP, matches the
 * answers and uses them to identify the chip, upload the flasher stub and read, hash or write
 * flash. Public operations wrap their "Here" twins in onLoader, which moves the work to thread_
 * and back; the twins call one another directly because they are already there. Requests go
 * through commandHere, while readFrameHere gathers link bytes in buffer_ and takeFrame cuts frames
 * out of it. The working order is sync, detectChip, loadStub, then readFlash or writeFlash. chip_
 * and stub_ record how far that has come, and stub_ also changes how answers are parsed.
 */
#include "vesk/firmware/esp_loader.h"

#include "vesk/core/held_task.h"
#include "base/little_endian.h"
#include "base/hex.h"
#include "vesk/core/work_threads.h"
#include "vesk/firmware/md5.h"
#include "vesk/links/serial_link.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorothread.h>
#include <zlib.h>

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vesk::firmware {

namespace {

using namespace std::chrono_literals;
using links::appendLE32;

constexpr std::uint8_t frameEnd = 0xC0;
constexpr std::uint8_t frameEscape = 0xDB;
// The longest wait handed to one link read, so readFrameHere gets back to its deadline between
// slices even when the whole timeout is many seconds.
constexpr auto readSlice = std::chrono::duration_cast<EspLoader::Duration>(100ms);
constexpr auto registerTimeout = std::chrono::duration_cast<EspLoader::Duration>(3s);

// Writes no leading zeros, so 0x00F01D83 comes out as F01D83. The longest result is 16 digits,
// which fits the buffer with its terminator.
std::string upperHex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Converts whole seconds to the loader's nanosecond Duration.
EspLoader::Duration seconds(std::uint64_t s) { return std::chrono::duration_cast<EspLoader::Duration>(std::chrono::seconds(s)); }

// Request data as little-endian words. A variadic form: GCC 12 mishandles initializer
// lists inside coroutines.
template <class... Words>
Bytes words(Words... values) {
  Bytes out;
  (appendLE32(out, static_cast<std::uint32_t>(values)), ...);
  return out;
}

// Offsets, lengths and sizes travel as 32-bit words.
void requireWord(std::uint64_t value) {
  // Has to run before the casts to 32 bits: 0x100000000 would otherwise be sent as 0.
  if (value > 0xFFFFFFFFull) throw EspLoader::Failure("The flash range is out of bounds.");
}

// A pause of the restart sequences; the lines are driven on the caller's thread.
QCoro::Task<void> pause(Clock& clock, EspLoader::Duration d) {
  // The clock's wait blocks, so it runs on a pool thread and the caller's event loop stays free
  // meanwhile. The clock is captured by reference and must outlive the pause.
  auto waited = QtConcurrent::run(WorkThreads::runs(), [&clock, d] { clock.wait(d); });
  co_await waited;
}

// Gives the value at a key when it is an unsigned integer of at most 32 bits. A missing key, a
// negative number, a fraction, a string or a larger value gives nothing instead of being
// truncated.
std::optional<std::uint32_t> word(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<Bytes> base64(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  // The default decoding skips characters that aren't Base64 and would turn a damaged segment into
  // a shorter one; aborting makes it count as invalid.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                               QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return Bytes(decoded.decoded.begin(), decoded.decoded.end());
}

}  // namespace

std::string EspLoader::chipName(Chip chip) { return chip == Chip::c3 ? "ESP32-C3" : "ESP32-S3"; }

std::string EspLoader::opName(Op op) {
  switch (op) {
    case Op::flashBegin: return "flashBegin";
    case Op::flashData: return "flashData";
    case Op::flashEnd: return "flashEnd";
    case Op::memBegin: return "memBegin";
    case Op::memEnd: return "memEnd";
    case Op::memData: return "memData";
    case Op::sync: return "sync";
    case Op::writeReg: return "writeReg";
    case Op::readReg: return "readReg";
    case Op::spiSetParams: return "spiSetParams";
    case Op::spiAttach: return "spiAttach";
    case Op::changeBaud: return "changeBaud";
    case Op::flashDeflBegin: return "flashDeflBegin";
    case Op::flashDeflData: return "flashDeflData";
    case Op::flashDeflEnd: return "flashDeflEnd";
    case Op::spiFlashMD5: return "spiFlashMD5";
    case Op::getSecurityInfo: return "getSecurityInfo";
    case Op::eraseFlash: return "eraseFlash";
    case Op::eraseRegion: return "eraseRegion";
    case Op::readFlash: return "readFlash";
    case Op::runUserCode: return "runUserCode";
  }
  // Reached only by a value outside the enumerators, since each of those returns above.
  return "command";
}

std::optional<EspLoader::Stub> EspLoader::Stub::parse(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value, which isn't an object and
  // so ends at the next check.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  Stub stub;
  const auto entry = word(json, "entry"), textStart = word(json, "text_start"), dataStart = word(json, "data_start");
  auto code = base64(json, "text"), data = base64(json, "data");
  // The five keys are checked together before the stub is filled, so a caller never receives a
  // partly decoded one.
  if (!entry || !textStart || !dataStart || !code || !data) return std::nullopt;
  stub.entry = *entry;
  stub.textStart = *textStart;
  stub.dataStart = *dataStart;
  stub.text = std::move(*code);
  stub.data = std::move(*data);
  return stub;
}

std::string EspLoader::Stub::fileName(Chip chip) {
  return chip == Chip::c3 ? "stub-esp32c3.json" : "stub-esp32s3.json";
}

EspLoader::EspLoader(links::ReaderLink& link, std::filesystem::path resources, Clock& clock)
    : link_(link), resources_(std::move(resources)), clock_(clock) {
  // The thread runs its own event loop, which onLoader needs in order to resume coroutines there.
  thread_.setObjectName(QStringLiteral("vesk.loader"));
  thread_.start();
}

// Ends the event loop and waits for the thread before the members go away. Operations hold a
// pointer to the loader, so they must have finished before it is destroyed.
EspLoader::~EspLoader() {
  thread_.quit();
  thread_.wait();
}

// Runs a body on thread_ and hands its result or exception back on the thread that asked. For void
// the optional holds a bool, so both kinds share one path. The asking thread needs a running event
// loop, or the move back never resumes.
template <class T>
QCoro::Task<T> EspLoader::onLoader(std::function<QCoro::Task<T>()> body) {
  return heldTask([this, body = std::move(body)]() -> QCoro::Task<T> {
    // Taken before the move, because afterwards currentThread() would be thread_.
    QThread* caller = QThread::currentThread();
    co_await QCoro::moveToThread(&thread_);
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
      auto task = body();
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result = true;
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      // A coroutine can't await inside a handler, so the exception is kept, carried across the
      // move back and rethrown on the caller's thread.
      error = std::current_exception();
    }
    co_await QCoro::moveToThread(caller);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
  });
}

// Puts C0 at both ends and replaces C0 inside by DB DC and DB by DB DD. The payload then holds no
// C0, which lets takeFrame treat that byte as a boundary without looking further. The reserve
// allows for one escape in 64 bytes; more of them just make the vector grow.
Bytes EspLoader::slipEncode(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(bytes.size() + bytes.size() / 64 + 2);
  out.push_back(frameEnd);
  for (std::uint8_t b : bytes) {
    if (b == frameEscape) {
      out.push_back(frameEscape);
      out.push_back(0xDD);
    } else if (b == frameEnd) {
      out.push_back(frameEscape);
      out.push_back(0xDC);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(frameEnd);
  return out;
}

// Takes the bytes between two delimiters, without the delimiters. A DB in last place has no
// follower and is kept as it is. The output is never longer than the input, so the reserve
// suffices.
Bytes EspLoader::slipDecode(std::span<const std::uint8_t> escaped) {
  Bytes out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const std::uint8_t b = escaped[i];
    if (b == frameEscape && i + 1 < escaped.size()) {
      // Only DB DC stands for C0; DB with any other follower is DB, and both go.
      out.push_back(escaped[i + 1] == 0xDC ? frameEnd : frameEscape);
      ++i;
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// XORs the bytes onto the seed 0xEF: 01 02 gives EF ^ 01 ^ 02 = EC, and an empty block gives EF.
// The upload and write loops send it with their data blocks; the loader's other commands pass 0.
std::uint8_t EspLoader::blockChecksum(std::span<const std::uint8_t> block) {
  std::uint8_t sum = 0xEF;
  for (std::uint8_t b : block) sum ^= b;
  return sum;
}

std::optional<Bytes> EspLoader::compress(std::span<const std::uint8_t> image) {
  // zlib's own stream is exactly the framing wanted: 78 9C, raw deflate, big-endian Adler-32.
  uLongf size = compressBound(static_cast<uLong>(image.size()));
  // The buffer has zlib's worst-case size. compress2 takes that capacity in size and replaces it
  // with the length written, to which the buffer is then cut.
  Bytes out(size);
  if (compress2(out.data(), &size, image.data(), static_cast<uLong>(image.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

Bytes EspLoader::md5Answer(const Bytes& data) {
  // A raw digest has 16 bytes, so a length of 32 marks the hex form. The ASCII test also keeps
  // each char non-negative, as tolower requires. Data of another length passes through unchanged
  // and then fails the caller's comparison.
  if (data.size() == 32 && std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b < 0x80; })) {
    std::string text(data.begin(), data.end());
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return fromHex(text).value_or(Bytes{});
  }
  return data;
}

std::optional<Bytes> EspLoader::takeFrame(Bytes& buffer, std::size_t& head) {
  for (;;) {
    const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(head);
    const auto open = std::find(begin, buffer.end(), frameEnd);
    // No C0 is left, so nothing here can begin a frame; boot text and other noise are dropped.
    if (open == buffer.end()) {
      buffer.clear();
      head = 0;
      return std::nullopt;
    }
    const auto close = std::find(open + 1, buffer.end(), frameEnd);
    // The frame has begun but not ended. It is kept from its opening C0 for the next call: 11 22
    // C0 01 08 becomes C0 01 08 with head 0.
    if (close == buffer.end()) {
      buffer.erase(buffer.begin(), open);
      head = 0;
      return std::nullopt;
    }
    Bytes frame = slipDecode(std::span(&*open + 1, static_cast<std::size_t>(close - open - 1)));
    head = static_cast<std::size_t>(close - buffer.begin()) + 1;
    // Once everything is consumed, the buffer starts afresh instead of growing with each frame.
    if (head == buffer.size()) {
      buffer.clear();
      head = 0;
    }
    // Two delimiters in a row enclose nothing; the loop goes on to the bytes after them.
    if (!frame.empty()) return frame;
  }
}

// Reads byte 0 as the response mark, byte 1 as the op, bytes 4 to 7 as the value, and the end of
// the body as the status: two bytes from the stub, four from the ROM. From the ROM, 01 0A 00 00 78
// 56 34 12 00 00 00 00 gives value 0x12345678 and no data. Bytes 2 and 3, the length, aren't
// consulted.
std::optional<EspLoader::Response> EspLoader::parseResponse(const Bytes& frame, Op op, bool stub) {
  if (frame.size() <= 7 || frame[0] != 0x01 || frame[1] != static_cast<std::uint8_t>(op)) return std::nullopt;
  const std::size_t statusLength = stub ? 2 : 4;
  // The size is at least 8 here, so the subtraction can't wrap.
  if (frame.size() - 8 < statusLength) throw Failure("A malformed reply from the bootloader.");
  const std::uint8_t* status = frame.data() + frame.size() - statusLength;
  // A nonzero first status byte means refusal, and the second is the reason shown.
  if (status[0] != 0) throw Failure("The bootloader refused " + opName(op) + " (error 0x" + upperHex(status[1]) + ").");
  return Response{loadLE32(frame.data() + 4),
                  Bytes(frame.begin() + 8, frame.end() - static_cast<std::ptrdiff_t>(statusLength))};
}

QCoro::Task<Bytes> EspLoader::readFrame(Duration timeout) {
  return onLoader<Bytes>([this, timeout] { return readFrameHere(timeout); });
}

QCoro::Task<Bytes> EspLoader::readFrameHere(Duration timeout) {
  const auto deadline = clock_.monotonic() + timeout;
  for (;;) {
    // Buffered bytes are tried before the clock, so a frame that has already arrived is returned
    // even when the time is up.
    if (auto frame = takeFrame(buffer_, head_)) co_return std::move(*frame);
    const auto remaining = deadline - clock_.monotonic();
    if (remaining <= Duration::zero()) throw Failure("The reader’s bootloader stopped answering.");
    const Bytes got = co_await link_.read(std::min(remaining, readSlice));
    if (head_ > 0 && head_ * 2 >= buffer_.size()) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    buffer_.insert(buffer_.end(), got.begin(), got.end());
  }
}

QCoro::Task<EspLoader::Response> EspLoader::command(Op op, Bytes data, std::uint32_t checksum, Duration timeout) {
  return onLoader<Response>(
      [this, op, data = std::move(data), checksum, timeout] { return commandHere(op, data, checksum, timeout); });
}

// Sends one request and waits for its answer. Frames for another op are passed over, but they use
// up the same deadline, which starts once the write is done.
QCoro::Task<EspLoader::Response> EspLoader::commandHere(Op op, Bytes data, std::uint32_t checksum,
                                                       Duration timeout) {
  // The length field has 16 bits. The loader's largest request, a flash block with its 16-byte
  // header, has 16400 bytes and fits.
  if (data.size() > 0xFFFF) throw Failure("A malformed reply from the bootloader.");
  // The packet is 00, the op, the data length, the checksum, then the data. Reading register
  // 0x40001000 sends 00 0A 04 00 00 00 00 00 00 10 00 40 before framing.
  Bytes packet{0x00, static_cast<std::uint8_t>(op)};
  links::appendLE16(packet, static_cast<std::uint16_t>(data.size()));
  appendLE32(packet, checksum);
  links::append(packet, data);
  auto writing = link_.write(slipEncode(packet));
  co_await std::move(writing);
  const auto deadline = clock_.monotonic() + timeout;
  for (;;) {
    // Silence normally ends in readFrameHere with its own message. This one appears when frames
    // kept coming but none answered the op.
    const auto remaining = deadline - clock_.monotonic();
    if (remaining <= Duration::zero()) throw Failure("The reader’s bootloader didn’t answer (" + opName(op) + ").");
    const Bytes frame = co_await readFrameHere(remaining);
    if (auto response = parseResponse(frame, op, stub_)) co_return std::move(*response);
  }
}

QCoro::Task<void> EspLoader::sync() {
  return onLoader<void>([this] { return syncHere(); });
}

QCoro::Task<void> EspLoader::syncHere() {
  Bytes data{0x07, 0x07, 0x12, 0x20};
  data.insert(data.end(), 32, 0x55);
  bool synced = false;
  // Eight attempts of 200 ms each. Only Failure means "try again"; an exception of another type,
  // such as a lost link, leaves at once.
  for (int attempt = 0; attempt < 8 && !synced; ++attempt) {
    try {
      auto commanding = commandHere(Op::sync, data, 0, std::chrono::duration_cast<Duration>(200ms));
      co_await std::move(commanding);
      synced = true;
    } catch (const Failure&) {
    }
  }
  if (!synced) throw Failure("The reader didn’t answer in its bootloader. Unplug it, then plug it in again.");
  // The ROM answers one sync with several responses; let them go.
  for (int i = 0; i < 7; ++i) {
    // Running out of time is the normal end here; with nothing left to drain, the seven reads take
    // about 350 ms.
    try {
      co_await readFrameHere(std::chrono::duration_cast<Duration>(50ms));
    } catch (const Failure&) {
    }
  }
  // Drops a half-received frame as well, so the next command starts with an empty buffer.
  buffer_.clear();
  head_ = 0;
}

QCoro::Task<std::uint32_t> EspLoader::readRegister(std::uint32_t address) {
  return onLoader<std::uint32_t>([this, address] { return readRegisterHere(address); });
}

QCoro::Task<std::uint32_t> EspLoader::readRegisterHere(std::uint32_t address) {
  auto commanding = commandHere(Op::readReg, words(address), 0, registerTimeout);
  const Response response = co_await std::move(commanding);
  // The register's contents travel in the response's value field, not in its data.
  co_return response.value;
}

QCoro::Task<void> EspLoader::writeRegister(std::uint32_t address, std::uint32_t value) {
  return onLoader<void>([this, address, value] { return writeRegisterHere(address, value); });
}

QCoro::Task<void> EspLoader::writeRegisterHere(std::uint32_t address, std::uint32_t value) {
  // The words are address, value, a mask of all ones so that the whole register is written, and a
  // delay of zero.
  auto commanding = commandHere(Op::writeReg, words(address, value, 0xFFFFFFFF, 0), 0, registerTimeout);
  co_await std::move(commanding);
}

QCoro::Task<EspLoader::Chip> EspLoader::detectChip() {
  return onLoader<Chip>([this] { return detectChipHere(); });
}

// Compares the magic register with the known values, one for the S3 and four for the C3. An
// unknown value throws before chip_ is assigned. A match opens the operations guarded by
// requireChip.
QCoro::Task<EspLoader::Chip> EspLoader::detectChipHere() {
  const std::uint32_t magic = co_await readRegisterHere(0x40001000);
  Chip chip;
  if (magic == 0x00000009) {
    chip = Chip::s3;
  } else if (magic == 0x1B31506F || magic == 0x4361606F || magic == 0x4881606F || magic == 0x6921506F) {
    chip = Chip::c3;
  } else {
    throw Failure("This isn’t an ESP32-C3 or ESP32-S3 (chip magic 0x" + upperHex(magic) +
                  "), so it isn’t an Xteink reader vesk supports. Nothing was written.");
  }
  chip_ = chip;
  co_return chip;
}

// Called first by the operations that depend on the chip, so without detectChip they fail before
// sending anything.
EspLoader::Chip EspLoader::requireChip() const {
  if (!chip_) throw Failure("Identify the chip first.");
  return *chip_;
}

QCoro::Task<std::string> EspLoader::readMAC() {
  return onLoader<std::string>([this] { return readMACHere(); });
}

QCoro::Task<std::string> EspLoader::readMACHere() {
  const std::uint32_t base = requireChip() == Chip::c3 ? 0x60008844 : 0x60007044;
  const std::uint32_t word0 = co_await readRegisterHere(base);
  const std::uint32_t word1 = co_await readRegisterHere(base + 4);
  // word1 holds the first two bytes in its low half and word0 the other four, highest first. A low
  // half of C0DB with 12345678 gives c0:db:12:34:56:78.
  const std::uint8_t bytes[6] = {
      static_cast<std::uint8_t>(word1 >> 8),  static_cast<std::uint8_t>(word1),
      static_cast<std::uint8_t>(word0 >> 24), static_cast<std::uint8_t>(word0 >> 16),
      static_cast<std::uint8_t>(word0 >> 8),  static_cast<std::uint8_t>(word0)};
  std::string mac;
  for (std::uint8_t b : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", b);
    if (!mac.empty()) mac += ':';
    mac += pair;
  }
  co_return mac;
}

QCoro::Task<std::uint32_t> EspLoader::flashID() {
  return onLoader<std::uint32_t>([this] { return flashIDHere(); });
}

// Makes the chip's SPI controller ask the flash for its ID through plain register access, so it
// works with or without the stub. The steps are set up, start, poll, then fetch the result from
// w0.
QCoro::Task<std::uint32_t> EspLoader::flashIDHere() {
  requireChip();
  constexpr std::uint32_t cmd = 0x60002000, user = 0x60002018, user2 = 0x60002020, misoLength = 0x60002028,
                          w0 = 0x60002058, start = 0x00040000;
  // Both registers are overwritten below, so their values are kept and written back once the ID
  // has been read.
  const std::uint32_t savedUser = co_await readRegisterHere(user);
  const std::uint32_t savedUser2 = co_await readRegisterHere(user2);
  // The length is the bit count less one: 23 for the 24 ID bits kept at the end.
  co_await writeRegisterHere(misoLength, 23);
  co_await writeRegisterHere(user, 0x90000000);
  co_await writeRegisterHere(user2, 0x7000009F);
  co_await writeRegisterHere(w0, 0);
  co_await writeRegisterHere(cmd, start);
  for (int i = 0; i < 10; ++i) {
    // The start bit clears when the command has finished, and the loop then ends early.
    const std::uint32_t running = co_await readRegisterHere(cmd);
    if ((running & start) == 0) break;
  }
  const std::uint32_t id = co_await readRegisterHere(w0);
  co_await writeRegisterHere(user, savedUser);
  co_await writeRegisterHere(user2, savedUser2);
  co_return id & 0xFFFFFF;
}

QCoro::Task<std::uint64_t> EspLoader::flashSize() {
  return onLoader<std::uint64_t>([this]() -> QCoro::Task<std::uint64_t> {
    const std::uint32_t id = co_await flashIDHere();
    // The ID's third byte is the base-2 logarithm of the size: 0x1840EF gives 0x18 = 24, which is
    // 16 MiB. The accepted range of 18 to 26 spans 256 KiB to 64 MiB, so an ID of all ones is
    // refused.
    const std::uint32_t capacity = (id >> 16) & 0xFF;
    if (capacity < 18 || capacity > 26)
      throw Failure("The flash size couldn’t be determined (id 0x" + upperHex(id) + "). Nothing was written.");
    co_return std::uint64_t{1} << capacity;
  });
}

// Steps both lines through a fixed sequence, 100 ms apart. Passing through (true, false) before
// (false, true) is what sets it apart from hardReset. Being static, neither touches a loader's
// stub_ or chip_, so a loader whose stub was running still expects the stub's answers afterwards.
QCoro::Task<void> EspLoader::enterBootloader(links::SerialLink& link, Clock& clock) {
  const auto step = std::chrono::duration_cast<Duration>(100ms);
  link.setLines(false, false);
  co_await pause(clock, step);
  link.setLines(true, false);
  co_await pause(clock, step);
  link.setLines(false, true);
  // An empty first argument leaves that line as it is and drives the second alone.
  link.setLines(std::nullopt, true);
  co_await pause(clock, step);
  link.setLines(false, false);
}

QCoro::Task<void> EspLoader::hardReset(links::SerialLink& link, Clock& clock) {
  link.setLines(false, true);
  co_await pause(clock, std::chrono::duration_cast<Duration>(200ms));
  link.setLines(std::nullopt, false);
}

// --- the flasher stub ---

QCoro::Task<void> EspLoader::loadStub() {
  return onLoader<void>([this] { return loadStubHere(); });
}

// Reads and decodes the stub file before the first command, so a missing or damaged one fails
// without touching the reader. Then it attaches the flash, uploads both segments and starts the
// code.
QCoro::Task<void> EspLoader::loadStubHere() {
  const Chip chip = requireChip();
  std::optional<Stub> stub;
  {
    std::ifstream file(resources_ / Stub::fileName(chip), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (file) stub = Stub::parse(text.str());
  }
  if (!stub) throw Failure("This copy of vesk is missing its flasher for the " + chipName(chip) + ".");
  Bytes attach = words(0);
  // The ROM takes eight bytes for this command, while a running stub takes four.
  if (!stub_) attach.insert(attach.end(), 4, 0);
  auto commanding = commandHere(Op::spiAttach, attach, 0, registerTimeout);
  co_await std::move(commanding);
  co_await uploadSegment(stub->text, stub->textStart);
  co_await uploadSegment(stub->data, stub->dataStart);
  // The first word is 1 only when the stub names no entry point.
  auto commanding2 = commandHere(Op::memEnd, words(stub->entry == 0 ? 1u : 0u, stub->entry), 0, registerTimeout);
  co_await std::move(commanding2);
  // The greeting is a bare frame without a response header, so it is read directly and not through
  // commandHere.
  const Bytes greeting = co_await readFrameHere(registerTimeout);
  if (greeting != Bytes{'O', 'H', 'A', 'I'}) throw Failure("The flasher didn’t start on the reader.");
  // Set only after the greeting: memEnd's own answer still has the ROM's four status bytes, while
  // later answers have two.
  stub_ = true;
}

QCoro::Task<void> EspLoader::uploadSegment(const Bytes& segment, std::uint32_t address) {
  // Rounds up: 7000 bytes make (7000 + 6143) / 6144 = 2 blocks, of 6144 and 856 bytes. An empty
  // segment makes none, and only memBegin is sent.
  const auto blocks = static_cast<std::uint32_t>((segment.size() + memBlock - 1) / memBlock);
  auto commanding = commandHere(Op::memBegin, words(static_cast<std::uint32_t>(segment.size()), blocks, memBlock, address),
                       0, registerTimeout);
  co_await std::move(commanding);
  for (std::uint32_t n = 0; n < blocks; ++n) {
    const std::size_t at = n * memBlock;
    const auto block = std::span(segment).subspan(at, std::min(memBlock, segment.size() - at));
    // A 16-byte header goes before the block: its size, its number and two zeros. The checksum
    // covers the block alone.
    Bytes data = words(static_cast<std::uint32_t>(block.size()), n, 0, 0);
    links::append(data, block);
    auto commanding2 = commandHere(Op::memData, data, blockChecksum(block), registerTimeout);
    co_await std::move(commanding2);
  }
}

// Awaits the callback on the caller's thread, then returns to thread_, where the transfer must go
// on. An exception from the callback is carried back and rethrown there, which ends the transfer.
QCoro::Task<void> EspLoader::report(const Progress& progress, QThread* caller, std::uint64_t done,
                                    std::uint64_t total) {
  if (!progress) co_return;
  co_await QCoro::moveToThread(caller);
  std::exception_ptr error;
  try {
    auto task = progress(done, total);
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  co_await QCoro::moveToThread(&thread_);
  if (error) std::rethrow_exception(error);
}

QCoro::Task<Bytes> EspLoader::readFlash(std::uint64_t offset, std::uint64_t length, Progress progress) {
  // Taken outside the body, which runs on thread_ and could no longer tell who asked.
  QThread* caller = QThread::currentThread();
  return onLoader<Bytes>([this, offset, length, progress = std::move(progress), caller] {
    return readFlashHere(offset, length, progress, caller);
  });
}

// After the command's answer the stub streams bare data frames, then a raw 16-byte MD5 of the
// whole range. A length of 4097 arrives as 4096 and 1 bytes; a length of 0 skips the loop and
// still checks the digest.
QCoro::Task<Bytes> EspLoader::readFlashHere(std::uint64_t offset, std::uint64_t length, Progress progress,
                                            QThread* caller) {
  if (!stub_) throw Failure("Reading flash needs the flasher running.");
  requireWord(offset);
  requireWord(length);
  auto commanding = commandHere(Op::readFlash,
                       words(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), readPacket,
                              readsInFlight),
                       0, registerTimeout);
  co_await std::move(commanding);
  Bytes received;
  received.reserve(length);
  const Failure failedCheck("The flash read failed its check. Nothing was written.");
  while (received.size() < length) {
    const Bytes packet = co_await readFrameHere(seconds(10));
    // A packet larger than agreed, or past the length asked for, can't be flash we asked for.
    if (packet.size() > readPacket || packet.size() > length - received.size()) throw failedCheck;
    received.insert(received.end(), packet.begin(), packet.end());
    // Only the last packet may be shorter than agreed; a short one earlier means bytes are
    // missing.
    if (received.size() < length && packet.size() < readPacket) throw Failure("The flash read was cut short.");
    // The acknowledgement is a bare frame holding the running total, not a command. It goes out
    // before the callback is awaited.
    auto writing = link_.write(slipEncode(words(static_cast<std::uint32_t>(received.size()))));
    co_await std::move(writing);
    co_await report(progress, caller, received.size(), length);
  }
  const Bytes digest = co_await readFrameHere(seconds(10));
  if (digest.size() != 16 || digest != md5(received)) throw failedCheck;
  co_return received;
}

QCoro::Task<Bytes> EspLoader::flashMD5(std::uint64_t offset, std::uint64_t size) {
  return onLoader<Bytes>([this, offset, size] { return flashMD5Here(offset, size); });
}

QCoro::Task<Bytes> EspLoader::flashMD5Here(std::uint64_t offset, std::uint64_t size) {
  requireWord(offset);
  requireWord(size);
  // One second per 128 KiB but at least 8: 1 MiB gets 8 s and 16 MiB gets 128 s.
  const auto timeout = seconds(std::max<std::uint64_t>(8, size >> 17));
  auto commanding = commandHere(
      Op::spiFlashMD5, words(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), 0, 0), 0, timeout);
  const Response response = co_await std::move(commanding);
  co_return md5Answer(response.data);
}

QCoro::Task<void> EspLoader::writeFlash(std::uint64_t offset, Bytes data, Progress progress) {
  QThread* caller = QThread::currentThread();
  return onLoader<void>([this, offset, data = std::move(data), progress = std::move(progress), caller] {
    return writeFlashHere(offset, data, progress, caller);
  });
}

// Sends the compressed image in blocks, then compares the flash's MD5 with that of the
// uncompressed data. Compression comes before the first command, so its failure leaves the flash
// untouched.
QCoro::Task<void> EspLoader::writeFlashHere(std::uint64_t offset, Bytes data, Progress progress, QThread* caller) {
  if (!stub_) throw Failure("Writing flash needs the flasher running.");
  requireWord(offset);
  requireWord(data.size());
  const auto compressed = compress(data);
  if (!compressed) throw Failure("The image couldn’t be compressed.");
  const std::uint64_t size = data.size();
  const auto blocks = static_cast<std::uint32_t>((compressed->size() + flashBlock - 1) / flashBlock);
  // Allows 30 s per MiB of uncompressed data, so 4 MiB gets 120 s. The formula first reaches 10
  // just above 349525 bytes, so the timeout never falls below 10 s.
  const auto beginTimeout = size > 349525 ? seconds((size * 30) >> 20) : seconds(10);
  auto commanding = commandHere(Op::flashDeflBegin,
                       words(static_cast<std::uint32_t>(size), blocks, flashBlock, static_cast<std::uint32_t>(offset)),
                       0, beginTimeout);
  co_await std::move(commanding);
  for (std::uint32_t n = 0; n < blocks; ++n) {
    const std::size_t at = n * flashBlock;
    const auto block = std::span(*compressed).subspan(at, std::min(flashBlock, compressed->size() - at));
    Bytes packet = words(static_cast<std::uint32_t>(block.size()), n, 0, 0);
    links::append(packet, block);
    auto commanding2 = commandHere(Op::flashDeflData, packet, blockChecksum(block), seconds(20));
    co_await std::move(commanding2);
    // Scales the blocks done to the uncompressed size: 100000 bytes in 4 blocks report 25000,
    // 50000, 75000 and 100000. The last report is exactly the size.
    co_await report(progress, caller, std::min<std::uint64_t>(size * (n + 1) / blocks, size), size);
  }
  auto commanding3 = commandHere(Op::flashDeflEnd, words(1), 0, registerTimeout);
  co_await std::move(commanding3);
  const Bytes written = co_await flashMD5Here(offset, size);
  if (written != md5(data))
    throw Failure("What was written at 0x" + upperHex(offset) + " doesn’t read back as written.");
}

}  // namespace vesk::firmware
