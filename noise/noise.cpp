/*
 * Runs the two-message Noise KK handshake over libsodium, then seals and opens transport records.
 * After init on both sides, the initiator writes message 1 and reads message 2, the responder does
 * the reverse, and each calls split at step 2. Along the way h gathers a hash of what both sides
 * have seen and authenticates the payloads, while ck gathers the DH results and yields the keys.
 * Both ends must mix the same values in the same order, or the next tag check fails. After split
 * the two cipher states stand alone, each with its own key and counter.
 */
#include "noise/noise.h"

#include <sodium.h>

#include <cstring>

static_assert(sizeof(VESK_NOISE_PROLOGUE) - 1 == VESK_NOISE_PROLOGUE_LENGTH);

namespace {

constexpr size_t hashLength = 64;
// HMAC pads its key to the hash's 128-byte input block, not to the 64-byte digest.
constexpr size_t blockLength = 128;
constexpr size_t keyLength = 32;
constexpr size_t tagLength = 16;
constexpr char protocolName[] = "Noise_KK_25519_ChaChaPoly_BLAKE2b";
static_assert(sizeof(protocolName) - 1 <= hashLength);

// BLAKE2b-512 of a ‖ b.
void hash(uint8_t out[hashLength], const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, hashLength);
  crypto_generichash_blake2b_update(&state, a, aLength);
  crypto_generichash_blake2b_update(&state, b, bLength);
  crypto_generichash_blake2b_final(&state, out, hashLength);
  sodium_memzero(&state, sizeof state);
}

// RFC 2104 over BLAKE2b; every key here is a 64-byte chaining or temporary key.
void hmac(uint8_t out[hashLength], const uint8_t key[hashLength], const uint8_t* data, size_t dataLength) {
  uint8_t block[blockLength];
  uint8_t inner[hashLength];
  std::memset(block, 0x36, sizeof block);
  // Only the first 64 bytes take key material. The rest stays plain padding, since HMAC fills a
  // short key with zeros.
  for (size_t i = 0; i < hashLength; ++i) block[i] ^= key[i];
  hash(inner, block, blockLength, data, dataLength);
  std::memset(block, 0x5c, sizeof block);
  for (size_t i = 0; i < hashLength; ++i) block[i] ^= key[i];
  hash(out, block, blockLength, inner, hashLength);
  sodium_memzero(block, sizeof block);
  sodium_memzero(inner, sizeof inner);
}

// Noise's two-output HKDF: temp = HMAC(ck, ikm), out1 = HMAC(temp, 01), out2 = HMAC(temp, out1 ‖
// 02).
void hkdf(uint8_t out1[hashLength], uint8_t out2[hashLength], const uint8_t ck[hashLength],
          const uint8_t* ikm, size_t ikmLength) {
  uint8_t temp[hashLength];
  uint8_t input[hashLength + 1];
  hmac(temp, ck, ikm, ikmLength);
  const uint8_t one = 0x01;
  hmac(out1, temp, &one, 1);
  std::memcpy(input, out1, hashLength);
  input[hashLength] = 0x02;
  hmac(out2, temp, input, sizeof input);
  sodium_memzero(temp, sizeof temp);
  sodium_memzero(input, sizeof input);
}

// Replaces h with the hash of h ‖ data, so h depends on the order of the calls as well as on their
// contents.
void mixHash(vesk_noise_handshake* hs, const uint8_t* data, size_t length) {
  uint8_t next[hashLength];
  hash(next, hs->h, hashLength, data, length);
  std::memcpy(hs->h, next, hashLength);
  sodium_memzero(next, sizeof next);
}

// Consumes (and wipes) one DH output.
void mixKey(vesk_noise_handshake* hs, uint8_t dh[keyLength]) {
  uint8_t ck[hashLength];
  uint8_t temp[hashLength];
  hkdf(ck, temp, hs->ck, dh, keyLength);
  std::memcpy(hs->ck, ck, hashLength);
  // The cipher key is the first 32 bytes of the 64-byte second output.
  std::memcpy(hs->c.k, temp, keyLength);
  // Restarting the counter is sound only because the key has just changed.
  hs->c.n = 0;
  hs->c.has = 1;
  sodium_memzero(ck, sizeof ck);
  sodium_memzero(temp, sizeof temp);
  sodium_memzero(dh, keyLength);
}

