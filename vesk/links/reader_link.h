#pragma once

#include "vesk/links/bytes.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <string>

namespace vesk::links {

// Thrown by a link once its reader is gone; `why` is a lower-case phrase.
class LinkLost : public std::exception {
 public:
  explicit LinkLost(std::string why) : why(std::move(why)) {}
  const char* what() const noexcept override { return why.c_str(); }
  std::string why;
};

// The byte pipe under one reader session: knows nothing of frames.
class ReaderLink {
 public:
  using Duration = std::chrono::nanoseconds;

  virtual ~ReaderLink() = default;

  // Returns once every byte has been handed over; throws LinkLost.
  virtual QCoro::Task<void> write(Bytes bytes) = 0;
  // The bytes that arrived within `timeout` (empty when none did); throws LinkLost.
  // Callers poll in short slices.
  virtual QCoro::Task<Bytes> read(Duration timeout) = 0;
  // Marks the link closed at once and releases its resources. Final.
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
};

}  // namespace vesk::links
