#pragma once

#include <exception>

namespace vesk::links {

// How the encrypted Wi-Fi channel to a reader fails; each case carries its sentence.
class WirelessFailure : public std::exception {
 public:
  enum class Kind { notTrusted, closed, timedOut };

  explicit WirelessFailure(Kind kind) : kind(kind) {}
  const char* what() const noexcept override {
    switch (kind) {
      case Kind::notTrusted:
        return "The reader didn’t accept this computer’s key, or answered with a key that isn’t its own. "
               "Pair it "
               "again over USB.";
      case Kind::closed:
        return "The connection closed.";
      case Kind::timedOut:
        return "The reader didn’t answer on the network.";
    }
    return "";
  }
  bool operator==(const WirelessFailure& other) const { return kind == other.kind; }

  Kind kind;
};

}  // namespace vesk::links