// X25519 then MixKey. libsodium refuses a peer key of small order (an all-zero
// result); such a key can only come from a hostile peer, so the handshake fails.
bool mixDH(vesk_noise_handshake* hs, const uint8_t priv[keyLength], const uint8_t pub[keyLength]) {
  uint8_t dh[keyLength];
  const bool ok = crypto_scalarmult_curve25519(dh, priv, pub) == 0;
  // After a refusal ck and c are unchanged, but an earlier DH may already be mixed in, so callers
  // drop the whole state.
  if (ok) mixKey(hs, dh);
  sodium_memzero(dh, sizeof dh);
  return ok;
}

// Four zero bytes, then n in little-endian order: n = 258 gives 00 00 00 00 02 01 and six more
// zero bytes.
void nonce(uint8_t out[12], uint64_t n) {
  std::memset(out, 0, 4);
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
}

// Writes the ciphertext and then its 16-byte tag. The counter moves on with each record because
// ChaCha20-Poly1305 must not use a nonce twice under one key.
void seal(vesk_noise_cipher* cs, const uint8_t* ad, size_t adLength, const uint8_t* plaintext, size_t length,
          uint8_t* out) {
  uint8_t iv[12];
  nonce(iv, cs->n);
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, out + length, nullptr, plaintext, length, ad,
                                                     adLength, nullptr, iv, cs->k);
  ++cs->n;
}

// The length must be at least 16, or plainLength wraps around. Both callers check this first: a
// 48-byte handshake message leaves 16 bytes after its key.
bool open(vesk_noise_cipher* cs, const uint8_t* ad, size_t adLength, const uint8_t* sealed, size_t length,
          uint8_t* out) {
  uint8_t iv[12];
  nonce(iv, cs->n);
  const size_t plainLength = length - tagLength;
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(
          out, nullptr, sealed, plainLength, sealed + plainLength, ad, adLength, iv, cs->k) != 0) {
    // The counter stays, so a damaged record does not put the receiver out of step and the genuine
    // one still opens.
    return false;
  }
  ++cs->n;
  return true;
}

// The step is set after the wipe, which would otherwise leave 0, the step of a fresh handshake.
// Write, read and split all refuse -1.
int32_t fail(vesk_noise_handshake* hs) {
  sodium_memzero(hs, sizeof *hs);
  hs->step = -1;
  return -1;
}

}  // namespace

