// Dropping a mapping's walked pages on a thread of their own.
//
// Why the listing cannot change: the walk never reads a byte before the end of a chunk once the
// chunk is released, so dropping those pages sooner or later changes what is in memory, never
// what is read; and a dropped page read again would come back from the file as it was.
#include "input/page_releaser.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace zenkar {
namespace {

class PageReleaser final : public ChunkSource {
 public:
  PageReleaser(std::unique_ptr<ChunkSource> chunks, const FileView& view)
      : chunks_(std::move(chunks)), view_(view), thread_([this] { DropPages(); }) {}

  ~PageReleaser() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      leaving_ = true;
    }
    asked_.notify_one();
    thread_.join();
  }

  Chunk Next() override { return chunks_->Next(); }

  void Release(const Chunk& chunk) override {
    chunks_->Release(chunk);
    std::unique_lock<std::mutex> lock(mutex_);
    if (chunk.end <= wanted_) return;
    wanted_ = chunk.end;
    asked_.notify_one();
    // Behind by more than the bound: the thread cannot keep up (the processors are all busy), and
    // waiting for it here costs no more than dropping the pages here would.
    dropped_wait_.wait(lock, [&] { return wanted_ - dropped_ <= kMostUnreleased; });
  }

  int MaxHeld() const override { return chunks_->MaxHeld(); }
  const DataRegions* regions() const override { return chunks_->regions(); }

 private:
  void DropPages() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      asked_.wait(lock, [&] { return leaving_ || wanted_ > dropped_; });
      if (leaving_) return;
      const std::uint64_t from = dropped_, to = wanted_;
      lock.unlock();
      view_.Release(from, to);
      lock.lock();
      dropped_ = to;
      dropped_wait_.notify_one();
    }
  }

  std::unique_ptr<ChunkSource> chunks_;
  const FileView& view_;
  std::mutex mutex_;
  std::condition_variable asked_;         // more to drop, or leaving
  std::condition_variable dropped_wait_;  // dropped_ moved on
  std::uint64_t wanted_ = 0;              // the pages before this are to be dropped
  std::uint64_t dropped_ = 0;             // and these are
  bool leaving_ = false;
  std::thread thread_;  // last: it starts once everything it uses is made
};

}  // namespace

std::unique_ptr<ChunkSource> ReleasePagesApart(std::unique_ptr<ChunkSource> chunks,
                                               const FileView& view) {
  return std::make_unique<PageReleaser>(std::move(chunks), view);
}

}  // namespace zenkar
