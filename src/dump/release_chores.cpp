// The chores of a chunk released.
//
// Why the listing cannot change: the walk never reads a byte before the end of a chunk once the
// chunk is released, so dropping those pages sooner or later, on whichever thread, changes what
// is in memory, never what is read; and a dropped page read again would come back from the file
// as it was.
#include "dump/release_chores.h"

namespace zenkar {
namespace {

// The walked bytes gathered before a walking thread drops them: fewer, larger drops tell the
// other processors fewer times. Well under kMostUnreleased, so that the walking threads have the
// rest of that bound to come to them in.
constexpr std::uint64_t kReleaseBatch = kMostUnreleased / 4;

}  // namespace

void ReleaseChores::Released(const Chunk& chunk) {
  // Chunks come back in order; keeping the highest end seen keeps the figure from stepping back.
  if (chunk.end <= highest_) return;
  highest_ = chunk.end;
  if (done_ != nullptr) done_->store(highest_, std::memory_order_relaxed);
  if (view_ == nullptr) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wanted_ = highest_;
  // Behind by more than the bound: no walking thread has come by (the chunks are walked on this
  // thread for a while, or the walks are long), so this one drops them, or waits for the thread
  // already at it.
  while (wanted_ - dropped_ > most_unreleased_) {
    if (dropping_) {
      dropped_wait_.wait(lock);
    } else {
      DropLocked(lock);
    }
  }
}

void ReleaseChores::BetweenWalks() {
  if (view_ == nullptr) return;
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || dropping_ || wanted_ - dropped_ < kReleaseBatch) return;
  DropLocked(lock);
}

// Drops what is wanted, with the lock let go meanwhile; dropping_ keeps every other thread from
// dropping the same pages, or later ones first.
void ReleaseChores::DropLocked(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t from = dropped_, to = wanted_;
  dropping_ = true;
  lock.unlock();
  view_->Release(from, to);
  lock.lock();
  dropping_ = false;
  dropped_ = to;
  dropped_wait_.notify_all();
}

}  // namespace zenkar
