#pragma once

#include <cstdint>
#include <cstring>

namespace vesk {

// Random access to the bytes of a pack. The reader never assumes more than this: a reader
// on the device reads from flash, the previews read from memory.
class Source {
 public:
  virtual ~Source() = default;
  // Copies length bytes starting at offset into destination; false when the range does not
  // lie inside the source (nothing is copied then).
  virtual bool read(std::uint32_t offset, void* destination, std::uint32_t length) = 0;
  virtual std::uint32_t size() = 0;
};

// A source over memory it does not own.
class MemorySource final : public Source {
 public:
  MemorySource() = default;
  MemorySource(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

  bool read(std::uint32_t offset, void* destination, std::uint32_t length) override {
    if (offset > size_ || size_ - offset < length) return false;
    if (length > 0) std::memcpy(destination, data_ + offset, length);
    return true;
  }
  std::uint32_t size() override { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace vesk
