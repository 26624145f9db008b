/*
 * Defines an exception that carries a kind, a numeric code and a message, built through one named
 * factory per kind. Callers can branch on the first two and show the third.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vesk::links {

// The session protocol's error: what went wrong, a code and the sentence shown to
// the person unchanged.
class ProtocolFailure : public std::exception {
 public:
  enum class Kind : std::uint8_t { refused = 0, malformed = 1, silent = 2 };

  ProtocolFailure(Kind kind, std::uint16_t code, std::string message)
      : kind(kind), code(code), message(std::move(message)) {}

  // The code comes last here because it has a default of 4; refused() requires one and takes it
  // first.
  static ProtocolFailure malformed(std::string message, std::uint16_t code = 4) {
    return {Kind::malformed, code, std::move(message)};
  }
  static ProtocolFailure refused(std::uint16_t code, std::string message) {
    return {Kind::refused, code, std::move(message)};
  }
  static ProtocolFailure silent() { return {Kind::silent, 0, "the reader stopped answering"}; }

  // The pointer belongs to this object, so it must not be kept after the exception is gone.
  const char* what() const noexcept override { return message.c_str(); }
  bool operator==(const ProtocolFailure& other) const {
    return kind == other.kind && code == other.code && message == other.message;
  }

  Kind kind;
  std::uint16_t code;
  std::string message;
};

}  // namespace vesk::links
