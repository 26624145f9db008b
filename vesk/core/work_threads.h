#pragma once

class QThreadPool;

namespace vesk {

// The application's own threads, kept apart from Qt's shared pool: Qt's painting waits on that
// one, so work of ours there holds the windows (and on a computer with one processor, where it
// has one thread, can freeze them for good). Nothing of ours runs on Qt's shared pool.
//
// Both are waited for as the application goes, as Qt waits for its own, since their work may
// post to it; they serve on until the program ends (null only while it ends).
class WorkThreads {
 public:
  // Short pieces that never wait for other work to start: the helpers of a caller that does
  // the same work itself (each_beside.h), file reads and writes, large values let go. As many
  // threads as the computer has processors; a piece may queue.
  static QThreadPool* helpers();
  // Runs that may wait on others for as long as they last (an import waits on the preparation
  // queue, a keyring read on its unlocking): each has a thread at once, never queued behind
  // another run it might be waiting for.
  static QThreadPool* runs();
};

}  // namespace vesk
