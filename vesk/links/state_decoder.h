#pragma once

#include "vesk/links/reader_event.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace vesk::links {

// Decodes one slice of a reader's state log: UTF-8 lines of one JSON object each.
class StateDecoder {
 public:
  static constexpr std::size_t maxLineBytes = 1800;

  class Failure : public std::exception {
   public:
    explicit Failure(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    bool operator==(const Failure& other) const { return message == other.message; }
    std::string message;
  };

  struct Result {
    std::vector<ReaderEvent> events;
    std::size_t coveredBytes = 0;  // log bytes of the event lines (positions add none)
  };

  // Throws Failure at the first bad line; nothing is returned with a failure.
  static Result decode(std::span<const std::uint8_t> bytes);
};

}  // namespace vesk::links
