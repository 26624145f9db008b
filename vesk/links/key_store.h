#pragma once

#include "vesk/links/noise_initiator.h"

#include <optional>
#include <string>

namespace vesk::links {

// Where this computer's private key for Wireless sync is kept.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored 32-byte key, or nothing (no item, or an unusable one).
  virtual std::optional<Key32> load() = 0;
  // Replaces any stored key; whether it was kept.
  virtual bool save(const Key32& key) = 0;
};

// The key as a secret in the user's keyring (Secret Service, through libsecret),
// under the attributes service and account.
class SecretServiceKeyStore final : public KeyStore {
 public:
  static constexpr const char* label = "vesk Wireless sync key";

  // The hub uses the application identifier + ".wireless" and "identity".
  SecretServiceKeyStore(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  std::optional<Key32> load() override;
  bool save(const Key32& key) override;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace vesk::links
