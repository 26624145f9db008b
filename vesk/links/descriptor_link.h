#pragma once

#include "vesk/links/reader_link.h"

#include "vesk/links/serial_queue.h"

#include <memory>
#include <mutex>
#include <optional>

namespace vesk::links {

// A reader link over a pair of POSIX descriptors (one descriptor may serve both).
// Every blocking call runs on the link's own single worker thread, in the order the
// calls were made; the caller's coroutine resumes on its own thread.
class DescriptorLink : public ReaderLink {
 public:
  static constexpr const char* lostPhrase = "the reader went away";

  // Takes ownership of the descriptors; they are released by close(), not by the
  // destructor.
  DescriptorLink(int readFD, int writeFD, const std::string& label);
  ~DescriptorLink() override;

  QCoro::Task<void> write(Bytes bytes) override;
  QCoro::Task<Bytes> read(Duration timeout) override;
  void close() override;
  bool isClosed() const override;

 protected:
  int readDescriptor() const { return state_->readFD; }

 private:
  struct State {
    State(int read, int write) : readFD(read), writeFD(write) {}
    int readFD;
    int writeFD;
    mutable std::mutex lock;  // guards `closed` and `released` only
    bool closed = false;
    bool released = false;
    bool isClosed() const;
    void markClosed();
  };
  static bool writeAll(State& state, const Bytes& bytes);
  static std::optional<Bytes> readOnce(State& state, Duration timeout);

  std::shared_ptr<State> state_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace vesk::links
