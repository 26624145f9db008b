#pragma once

#include "vesk/links/descriptor_link.h"

#include <memory>
#include <optional>
#include <string>

namespace vesk::links {

// The modem lines of a serial port. The system form drives them with ioctls; tests
// pass a stand-in, since ptys refuse those ioctls.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  virtual std::optional<int> get(int fd) = 0;  // TIOCM_* bits, nothing when unreadable
  virtual void set(int fd, int bits) = 0;
  virtual bool raise(int fd, int bits) = 0;  // whether the lines could be raised
  static ModemLines& system();
};

// A reader's USB serial port, opened exclusively, raw at 115200 baud.
class SerialLink final : public DescriptorLink {
 public:
  struct OpenError : std::exception {
    enum class Kind { failed, busy };
    Kind kind;
    int error = 0;  // errno of the failing call, for `failed`
    OpenError(Kind kind, int error) : kind(kind), error(error) {}
    const char* what() const noexcept override { return kind == Kind::busy ? "busy" : "failed"; }
    bool operator==(const OpenError& other) const { return kind == other.kind && error == other.error; }
  };

  // `assertLines` raises DTR and RTS once the port is configured (the hub does; the
  // firmware installer drives the lines itself). Throws OpenError.
  static std::unique_ptr<SerialLink> open(const std::string& path, bool assertLines,
                                          ModemLines& lines = ModemLines::system());

  // Sets or clears each given line and leaves an absent one as it is; nothing changes
  // when the current state can't be read. Runs on the calling thread.
  void setLines(std::optional<bool> dtr, std::optional<bool> rts);

  const std::string& path() const { return path_; }

 private:
  SerialLink(int fd, std::string path, ModemLines& lines);

  std::string path_;
  int fd_;
  ModemLines& lines_;
};

}  // namespace vesk::links
