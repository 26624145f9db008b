#include "engine/layout/heap_pages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__linux__) && defined(__GLIBC__) && !defined(VESK_SANITIZED)
#define VESK_LARGE_HEAP_PAGES
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace vesk::engine {

#ifdef VESK_LARGE_HEAP_PAGES
namespace {

constexpr int kGrowth = 64 << 20;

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
  // Growing the heap now gives the advice below the room the coming prepare will take.
  void* probe = std::malloc(1 << 20);
  if (probe == nullptr) return;
  Mapping holding, next;
  const bool found = findMappings(reinterpret_cast<std::uintptr_t>(probe), holding, next);
  std::free(probe);
  if (!found) return;
  const std::uintptr_t end = next.reserved ? next.end : holding.end;
  madvise(reinterpret_cast<void*>(holding.begin), end - holding.begin, MADV_HUGEPAGE);
}

#else

void preferLargeHeapPages() {}

#endif

}  // namespace vesk::engine
