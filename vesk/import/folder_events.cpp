#include "vesk/import/folder_events.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace vesk::import {

namespace {

constexpr std::uint32_t treeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                   IN_EXCL_UNLINK;
// An ancestor is watched only for its entry on the way to the folder going or moving.
constexpr std::uint32_t ancestorMask = IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_ONLYDIR;

std::string join(const std::string& dir, const char* name) {
  // Appended in place: GCC 12 at -O3 warns falsely of an oversized copy in "/" + std::string.
  std::string path = dir == "/" ? std::string() : dir;
  path += '/';
  path += name;
  return path;
}

}  // namespace

struct FolderEvents::State {
  std::string root;
  std::chrono::milliseconds latency;
  Handler handler;
  int inotify = -1;
  int stop = -1;
  int rootDescriptor = -1;  // follows the folder itself wherever it moves on its file system
  std::thread thread;

  std::unordered_map<int, std::string> tree;       // watch → folder path inside the tree
  std::unordered_map<int, std::string> ancestors;  // watch → the name below it on the way to root
  std::unordered_map<std::uint32_t, std::string> movedAway;  // cookie → folder moved, until its arrival
  std::vector<Event> pending;
  std::chrono::steady_clock::time_point lastDelivery{};

  ~State() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(stop, &one, sizeof one);
      thread.join();
    }
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
    if (rootDescriptor >= 0) ::close(rootDescriptor);
  }

  // Where the folder is now, read from the descriptor held on it; its old path when it went.
  std::string rootNow() const {
    if (rootDescriptor < 0) return root;
    const std::string link = "/proc/self/fd/" + std::to_string(rootDescriptor);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return root;
    const std::string now(target, static_cast<std::size_t>(n));
    if (now.front() != '/' || now.ends_with(" (deleted)")) return root;
    return now;
  }

  // Watches `dir` and every folder below it (links not followed). With `report`, each entry
  // found is reported as created: it may have been written before its folder was watched.
  void watchTree(const std::string& dir, bool report) {
    const int wd = ::inotify_add_watch(inotify, dir.c_str(), treeMask);
    if (wd < 0) {
      // The watch limit, or a folder that can't be read: only a full scan sees everything.
      if (errno != ENOENT && errno != ENOTDIR) pending.push_back({root, mustScanSubDirs | userDropped});
      return;
    }
    tree[wd] = dir;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) {
      pending.push_back({root, mustScanSubDirs | userDropped});
      return;
    }
    while (const dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string path = join(dir, entry->d_name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      const bool isDir = S_ISDIR(st.st_mode);
      if (report) pending.push_back({path, itemCreated | (isDir ? itemIsDir : 0)});
      if (isDir) watchTree(path, report);
    }
    ::closedir(listing);
  }

  void unwatchTree(const std::string& dir) {
    for (auto it = tree.begin(); it != tree.end();) {
      if (it->second == dir || it->second.starts_with(dir + "/")) {
        ::inotify_rm_watch(inotify, it->first);
        it = tree.erase(it);
      } else {
        ++it;
      }
    }
  }

  void watchAncestors() {
    std::string path = root;
    while (path != "/" && !path.empty()) {
      const std::size_t slash = path.find_last_of('/');
      const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
      const int wd = ::inotify_add_watch(inotify, parent.c_str(), ancestorMask);
      if (wd >= 0) ancestors[wd] = path.substr(slash + 1);
      path = parent;
    }
  }

  void handle(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      pending.push_back({root, mustScanSubDirs | kernelDropped});
      return;
    }
    if (auto a = ancestors.find(e.wd); a != ancestors.end()) {
      const bool self = e.mask & (IN_DELETE_SELF | IN_MOVE_SELF);
      if (self || (e.len > 0 && a->second == e.name)) pending.push_back({rootNow(), rootChanged});
      return;
    }
    const auto t = tree.find(e.wd);
    if (t == tree.end()) return;
    const std::string dir = t->second;
    if (e.mask & IN_IGNORED) {
      tree.erase(t);
      return;
    }
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      if (dir == root) pending.push_back({rootNow(), rootChanged});
      return;
    }
    if (e.len == 0) return;
    const std::string path = join(dir, e.name);
    const bool isDir = e.mask & IN_ISDIR;
    std::uint32_t flags = isDir ? itemIsDir : 0;
    if (e.mask & IN_CREATE) flags |= itemCreated;
    if (e.mask & IN_DELETE) flags |= itemRemoved;
    if (e.mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= itemRenamed;
    if (e.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) flags |= itemModified;
    pending.push_back({path, flags});
    // A folder renamed inside the tree keeps its watches (they follow the inodes) and only
    // takes its new path; one moved out of the tree loses them once the queue is read dry.
    if (isDir && (e.mask & IN_MOVED_FROM)) movedAway[e.cookie] = path;
    if (isDir && (e.mask & IN_MOVED_TO)) movedAway.erase(e.cookie);
    if (isDir && (e.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, true);
  }

  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify, buffer, sizeof buffer);
      if (n <= 0) {
        for (const auto& [cookie, path] : movedAway) unwatchTree(path);
        movedAway.clear();
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*e);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  void run() {
    // The system keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), std::string(threadName).substr(0, 15).c_str());
    pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      int timeout = -1;
      if (!pending.empty()) {
        const auto due = lastDelivery + latency;
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) {
          deliver();
          continue;
        }
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
      }
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) drain();
    }
  }

  void deliver() {
    std::vector<Event> batch;
    batch.swap(pending);
    lastDelivery = std::chrono::steady_clock::now();
    handler(batch);
  }
};

FolderEvents::FolderEvents(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderEvents::~FolderEvents() = default;

std::unique_ptr<FolderEvents> FolderEvents::start(const std::string& path, std::chrono::milliseconds latency,
                                                  Handler handler) {
  auto state = std::make_unique<State>();
  state->root = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  state->latency = latency;
  state->handler = std::move(handler);
  state->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  state->stop = ::eventfd(0, EFD_CLOEXEC);
  if (state->inotify < 0 || state->stop < 0) return nullptr;
  state->rootDescriptor = ::open(state->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  state->watchAncestors();
  state->watchTree(state->root, false);
  if (state->tree.empty()) return nullptr;
  // Nothing that happened before now is replayed; only a refused watch below the root is pending.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<FolderEvents>(new FolderEvents(std::move(state)));
}

}  // namespace vesk::import
