#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 for data that arrives in pieces (files, transfers).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends this hash; the object must not be updated afterwards.
  Sha256Digest finish();
  std::string finishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// The identity of every original, pack and firmware image: 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace vesk
