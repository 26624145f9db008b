#include "engine/layout/heap_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vesk::engine {
namespace {

// Whether the mapping holding `address` is marked for huge pages ("hg" among its flags).
bool markedHuge(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = at >= begin && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return false;
}

// What a prepare allocates after asking: many small blocks and a few large ones, well past
// what the heap held before.
void expectHeapMarked() {
  preferLargeHeapPages();
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 4000; ++i) blocks.emplace_back(new char[4000]);
  for (int i = 0; i < 4; ++i) blocks.emplace_back(new char[2 << 20]);
  EXPECT_TRUE(markedHuge(blocks.front().get()));
  EXPECT_TRUE(markedHuge(blocks[3999].get()));
  EXPECT_TRUE(markedHuge(blocks.back().get()));
}

TEST(HeapPages, TheHeapAPrepareTakesFromIsMarkedForHugePages) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator owns the heap";
#endif
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages";
  {
    SCOPED_TRACE("calling thread");
    expectHeapMarked();
  }
  {
    // Another thread allocates from a heap of its own.
    SCOPED_TRACE("another thread");
    std::thread([] { expectHeapMarked(); }).join();
  }
}

// Earlier work that still holds most of the last step leaves the heap's top too small for the
// next prepare, which must not grow past the advice.
TEST(HeapPages, AHeapEarlierWorkLeftPartlyUsedIsMarkedForHugePages) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator owns the heap";
#endif
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages";
  preferLargeHeapPages();
  std::vector<std::unique_ptr<char[]>> earlier;
  for (int i = 0; i < 48; ++i) earlier.emplace_back(new char[1 << 20]);
  expectHeapMarked();
}

}  // namespace
}  // namespace vesk::engine
