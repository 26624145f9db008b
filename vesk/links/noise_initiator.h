#pragma once

#include "noise/noise.h"
#include "vesk/links/bytes.h"

#include <array>
#include <mutex>
#include <optional>

namespace vesk::links {

using Key32 = std::array<std::uint8_t, 32>;

// This computer's side of the Noise KK handshake and the transport ciphers that follow
// it. One lock guards every call into the Noise module; everything is wiped on release.
class NoiseInitiator {
 public:
  NoiseInitiator(const Key32& computerPrivate, const Key32& readerPublic);
  ~NoiseInitiator();
  NoiseInitiator(const NoiseInitiator&) = delete;
  NoiseInitiator& operator=(const NoiseInitiator&) = delete;

  // Message 1 with an empty payload and a fresh ephemeral key (empty when refused).
  Bytes firstMessage();
  // Reads message 2 and splits into the transport ciphers; false when the reader's
  // answer does not prove it holds the expected key.
  bool finish(std::span<const std::uint8_t> secondMessage);
  // One sealed record; nothing when the module refuses (too long, nonces exhausted).
  std::optional<Bytes> seal(std::span<const std::uint8_t> plaintext);
  // One opened record; nothing when it does not authenticate.
  std::optional<Bytes> open(std::span<const std::uint8_t> record);

 private:
  std::mutex lock_;
  vesk_noise_handshake hs_{};
  vesk_noise_cipher send_{};
  vesk_noise_cipher recv_{};
};

// 32 bytes from the system's secure random source; nothing if it fails.
std::optional<Key32> secureRandomKey();

}  // namespace vesk::links
