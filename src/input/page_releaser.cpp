// Dropping a mapping's walked pages between walks.
//
// Why the listing cannot change: the walk never reads a byte before the end of a chunk once the
// chunk is released, so dropping those pages sooner or later, on whichever thread, changes what
// is in memory, never what is read; and a dropped page read again would come back from the file
// as it was.
#include "input/page_releaser.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace zenkar {
namespace {

// The walked bytes gathered before a walking thread drops them: fewer, larger drops tell the
// other processors fewer times. Well under kMostUnreleased, so that the walking threads have the
// rest of that bound to come to them in.
constexpr std::uint64_t kReleaseBatch = kMostUnreleased / 4;

class PageReleaser final : public ForwardingChunks {
 public:
  PageReleaser(std::unique_ptr<ChunkSource> chunks, const FileView& view)
      : ForwardingChunks(std::move(chunks)), view_(view) {}

  void Release(const Chunk& chunk) override {
    ForwardingChunks::Release(chunk);
    std::unique_lock<std::mutex> lock(mutex_);
    if (chunk.end > wanted_) wanted_ = chunk.end;
    // Behind by more than the bound: no walking thread has come by (the chunks are walked on
    // this thread for a while, or the walks are long), so this one drops them, or waits for the
    // thread already at it.
    while (wanted_ - dropped_ > kMostUnreleased) {
      if (dropping_) {
        dropped_wait_.wait(lock);
      } else {
        DropLocked(lock);
      }
    }
  }

  // Called by the walking threads between walks, several at once: one drops, the others go on.
  void DoChores() override {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || dropping_ || wanted_ - dropped_ < kReleaseBatch) return;
    DropLocked(lock);
  }

 private:
  // Drops what is wanted, with the lock let go meanwhile; dropping_ keeps every other thread from
  // dropping the same pages, or later ones first.
  void DropLocked(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t from = dropped_, to = wanted_;
    dropping_ = true;
    lock.unlock();
    view_.Release(from, to);
    lock.lock();
    dropping_ = false;
    dropped_ = to;
    dropped_wait_.notify_all();
  }

  const FileView& view_;
  std::mutex mutex_;
  std::condition_variable dropped_wait_;  // a drop ended
  std::uint64_t wanted_ = 0;              // the pages before this are to be dropped
  std::uint64_t dropped_ = 0;             // and these are
  bool dropping_ = false;                 // a thread drops them now
};

}  // namespace

std::unique_ptr<ChunkSource> ReleasePagesBetweenWalks(std::unique_ptr<ChunkSource> chunks,
                                                      const FileView& view) {
  return std::make_unique<PageReleaser>(std::move(chunks), view);
}

}  // namespace zenkar
