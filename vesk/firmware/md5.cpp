#include "vesk/firmware/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vesk::firmware {

std::vector<std::uint8_t> md5(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> digest(16);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16)
    throw std::runtime_error("MD5 is unavailable");
  return digest;
}

}  // namespace vesk::firmware
