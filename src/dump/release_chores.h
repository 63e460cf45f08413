// What is done as each chunk comes back written, beside giving its bytes back to its source: the
// walked pages of a mapped file leave the tool's memory, and how far the listing has come is
// published. One place for both, owned by the dump, so that no source wraps another to add them.
//
// Dropping pages costs the system a good deal (each page's entry undone, the other processors
// told), and on the thread that takes the chunks and writes the listing that cost is serial:
// every walk waits on that thread in the end. On several threads the walking threads drop them in
// batches between their walks; a walking thread that picks a batch up costs nobody a wake.
#ifndef ZENKAR_DUMP_RELEASE_CHORES_H_
#define ZENKAR_DUMP_RELEASE_CHORES_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "fileview/file_view.h"
#include "input/chunks.h"

namespace zenkar {

// The mapped bytes allowed to stay in the tool's memory after their chunks are released, while
// the walking threads catch up; past this, the thread that releases a chunk drops them itself.
// Bounds the memory whatever the file's size. Each drop stops every other walking thread to
// flush what its processor knows of the mapping, whatever the batch's size, so batches of a
// quarter of this are large: with 16 MiB (batches of 4 MiB) the drops took 5 % of the wall time
// of two threads on 1 GiB of executables, with 64 MiB no more than keeping every page does.
constexpr std::uint64_t kMostUnreleased = std::uint64_t{64} << 20;

class ReleaseChores {
 public:
  // `view`: the mapping whose pages are dropped (null: none); `done`: where the input offset up
  // to which every record is written goes, once a chunk (null: nowhere); `between_walks`: the
  // walking threads drop the pages in batches, else each chunk's go as it is released.
  ReleaseChores(const FileView* view, std::atomic<std::uint64_t>* done, bool between_walks)
      : view_(view), done_(done), most_unreleased_(between_walks ? kMostUnreleased : 0) {}
  ReleaseChores(const ReleaseChores&) = delete;
  ReleaseChores& operator=(const ReleaseChores&) = delete;

  // The chunk is written and back with its source: on the thread that writes, in input order.
  void Released(const Chunk& chunk);
  // Called by the walking threads between walks, several at once: one drops, the others go on.
  void BetweenWalks();

 private:
  void DropLocked(std::unique_lock<std::mutex>& lock);

  const FileView* view_;
  std::atomic<std::uint64_t>* done_;
  const std::uint64_t most_unreleased_;
  std::uint64_t highest_ = 0;  // the furthest end released; the thread that writes only
  std::mutex mutex_;
  std::condition_variable dropped_wait_;  // a drop ended
  std::uint64_t wanted_ = 0;              // the pages before this are to be dropped
  std::uint64_t dropped_ = 0;             // and these are
  bool dropping_ = false;                 // a thread drops them now
};

}  // namespace zenkar

#endif  // ZENKAR_DUMP_RELEASE_CHORES_H_
