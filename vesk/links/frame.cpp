/*
 * Builds wire frames and recovers them from a stream that also carries console text. feed()
 * appends input to buffer_ and walks a cursor over it, so a byte ends up in a returned frame, in
 * skipped_, or still buffered for the next call. consoleLines() reads skipped_ later and turns it
 * into printable lines without changing it.
 */
#include "vesk/links/frame.h"

#include "base/crc32.h"
#include "base/little_endian.h"

#include <QString>

#include <cassert>

namespace vesk::links {

Bytes Frame::encode(std::uint8_t type, std::uint16_t seq, std::span<const std::uint8_t> payload) {
  // The length field has 16 bits, so a payload of 65536 bytes would be written as length 0.
  assert(payload.size() < 65536);
  Bytes out;
  out.reserve(payload.size() + overhead);
  out.push_back(marker);
  out.push_back(type);
  appendLE16(out, seq);
  appendLE16(out, static_cast<std::uint16_t>(payload.size()));
  append(out, payload);
  // Runs before the checksum's own bytes are added, so it covers 5 + L bytes, the same range
  // feed() checks.
  appendLE32(out, vesk::crc32(std::span(out).subspan(1)));
  return out;
}

void FrameDecoder::skip(std::uint8_t byte) { skipped_.push_back(byte); }

std::vector<Frame> FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
  std::vector<Frame> frames;
  append(buffer_, bytes);
  if (buffer_.size() < Frame::overhead) return frames;
  const std::uint8_t* data = buffer_.data();
  const std::size_t count = buffer_.size();
  std::size_t i = 0;
  // The subtraction cannot wrap: i moves by one only while ten bytes remain, or by a whole frame
  // already known to fit.
  while (count - i >= Frame::overhead) {
    if (data[i] != Frame::marker) {
      skip(data[i++]);
      continue;
    }
    const std::size_t length = vesk::loadLE16(data + i + 4);
    if (length > Frame::maxDecodedPayload) {
      skip(data[i++]);
      continue;
    }
    // The cap on length bounds this wait: at most 4169 bytes stay buffered behind a marker.
    if (count - i < length + Frame::overhead) break;  // incomplete: wait for more
    const std::uint32_t crc = vesk::crc32(std::span(data + i + 1, 5 + length));
    if (crc != vesk::loadLE32(data + i + 6 + length)) {
      // Resume at the next byte: a real frame may start inside the rejected one.
      skip(data[i++]);
      continue;
    }
    frames.push_back(
        Frame{data[i + 1], vesk::loadLE16(data + i + 2), Bytes(data + i + 6, data + i + 6 + length)});
    i += length + Frame::overhead;
  }
  // Erasing must wait until the loop ends, because data and i refer to the buffer's present
  // contents.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(i));
  if (skipped_.size() > maxSkipped) {
    skipped_.erase(skipped_.begin(), skipped_.end() - static_cast<std::ptrdiff_t>(maxSkipped));
  }
  return frames;
}

std::vector<std::string> FrameDecoder::consoleLines() const {
  // Trimming skipped_ can cut a multi-byte character; the decoder then yields U+FFFD, which the
  // ASCII filter below drops.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(skipped_.data()),
                                         static_cast<qsizetype>(skipped_.size()));
  std::vector<std::string> lines;
  std::string line;
  const auto finish = [&] {
    // Trim surrounding spaces (the only whitespace left after filtering).
    const auto first = line.find_first_not_of(' ');
    const auto last = line.find_last_not_of(' ');
    std::string trimmed = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    // Short unprefixed pieces count as noise: 12 characters are dropped, 13 are kept.
    if (trimmed.starts_with("[vesk]") || trimmed.size() > 12) lines.push_back(std::move(trimmed));
    line.clear();
  };
  bool pieceOpen = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool newline =
        u == '\n' || u == '\v' || u == '\f' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
    if (newline) {
      if (pieceOpen) finish();
      pieceOpen = false;
      continue;
    }
    pieceOpen = true;
    // Filtered characters leave no gap, so "ab", a tab and "cd" become "abcd".
    if (u >= 32 && u <= 126) line.push_back(static_cast<char>(u));
  }
  if (pieceOpen) finish();
  if (lines.size() > 12) lines.erase(lines.begin(), lines.end() - 12);
  return lines;
}

}  // namespace vesk::links
