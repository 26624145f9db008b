#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::import {

// Watches one folder's whole tree with inotify and hands batches of (path, flags) to a handler
// on its own thread, in order, until it is destroyed. Only changes after it starts are reported.
// It knows nothing of books or scans: the folder monitor decides what an event means.
class FolderEvents {
 public:
  static constexpr const char* threadName = "vesk.folder-events";

  struct Event {
    std::string path;  // absolute; for a root change, where the folder is now (its old path when it went)
    std::uint32_t flags = 0;
    bool operator==(const Event&) const = default;
  };
  using Handler = std::function<void(const std::vector<Event>&)>;

  // What the monitor reads. A scan of everything is needed after any of the first three.
  static constexpr std::uint32_t mustScanSubDirs = 0x01;  // a new folder, or a watch the system refused
  static constexpr std::uint32_t userDropped = 0x02;
  static constexpr std::uint32_t kernelDropped = 0x04;    // the kernel's queue overflowed
  static constexpr std::uint32_t rootChanged = 0x20;      // the folder or a folder above it moved or went
  // What happened to the item; informative only, the scan finds out for itself.
  static constexpr std::uint32_t itemCreated = 0x100;
  static constexpr std::uint32_t itemRemoved = 0x200;
  static constexpr std::uint32_t itemRenamed = 0x800;
  static constexpr std::uint32_t itemModified = 0x1000;
  static constexpr std::uint32_t itemIsDir = 0x20000;

  // Starts watching `path` (a real, absolute folder path). The first change after a quiet spell
  // is delivered at once; later ones are gathered for `latency`. Nothing when inotify can't
  // watch the folder.
  static std::unique_ptr<FolderEvents> start(const std::string& path, std::chrono::milliseconds latency,
                                             Handler handler);

  // Stops the thread; no batch reaches the handler afterwards. Not to be called from the handler.
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

 private:
  struct State;
  explicit FolderEvents(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vesk::import
