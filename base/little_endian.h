#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk {

// Loads from a pointer the caller has already bounds-checked.
inline std::uint16_t loadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t loadLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(loadLE32(p)) | (static_cast<std::uint64_t>(loadLE32(p + 4)) << 32);
}

// A cursor over untrusted bytes: every read is bounds-checked and a read past the end
// yields nothing and leaves the cursor where it was.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> u8() { return take<std::uint8_t>(1, [](const std::uint8_t* p) { return *p; }); }
  std::optional<std::uint16_t> u16() { return take<std::uint16_t>(2, loadLE16); }
  std::optional<std::uint32_t> u32() { return take<std::uint32_t>(4, loadLE32); }
  std::optional<std::uint64_t> u64() { return take<std::uint64_t>(8, loadLE64); }

  // The next n bytes, or nothing when fewer remain.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    auto out = bytes_.subspan(offset_, n);
    offset_ += n;
    return out;
  }
  bool skip(std::size_t n) { return bytes(n).has_value(); }

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }
  bool atEnd() const { return offset_ == bytes_.size(); }

 private:
  template <typename T, typename Load>
  std::optional<T> take(std::size_t n, Load load) {
    if (n > remaining()) return std::nullopt;
    T value = load(bytes_.data() + offset_);
    offset_ += n;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace vesk