extern "C" {

void vesk_noise_init(vesk_noise_handshake* hs, int initiator, const uint8_t* prologue, size_t prologueLength,
                     const uint8_t localPrivate[32], const uint8_t remotePublic[32]) {
  if (sodium_init() < 0) {  // only when the library cannot start at all
    fail(hs);
    return;
  }
  sodium_memzero(hs, sizeof *hs);
  // The 33-byte name is shorter than the digest, so it goes into h as it is, followed by 31 zero
  // bytes from the wipe above.
  std::memcpy(hs->h, protocolName, sizeof protocolName - 1);
  std::memcpy(hs->ck, hs->h, hashLength);
  mixHash(hs, prologue, prologueLength);
  hs->initiator = initiator != 0 ? 1 : 0;
  std::memcpy(hs->s, localPrivate, keyLength);
  std::memcpy(hs->rs, remotePublic, keyLength);
  crypto_scalarmult_curve25519_base(hs->spub, hs->s);
  // Both ends mix the initiator's static key first and the responder's second; each holds its own
  // in spub, hence the swap.
  if (hs->initiator) {
    mixHash(hs, hs->spub, keyLength);
    mixHash(hs, hs->rs, keyLength);
  } else {
    mixHash(hs, hs->rs, keyLength);
    mixHash(hs, hs->spub, keyLength);
  }
}

int32_t vesk_noise_write_message(vesk_noise_handshake* hs, const uint8_t ephemeralPrivate[32],
                                 const uint8_t* payload, size_t payloadLength, uint8_t* out,
                                 size_t outCapacity) {
  const int32_t expectedStep = hs->initiator ? 0 : 1;
  // The 48 bytes are the 32-byte ephemeral key and the 16-byte tag; a payload of 65487 bytes makes
  // a message of exactly 65535.
  if (hs->step != expectedStep || payloadLength + 48 > 65535 || outCapacity < payloadLength + 48) return -1;
  // Work on a copy so that a refused DH leaves the caller's state as it was.
  vesk_noise_handshake next = *hs;
  std::memcpy(next.e, ephemeralPrivate, keyLength);
  crypto_scalarmult_curve25519_base(next.epub, next.e);
  mixHash(&next, next.epub, keyLength);
  // Each DH here has its partner in the read with the key halves swapped: the responder's (e, rs)
  // gives the same secret as the initiator's (s, re).
  const bool ok = next.initiator ? mixDH(&next, next.e, next.rs) && mixDH(&next, next.s, next.rs)
                                 : mixDH(&next, next.e, next.re) && mixDH(&next, next.e, next.rs);
  if (!ok) {
    sodium_memzero(&next, sizeof next);
    return -1;
  }
  std::memcpy(out, next.epub, keyLength);
  seal(&next.c, next.h, hashLength, payload, payloadLength, out + keyLength);
  mixHash(&next, out + keyLength, payloadLength + tagLength);
  next.step += 1;
  *hs = next;
  sodium_memzero(&next, sizeof next);
  return static_cast<int32_t>(payloadLength + 48);
}

int32_t vesk_noise_read_message(vesk_noise_handshake* hs, const uint8_t* message, size_t messageLength,
                                uint8_t* payload, size_t payloadCapacity) {
  const int32_t expectedStep = hs->initiator ? 1 : 0;
  if (messageLength < 48 || messageLength > 65535 || hs->step != expectedStep ||
      payloadCapacity < messageLength - 48) {
    return fail(hs);
  }
  // A read works on the caller's state directly, since its failures wipe that state anyway.
  std::memcpy(hs->re, message, keyLength);
  mixHash(hs, hs->re, keyLength);
  const bool ok = hs->initiator ? mixDH(hs, hs->e, hs->re) && mixDH(hs, hs->s, hs->re)
                                : mixDH(hs, hs->s, hs->re) && mixDH(hs, hs->s, hs->rs);
  if (!ok) return fail(hs);
  uint8_t ad[hashLength];
  // The writer sealed under h as it was before the ciphertext was mixed in, so that value is kept
  // for open.
  std::memcpy(ad, hs->h, hashLength);
  const uint8_t* sealed = message + keyLength;
  const size_t sealedLength = messageLength - keyLength;
  mixHash(hs, sealed, sealedLength);
  const bool opened = open(&hs->c, ad, hashLength, sealed, sealedLength, payload);
  sodium_memzero(ad, sizeof ad);
  if (!opened) return fail(hs);
  hs->step += 1;
  return static_cast<int32_t>(messageLength - 48);
}

int32_t vesk_noise_split(vesk_noise_handshake* hs, vesk_noise_cipher* send, vesk_noise_cipher* recv) {
  if (hs->step != 2) return -1;
  uint8_t k1[hashLength];
  uint8_t k2[hashLength];
  hkdf(k1, k2, hs->ck, nullptr, 0);
  // The first key serves initiator to responder at both ends, so one side's send key is the
  // other's receive key.
  vesk_noise_cipher* first = hs->initiator ? send : recv;
  vesk_noise_cipher* second = hs->initiator ? recv : send;
  std::memcpy(first->k, k1, keyLength);
  std::memcpy(second->k, k2, keyLength);
  first->n = second->n = 0;
  first->has = second->has = 1;
  sodium_memzero(k1, sizeof k1);
  sodium_memzero(k2, sizeof k2);
  // The secrets go, but h stays readable as the handshake hash.
  sodium_memzero(hs->s, sizeof hs->s);
  sodium_memzero(hs->e, sizeof hs->e);
  sodium_memzero(hs->ck, sizeof hs->ck);
  sodium_memzero(&hs->c, sizeof hs->c);
  hs->step = 3;
  return 0;
}

int32_t vesk_noise_encrypt(vesk_noise_cipher* cs, const uint8_t* plaintext, size_t length, uint8_t* out) {
  // With its tag, a 65519-byte plaintext fills the 65535-byte Noise limit. The counter value 2^64
  // - 1 is reserved and never used.
  if (cs->has == 0 || length >= 65520 || cs->n == UINT64_MAX) return -1;
  seal(cs, nullptr, 0, plaintext, length, out);
  return 0;
}

int32_t vesk_noise_decrypt(vesk_noise_cipher* cs, const uint8_t* sealed, size_t length, uint8_t* out) {
  // A 16-byte record holds an empty plaintext and returns 0, so callers must test for a negative
  // result, not for zero.
  if (cs->has == 0 || cs->n == UINT64_MAX || length < tagLength || length > 65535) return -1;
  if (!open(cs, nullptr, 0, sealed, length, out)) return -1;
  return static_cast<int32_t>(length - tagLength);
}

void vesk_noise_public_key(uint8_t out[32], const uint8_t privateKey[32]) {
  crypto_scalarmult_curve25519_base(out, privateKey);
}

void vesk_noise_wipe(void* buffer, size_t length) { sodium_memzero(buffer, length); }

}  // extern "C"
