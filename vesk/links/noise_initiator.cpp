/*
 * Drives the handshake and then the two transport ciphers, one for each direction. firstMessage()
 * and a successful finish() must come, in that order, before seal() or open(), because finish() is
 * what fills send_ and recv_. Failures come back as empty or false results, not as exceptions.
 */
#include "vesk/links/noise_initiator.h"

#include <sys/random.h>

#include <cerrno>

namespace vesk::links {

std::optional<Key32> secureRandomKey() {
  Key32 key;
  std::size_t at = 0;
  while (at < key.size()) {
    // getrandom() may be interrupted or return fewer bytes than asked, so the loop continues until
    // all 32 are filled.
    const ssize_t n = getrandom(key.data() + at, key.size() - at, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    at += static_cast<std::size_t>(n);
  }
  return key;
}

NoiseInitiator::NoiseInitiator(const Key32& computerPrivate, const Key32& readerPublic) {
  vesk_noise_init(&hs_, 1, reinterpret_cast<const std::uint8_t*>(VESK_NOISE_PROLOGUE),
                  VESK_NOISE_PROLOGUE_LENGTH, computerPrivate.data(), readerPublic.data());
}

NoiseInitiator::~NoiseInitiator() {
  vesk_noise_wipe(&hs_, sizeof hs_);
  vesk_noise_wipe(&send_, sizeof send_);
  vesk_noise_wipe(&recv_, sizeof recv_);
}

Bytes NoiseInitiator::firstMessage() {
  auto ephemeral = secureRandomKey();
  if (!ephemeral) return {};
  // Room to spare: a 32-byte ephemeral key and a 16-byte tag make 48 bytes, and the result is cut
  // to the length written.
  Bytes out(64);
  std::lock_guard guard(lock_);
  const int32_t n = vesk_noise_write_message(&hs_, ephemeral->data(), nullptr, 0, out.data(), out.size());
  // Wiped before the result is checked, so the failure path clears the local copy too.
  vesk_noise_wipe(ephemeral->data(), ephemeral->size());
  if (n < 0) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool NoiseInitiator::finish(std::span<const std::uint8_t> secondMessage) {
  std::lock_guard guard(lock_);
  if (secondMessage.size() != 48) return false;
  // The split runs only if message 2 was accepted, so no transport keys come from a rejected
  // answer.
  return vesk_noise_read_message(&hs_, secondMessage.data(), secondMessage.size(), nullptr, 0) == 0 &&
         vesk_noise_split(&hs_, &send_, &recv_) == 0;
}

std::optional<Bytes> NoiseInitiator::seal(std::span<const std::uint8_t> plaintext) {
  Bytes out(plaintext.size() + 16);
  std::lock_guard guard(lock_);
  if (vesk_noise_encrypt(&send_, plaintext.data(), plaintext.size(), out.data()) != 0) return std::nullopt;
  return out;
}

std::optional<Bytes> NoiseInitiator::open(std::span<const std::uint8_t> record) {
  // Anything shorter than the tag would make the size below wrap. Exactly 16 bytes is allowed and
  // opens to empty plaintext, which differs from nothing.
  if (record.size() < 16) return std::nullopt;
  Bytes out(record.size() - 16);
  std::lock_guard guard(lock_);
  if (vesk_noise_decrypt(&recv_, record.data(), record.size(), out.data()) < 0) return std::nullopt;
  return out;
}

}  // namespace vesk::links
