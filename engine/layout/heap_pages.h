#pragma once

namespace vesk::engine {

// A first prepare in a fresh process spends most of its time taking fresh pages, one fault for
// every 4 KiB it touches. This asks for the heap the calling thread allocates from to grow in
// large steps, keep what it has, and be backed by huge pages where the system gives them on
// request. Cheap enough to call at the start of every prepare and of every layout thread; a
// no-op where the C library or the kernel has no such thing.
void preferLargeHeapPages();

}  // namespace vesk::engine
