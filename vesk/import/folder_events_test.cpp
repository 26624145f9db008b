#include "vesk/import/folder_events.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <pthread.h>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gathers every event delivered and lets a test wait, up to a generous bound, for one it expects.
class Recorder {
 public:
  FolderEvents::Handler handler() {
    return [this](const std::vector<FolderEvents::Event>& batch) {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard lock(mutex_);
      thread_ = name;
      events_.insert(events_.end(), batch.begin(), batch.end());
      changed_.notify_all();
    };
  }
  bool waitFor(const std::string& path, std::uint32_t flag) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      for (const auto& e : events_)
        if (e.path == path && (e.flags & flag)) return true;
      return false;
    });
  }
  std::string thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  std::vector<FolderEvents::Event> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FolderEvents::Event> events_;
  std::string thread_;  // the name of the thread that delivered the last batch
};

class FolderEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path().toStdString());
    root_ = base_ / "outer" / "books";
    fs::create_directories(root_ / "old");
    std::ofstream(root_ / "old/before.md") << "before";
    events_ = FolderEvents::start(root_.string(), 5ms, recorder_.handler());
    ASSERT_TRUE(events_);
  }
  QTemporaryDir dir_;
  fs::path base_, root_;
  Recorder recorder_;
  std::unique_ptr<FolderEvents> events_;
};

TEST_F(FolderEventsTest, BothPathsOfAMoveAndFilesInNewFolders) {
  std::ofstream(root_ / "book.md.part") << "# Book";
  fs::rename(root_ / "book.md.part", root_ / "book.md");
  EXPECT_TRUE(recorder_.waitFor((root_ / "book.md.part").string(), FolderEvents::itemRenamed));
  EXPECT_TRUE(recorder_.waitFor((root_ / "book.md").string(), FolderEvents::itemRenamed));

  // A folder made with its content at once: the content is reported even if it was written
  // before the folder's watch existed.
  fs::create_directories(base_ / "staging/inner");
  std::ofstream(base_ / "staging/inner/new.epub") << "zip";
  fs::rename(base_ / "staging", root_ / "arrived");
  EXPECT_TRUE(recorder_.waitFor((root_ / "arrived/inner/new.epub").string(), FolderEvents::itemCreated));
  std::ofstream(root_ / "arrived/inner/later.md") << "later";
  EXPECT_TRUE(recorder_.waitFor((root_ / "arrived/inner/later.md").string(), FolderEvents::itemModified));

  // A folder renamed inside the tree reports under its new name.
  fs::rename(root_ / "old", root_ / "renamed");
  std::ofstream(root_ / "renamed/before.md", std::ios::app) << " and after";
  EXPECT_TRUE(recorder_.waitFor((root_ / "renamed/before.md").string(), FolderEvents::itemModified));
  for (const auto& e : recorder_.take()) EXPECT_FALSE(e.path.starts_with((root_ / "old/").string())) << e.path;
  EXPECT_EQ(recorder_.thread(), std::string(FolderEvents::threadName).substr(0, 15));
}

// The event names where the folder is now, so that it can be followed; a folder that went keeps
// its old path.
TEST_F(FolderEventsTest, RootOrAFolderAboveItMovingIsRootChangedAtItsNewPath) {
  struct Case {
    fs::path from, to, rootNow;
  };
  const Case cases[] = {
      {root_, base_ / "outer/moved", base_ / "outer/moved"},
      {base_ / "outer", base_ / "outer2", base_ / "outer2/books"},
      {root_, base_ / "elsewhere", base_ / "elsewhere"},
  };
  for (const Case& c : cases) {
    events_ = FolderEvents::start(root_.string(), 5ms, recorder_.handler());
    ASSERT_TRUE(events_);
    recorder_.take();
    fs::rename(c.from, c.to);
    EXPECT_TRUE(recorder_.waitFor(c.rootNow.string(), FolderEvents::rootChanged)) << c.from;
    fs::rename(c.to, c.from);
  }
  events_ = FolderEvents::start(root_.string(), 5ms, recorder_.handler());
  ASSERT_TRUE(events_);
  recorder_.take();
  fs::remove_all(root_);
  EXPECT_TRUE(recorder_.waitFor(root_.string(), FolderEvents::rootChanged));
}

TEST_F(FolderEventsTest, NothingArrivesAfterItGoes) {
  events_.reset();
  recorder_.take();
  std::ofstream(root_ / "unseen.md") << "x";
  // Destruction joined the delivering thread, so nothing can still be on its way.
  EXPECT_TRUE(recorder_.take().empty());
  EXPECT_FALSE(FolderEvents::start((base_ / "missing").string(), 5ms, recorder_.handler()));
}

}  // namespace
}  // namespace vesk::import
