#include "base/sha256.h"

#include "base/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace vesk {
namespace {

// OpenSSL's SHA-256 uses the processor's SHA instructions where it has them, several times
// the speed of portable code. OpenSSL keeps state per thread, let go of as each thread ends,
// and by default frees its global state at exit: a thread ending while the program ended met
// that clean-up half done. Told here, before anything can use it (Qt's TLS backend included),
// never to clean up at exit, it leaves its state to the system, and a thread may end at any time.
bool sha256LibraryReady() {
  static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  return ready;
}
[[maybe_unused]] const bool sha256LibraryToldAtStart = sha256LibraryReady();

// Fetched once: an implicit fetch on every hash costs a lookup under a lock.
const EVP_MD* sha256Method() {
  static EVP_MD* const method = sha256LibraryReady() ? EVP_MD_fetch(nullptr, "SHA2-256", nullptr) : nullptr;
  if (method == nullptr) throw std::runtime_error("SHA-256 is unavailable");
  return method;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const EVP_MD* method = sha256Method();
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(state_->ctx, method, nullptr) != 1) throw std::runtime_error("SHA-256 is unavailable");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("SHA-256 is unavailable");
}

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

std::string Sha256::finishHex() { return toHex(finish()); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Method(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return toHex(sha256(bytes)); }

std::string sha256Hex(std::string_view bytes) {
  return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vesk
