#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::import {

// Folders nested until their path is longer than the system accepts, so a tree holding them
// can't be walked whole even by a user whom permissions don't stop. Removed again through
// descriptors, since no path reaches the bottom.
class DeepTree {
 public:
  explicit DeepTree(const std::filesystem::path& under) : under_(under) {
    std::filesystem::create_directories(under);
    int fd = ::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels; ++i) {
      ::mkdirat(fd, name().c_str(), 0755);
      const int next = ::openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "deep.xhtml", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(fd);
  }
  ~DeepTree() {
    std::vector<int> fds{::open(under_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < levels && fds.back() >= 0; ++i)
      fds.push_back(::openat(fds.back(), name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.back() >= 0) ::unlinkat(fds.back(), "deep.xhtml", 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], name().c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

 private:
  static constexpr int levels = 20;
  static std::string name() { return std::string(250, 'd'); }
  std::filesystem::path under_;
};

}  // namespace vesk::import
