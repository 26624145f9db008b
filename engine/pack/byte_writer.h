/*
 * Collects the bytes of a pack section in one vector, low byte first. Numbers of two bytes or more
 * are appended by making room and then patching it, the same step that later fills in fields left
 * open.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::engine {

// A growing little-endian byte buffer for building pack sections.
class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { put(v, 2); }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  // Adds neither length nor terminator, so a reader must learn the size some other way.
  void text(std::string_view t) {
    bytes({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
  }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  // To bring 13 bytes to a multiple of 4, align() asks for 3 here.
  void zeros(std::size_t n) { bytes_.resize(bytes_.size() + n, 0); }
  // Zero bytes up to the next multiple of `alignment`.
  void align(std::size_t alignment) { zeros((alignment - bytes_.size() % alignment) % alignment); }

  // Overwrites bytes already written, for fields known only later.
  void patch16(std::size_t at, std::uint16_t v) { patch(at, v, 2); }
  void patch32(std::size_t at, std::uint32_t v) { patch(at, v, 4); }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& view() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  void put(std::uint64_t v, int width) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + static_cast<std::size_t>(width));
    patch(at, v, width);
  }
  // Never grows the buffer: at + width must lie within the bytes already written. 0x1234 at width
  // 2 is stored as 34 12.
  void patch(std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace vesk::engine
