#include "engine/layout/heap_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__) && !defined(VESK_SANITIZED)
#define VESK_LARGE_HEAP_PAGES
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vesk::engine {

#ifdef VESK_LARGE_HEAP_PAGES
namespace {

constexpr int kGrowth = 64 << 20;
constexpr std::size_t kTopProbe = 8 << 20;  // below the mmap threshold, so it comes from the heap

struct Mapping {
  std::uintptr_t begin = 0, end = 0;
  bool reserved = false;  // mapped without access: room a thread's heap grows into
};

// The mapping holding `address` and, when the next one starts where it ends and is reserved
// room, that one too.
bool findMappings(std::uintptr_t address, Mapping& holding, Mapping& next) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  bool found = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long begin = 0, end = 0;
    char access[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, access) != 3) continue;
    if (found) {
      if (begin == holding.end) next = {begin, end, access[0] == '-' && access[1] == '-'};
      break;
    }
    if (address >= begin && address < end) {
      holding = {begin, end, false};
      found = true;
    }
  }
  std::fclose(maps);
  return found;
}

// The start of the main heap, the one the program break ends: the lowest mapping the kernel
// calls [heap]. Earlier advice splits it into several mappings.
std::uintptr_t mainHeapStart() {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return 0;
  std::uintptr_t start = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long begin = 0;
    if (std::strstr(line, "[heap]") != nullptr && std::sscanf(line, "%lx-", &begin) == 1) {
      start = begin;
      break;
    }
  }
  std::fclose(maps);
  return start;
}

// Grows the main heap by a step unless its top already holds one: a heap that has room left
// from earlier work would otherwise take the coming prepare's growth after the advice, in a
// new mapping the advice never reached. The top is carved away until the heap has to grow
// and given back at once, so nothing is touched.
void growMainHeapTop() {
  if (mallinfo2().keepcost >= static_cast<std::size_t>(kGrowth)) return;
  void* const before = sbrk(0);
  std::vector<void*> carved;
  for (int i = 0; i < 32 && sbrk(0) == before; ++i) {
    void* block = std::malloc(kTopProbe);
    if (block == nullptr) break;
    carved.push_back(block);
  }
  for (void* block : carved) std::free(block);
}

}  // namespace

void preferLargeHeapPages() {
  static std::once_flag tuned;
  std::call_once(tuned, [] {
    // Fixed values stop the C library's own adjustment, so all three are set: large buffers
    // come from the heap too, which grows 64 MiB at a time and keeps its pages for the next book.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, kGrowth);
    mallopt(M_TRIM_THRESHOLD, 2 * kGrowth);
  });
  void* probe = std::malloc(1 << 20);
  if (probe == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  const std::uintptr_t heapStart = mainHeapStart();
  const bool mainHeap = heapStart != 0 && at >= heapStart && at < reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (mainHeap) {
    std::free(probe);
    // All of it, from its start to the break: the prepare also reuses what earlier work freed.
    growMainHeapTop();
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    madvise(reinterpret_cast<void*>(heapStart), end - heapStart, MADV_HUGEPAGE);
    return;
  }
  // A thread's heap is one mapping reserved at its full size and made accessible as it grows,
  // so the advice covers the reserved rest it grows into too.
  Mapping holding, next;
  const bool found = findMappings(at, holding, next);
  std::free(probe);
  if (!found) return;
  const std::uintptr_t end = next.reserved ? next.end : holding.end;
  madvise(reinterpret_cast<void*>(holding.begin), end - holding.begin, MADV_HUGEPAGE);
}

#else

void preferLargeHeapPages() {}

#endif

}  // namespace vesk::engine
