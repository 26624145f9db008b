#pragma once

// Noise_KK_25519_ChaChaPoly_BLAKE2b: the handshake and transport records of the
// encrypted Wi-Fi channel to a reader. Plain structures owned by the caller; no
// allocation, no threads, no locks (the caller serialises calls on one structure).
// Every function reports failure only as -1.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vesk_noise_cipher {
  uint8_t k[32];
  uint64_t n;   // records sealed or opened so far
  int32_t has;  // 1 when k holds a key
} vesk_noise_cipher;

typedef struct vesk_noise_handshake {
  vesk_noise_cipher c;
  uint8_t ck[64];
  uint8_t h[64];
  uint8_t s[32];
  uint8_t e[32];
  uint8_t re[32];
  uint8_t rs[32];
  uint8_t spub[32];
  uint8_t epub[32];
  int32_t initiator;
  // 0 before message 1, 1 after it, 2 after message 2, 3 after the split,
  // -1 after a failed read wiped the state.
  int32_t step;
} vesk_noise_handshake;

// The 20-byte ASCII prologue both ends of the sync channel mix in.
#define VESK_NOISE_PROLOGUE "vesk-sync-channel/v1"
#define VESK_NOISE_PROLOGUE_LENGTH 20

void vesk_noise_init(vesk_noise_handshake* hs, int initiator, const uint8_t* prologue, size_t prologueLength,
                     const uint8_t localPrivate[32], const uint8_t remotePublic[32]);

// Writes the next handshake message: 32-byte ephemeral key, then the sealed payload.
// Returns payloadLength + 48, or -1 with the state unchanged.
int32_t vesk_noise_write_message(vesk_noise_handshake* hs, const uint8_t ephemeralPrivate[32],
                                 const uint8_t* payload, size_t payloadLength, uint8_t* out,
                                 size_t outCapacity);

// Reads the next handshake message. Returns messageLength - 48, or -1 after wiping the
// whole state (step -1): a failed handshake cannot continue.
int32_t vesk_noise_read_message(vesk_noise_handshake* hs, const uint8_t* message, size_t messageLength,
                                uint8_t* payload, size_t payloadCapacity);

// After both messages: the two transport cipher states. Returns 0 or -1.
int32_t vesk_noise_split(vesk_noise_handshake* hs, vesk_noise_cipher* send, vesk_noise_cipher* recv);

// Seals one record (out receives length + 16 bytes). Returns 0 or -1.
int32_t vesk_noise_encrypt(vesk_noise_cipher* cs, const uint8_t* plaintext, size_t length, uint8_t* out);

// Opens one record (out receives length - 16 bytes). Returns length - 16 or -1; a failed
// open leaves the nonce where it was.
int32_t vesk_noise_decrypt(vesk_noise_cipher* cs, const uint8_t* sealed, size_t length, uint8_t* out);

void vesk_noise_public_key(uint8_t out[32], const uint8_t privateKey[32]);

// Zeroes memory in a way the compiler cannot drop.
void vesk_noise_wipe(void* buffer, size_t length);

#ifdef __cplusplus
}
#endif
