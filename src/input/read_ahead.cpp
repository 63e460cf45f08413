// Reading a stream ahead on a thread of its own.
//
// Why the listing cannot change: the listing of a stream is made of its bytes, in order, of
// where it ends or a read fails, and of where the input waits (what is settled there is handed
// over first). The ring hands on the source's bytes in the order the source gave them, each
// once, and then the source's end or error, at the same offset as the source itself. Where the
// input waits it says only when the source itself said so and nothing read is left, which is
// when a reader of the source itself would have waited. And a chunk cut short where the input
// waits holds only positions that its bytes settle, so even when the pause falls at another
// byte the records are the same; only the moment they go out moves.
#include "input/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zenkar {
namespace {

struct Block {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;   // bytes read into it
  std::size_t taken = 0;  // of those, bytes handed on
};

// What the reading thread and the reader share. The thread holds it too, so that it can be left
// behind, blocked in a read of a source that may never end, when the tool no longer wants the
// bytes (its output went away): the process ends around it.
struct Shared {
  Shared(std::unique_ptr<ByteReader> s, std::size_t block_size, int blocks)
      : source(std::move(s)),
        block_size(block_size),
        ring(static_cast<std::size_t>(std::max(blocks, 1))) {
    for (Block& b : ring) b.bytes = std::make_unique<std::uint8_t[]>(block_size);
  }

  std::unique_ptr<ByteReader> source;
  std::size_t block_size;
  std::mutex mutex;
  std::condition_variable filled;   // a block filled, the source ended, or the thread waits on it
  std::condition_variable emptied;  // a block handed on whole, or the reader going away
  std::vector<Block> ring;
  std::size_t front = 0;  // the block bytes are handed on from
  std::size_t full = 0;   // blocks from front on that hold bytes not yet handed on
  bool waiting = false;   // the thread is in a read that the source said would wait
  bool reading = false;   // the thread is in a read of the source
  bool ended = false;     // the source ended or failed: no block follows those held
  int error = 0;
  bool leaving = false;  // the reader is going away
};

// The reading thread: fills the free blocks in turn, and stops at the source's end or error.
void ReadOn(const std::shared_ptr<Shared>& s) {
  std::unique_lock<std::mutex> lock(s->mutex);
  for (;;) {
    s->emptied.wait(lock, [&] { return s->leaving || s->full < s->ring.size(); });
    if (s->leaving) return;
    Block& block = s->ring[(s->front + s->full) % s->ring.size()];
    lock.unlock();
    // Asked before every read, as the walk's own reader asked the source: the answer is what
    // WouldWait gives once the bytes at hand are gone.
    const bool waits = s->source->WouldWait();
    lock.lock();
    if (s->leaving) return;
    s->waiting = waits;
    s->reading = true;
    lock.unlock();
    if (waits) s->filled.notify_one();
    const ReadResult r = s->source->Read(block.bytes.get(), s->block_size);
    lock.lock();
    s->reading = false;
    s->waiting = false;
    if (r.error != 0) {
      s->error = r.error;
      s->ended = true;
    } else if (r.bytes == 0) {
      s->ended = true;
    } else {
      block.size = r.bytes;
      block.taken = 0;
      ++s->full;
    }
    s->filled.notify_one();
    if (s->ended) return;
  }
}

class ReadAhead final : public ByteReader {
 public:
  ReadAhead(std::unique_ptr<ByteReader> source, std::size_t block_size, int blocks)
      : shared_(std::make_shared<Shared>(std::move(source), std::max<std::size_t>(block_size, 1),
                                         blocks)),
        thread_([s = shared_] { ReadOn(s); }) {}

  // A thread in a read is left to it: the read may never return (a live stream that the tool no
  // longer wants), and what it holds is its own. Any other is back at once.
  ~ReadAhead() override {
    bool in_read;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->leaving = true;
      in_read = shared_->reading;
    }
    shared_->emptied.notify_one();
    if (in_read) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.filled.wait(lock, [&] { return s.full > 0 || s.ended; });
    if (s.full == 0) return {0, s.error};
    // The front block is this side's until it is handed on whole; the thread fills only blocks
    // past those that are full.
    Block& block = s.ring[s.front];
    lock.unlock();
    const std::size_t give = std::min(n, block.size - block.taken);
    std::memcpy(buf, block.bytes.get() + block.taken, give);
    block.taken += give;
    if (block.taken == block.size) {
      lock.lock();
      s.front = (s.front + 1) % s.ring.size();
      --s.full;
      lock.unlock();
      s.emptied.notify_one();
    }
    return {give, 0};
  }

  // With no byte at hand, the thread is either waiting on the source, which it asked first, or
  // reading what the source said is there, or asking it: the answer is awaited until the thread
  // is known to wait or has bytes, which is soon, so that it is exact.
  bool WouldWait() override {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.filled.wait(lock, [&] { return s.full > 0 || s.ended || s.waiting; });
    return s.full == 0 && !s.ended;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ByteReader> MakeReadAhead(std::unique_ptr<ByteReader> source,
                                          std::size_t block_size, int blocks) {
  return std::make_unique<ReadAhead>(std::move(source), block_size, blocks);
}

}  // namespace zenkar
