// Reading a stream ahead on a thread of its own.
//
// Why the listing cannot change: the chunks are cut by the ring that StreamChunks uses, from the
// source's bytes in the order the source gives them, each read once, into the buffers the walks
// read: a full chunk at chunk_size positions, the last at the end, a failed read as the ring's
// Fail. The one new cut is where the input waits, and there the chunk holds only the positions
// whose decisions its bytes settle, its unsettled bytes beginning the next chunk, as StreamChunks
// cuts it; so wherever a pause falls, the records are the same, and only the moment they go out
// moves.
//
// A read goes straight into the open buffer, past its bytes so far, also when it may wait; the
// caller may take the buffer meanwhile (WaitsAfter) and walk it beside the read. They touch
// different bytes: the chunk taken holds only the bytes read before (its size), which the walk
// never reads beyond, and the read writes only past them. Once the read is back, its bytes move
// to the next buffer, behind those the ring carried over from the one taken: copied once, only
// when a pause fell inside the read, where a block of the thread's own would copy every read
// that may wait (on a pipe that the thread drains faster than its writer fills it: nearly all).
#include "input/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/thread.h"

namespace zenkar {
namespace {

using Clock = std::chrono::steady_clock;

// How long the thread waits on the source before what has come is handed over, and how long
// bytes that keep trickling in are kept back at most. A writer that feeds the pipe in bursts
// (`cat`) leaves it empty for a few microseconds at a time: handed over at each such gap, its
// stream would go out in small chunks walked one at a time, and the other threads would idle.
// A pause a person or a slow device makes is longer than this by far, and a millisecond more
// before its records show is not seen.
constexpr auto kPauseBeforeHandOver = std::chrono::milliseconds(1);
constexpr auto kLongestKeptBack = std::chrono::milliseconds(50);

// What the reading thread and the caller share. The thread holds it too, so that it can be left
// in a read that may never return.
struct Shared {
  Shared(std::uint64_t chunk_size, int buffers, DecisionRule rule)
      : ring(chunk_size, buffers, std::move(rule)) {}

  // Given to the thread once it is known to run, under the lock, before the thread reads it.
  std::unique_ptr<ByteReader> reader;
  ChunkRing ring;  // under the lock, as everything below but the buffers' bytes

  std::mutex mutex;
  std::condition_variable changed;  // for the caller: a chunk filled, the thread waits, the end
  std::condition_variable freed;    // for the thread: a buffer released, or the caller leaving
  // Chunks made by the thread, not yet taken, oldest first: a ring with a place for each buffer
  // and the end, made before the thread starts, so that the thread asks for no memory.
  std::vector<Chunk> filled;
  std::size_t filled_begin = 0;
  std::size_t filled_count = 0;
  ChunkRing::Open open;             // the buffer the thread fills, and its bytes so far
  bool open_taken = false;          // the caller took it while the thread's read waited
  int held = 0;                     // chunks with bytes that the caller holds

  // Where the reading thread is.
  enum class Reading {
    NotInRead,        // filling the open buffer, or waiting for one to be free
    InRead,           // in a read the source said would not wait
    InReadThatWaits,  // in a read that may wait long, since waiting_since
  } reading = Reading::NotInRead;
  Clock::time_point waiting_since;
  // Where the caller is.
  enum class Caller {
    Busy,            // walking, writing, or waiting with a time set
    WaitingUntimed,  // waiting with no time set for a chunk, the thread's wait, or the end
    Gone,            // the chunks are gone: the thread stops at its next step
  } caller = Caller::Busy;
  // When the first bytes came since the caller last took a chunk because the input waits; none
  // when none have.
  std::optional<Clock::time_point> fresh_since;
};

void Publish(Shared& s, const Chunk& chunk) {
  s.filled[(s.filled_begin + s.filled_count) % s.filled.size()] = chunk;
  ++s.filled_count;
  s.changed.notify_one();
}

Chunk TakeFilled(Shared& s) {
  const Chunk chunk = s.filled[s.filled_begin];
  s.filled_begin = (s.filled_begin + 1) % s.filled.size();
  --s.filled_count;
  return chunk;
}

// Opens the next buffer once one is free; false if the caller leaves first.
bool OpenNext(Shared& s, std::unique_lock<std::mutex>& lock) {
  s.freed.wait(lock, [&] { return s.caller == Shared::Caller::Gone || s.ring.any_free(); });
  if (s.caller == Shared::Caller::Gone) return false;
  s.open = s.ring.OpenNext();
  s.open_taken = false;
  return true;
}

// Once the input has ended, the thread waits for the caller to release every chunk and then gives
// the ring's buffers back itself, beside the workers giving the listings' memory back, rather than
// on the caller's last serial stretch, where unmapping them is a large share of a pipe's time.
// Nothing reads them any more: every chunk with bytes is released, and the ring, ended, hands out
// no other.
void GiveBackBuffers(Shared& s, std::unique_lock<std::mutex>& lock) {
  s.freed.wait(lock, [&] { return s.caller == Shared::Caller::Gone || !s.ring.any_held(); });
  if (s.caller == Shared::Caller::Gone) return;
  auto buffers = s.ring.TakeBuffers();
  lock.unlock();
  buffers.clear();
}

// The reading thread's part of the read loop: the lock is held but for the two calls to the
// reader, which may wait; a caller gone stops it at the next step.
class ThreadSteps final : public StreamSteps {
 public:
  ThreadSteps(Shared& s, std::unique_lock<std::mutex>& lock) : s_(s), lock_(lock) {}

  std::optional<Chunk> BeforeRead(ByteReader& reader, const ChunkRing::Open&) override {
    lock_.unlock();
    const bool waits = reader.WouldWait();
    lock_.lock();
    if (s_.caller == Shared::Caller::Gone) return Chunk{};
    s_.reading = waits ? Shared::Reading::InReadThatWaits : Shared::Reading::InRead;
    // A caller waiting with a time set learns of the wait when that time comes: a new wait only
    // moves the time later. Woken at every read that may wait, it would wake many times a chunk
    // for nothing on a pipe drained faster than it is filled.
    if (waits) {
      s_.waiting_since = Clock::now();
      if (s_.caller == Shared::Caller::WaitingUntimed) s_.changed.notify_one();
    }
    lock_.unlock();
    return std::nullopt;
  }

  std::optional<Chunk> AfterRead(ChunkRing::Open& open, const std::uint8_t* read_to,
                                 const ReadResult& r) override {
    lock_.lock();
    s_.reading = Shared::Reading::NotInRead;
    // The caller took the buffer as it was: its unsettled bytes begin the next one, and the
    // read's move there after them (there is room: no more than the taken buffer had left).
    if (s_.open_taken) {
      if (!OpenNext(s_, lock_)) return Chunk{};
      if (r.bytes > 0) std::memmove(open.data + open.have, read_to, r.bytes);
    }
    if (r.error == 0 && r.bytes > 0 && !s_.fresh_since) s_.fresh_since = Clock::now();
    return std::nullopt;
  }

 private:
  Shared& s_;
  std::unique_lock<std::mutex>& lock_;
};

// The reading thread: fills the buffers in turn, with the loop StreamChunks runs, until the input
// ends or a read fails.
void ReadOn(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  std::unique_lock<std::mutex> lock(s.mutex);
  ThreadSteps steps(s, lock);
  for (;;) {
    if (!OpenNext(s, lock)) return;
    const Chunk chunk = ReadStreamChunk(*s.reader, s.ring, s.open, steps);
    if (s.caller == Shared::Caller::Gone) return;
    Publish(s, chunk);
    if (s.ring.ended()) {
      GiveBackBuffers(s, lock);
      return;
    }
    s.open = {};
  }
}

class ReadAheadChunks final : public ChunkSource {
 public:
  // Over `shared`, whose ring has its buffers, and the thread that reads into them.
  ReadAheadChunks(std::shared_ptr<Shared> shared, Thread thread)
      : shared_(std::move(shared)),
        max_held_(std::max(shared_->ring.buffers() - kChunksReadAhead, 1)),
        thread_(std::move(thread)) {}

  // A thread in a read is left to it (the read may never return); any other is back at once.
  ~ReadAheadChunks() override {
    bool in_read;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->caller = Shared::Caller::Gone;
      in_read = shared_->reading != Shared::Reading::NotInRead;
    }
    shared_->freed.notify_one();
    if (in_read) {
      thread_.Detach();
    } else {
      thread_.Join();
    }
  }

  Chunk Next() override {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // When this call first found chunks held and the thread waiting on the source.
    std::optional<Clock::time_point> asked;
    for (;;) {
      if (s.filled_count > 0) {
        const Chunk chunk = TakeFilled(s);
        if (HoldsBytes(chunk)) ++s.held;
        return chunk;
      }
      if (s.ring.ended()) return s.ring.End();
      // Nothing filled, and the thread waits on the source: as StreamChunks where a read would
      // wait. While chunks are held, not yet; else what has come, settled, and then the caller
      // waits with the thread.
      if (s.reading == Shared::Reading::InReadThatWaits) {
        // Not yet, once the source has kept the thread waiting a moment, or this call has waited
        // that long: a writer's short gaps would else send the caller to write each chunk alone
        // as soon as it is walked, and back here to sleep again, twice a chunk rather than once
        // for several. Bytes that trickle in keep the thread's waits short, so the call's own
        // bounds how long the chunks held wait to go out.
        if (s.held > 0) {
          if (!asked) asked = Clock::now();
          const Clock::time_point due = std::min(s.waiting_since, *asked) + kPauseBeforeHandOver;
          if (Clock::now() >= due) {
            Chunk not_yet;
            not_yet.kind = ChunkKind::NotYet;
            return not_yet;
          }
          s.changed.wait_until(lock, due);
          continue;
        }
        // Not fresh after the buffer was taken during this read: nothing has come since.
        if (s.fresh_since) {
          const Clock::time_point due =
              std::min(s.waiting_since + kPauseBeforeHandOver, *s.fresh_since + kLongestKeptBack);
          if (Clock::now() >= due) {
            s.fresh_since.reset();
            s.open_taken = true;
            ++s.held;
            return s.ring.HandSettled(ChunkKind::WaitsAfter, s.open.have);
          }
          s.changed.wait_until(lock, due);
          continue;
        }
      }
      s.caller = Shared::Caller::WaitingUntimed;
      s.changed.wait(lock);
      s.caller = Shared::Caller::Busy;
    }
  }

  void Release(const Chunk& chunk) override {
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->ring.Release(chunk);
      if (HoldsBytes(chunk)) --shared_->held;
    }
    shared_->freed.notify_one();
  }

  int MaxHeld() const override { return max_held_; }

 private:
  std::shared_ptr<Shared> shared_;
  int max_held_;
  Thread thread_;
};

}  // namespace

std::unique_ptr<ChunkSource> ReadAhead(std::unique_ptr<ByteReader>&& reader, std::uint64_t chunk_size,
                                       int buffers, DecisionRule rule) {
  std::shared_ptr<Shared> shared(new (std::nothrow)
                                     Shared(chunk_size, std::max(buffers, 1) + kChunksReadAhead,
                                            std::move(rule)));
  // One buffer to hold and one to read into, at the least; the rest as the system gives.
  if (!shared || !shared->ring.MakeBuffers(2)) return nullptr;
  std::unique_ptr<ReadAheadChunks> chunks;
  {
    // The thread waits for this lock before it reads anything, so the reader is given to it only
    // once it is known to run: one the system refuses leaves the reader where it was.
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->filled.resize(static_cast<std::size_t>(shared->ring.buffers()) + 1);
    Thread thread;
    if (!thread.Start([s = shared] { ReadOn(s); })) return nullptr;
    shared->reader = std::move(reader);
    chunks.reset(new (std::nothrow) ReadAheadChunks(shared, std::move(thread)));
    if (!chunks) {
      // Ends the thread before it reads: it finds the caller gone at its first step.
      shared->caller = Shared::Caller::Gone;
      lock.unlock();
      shared->freed.notify_one();
      thread.Join();
      reader = std::move(shared->reader);
      return nullptr;
    }
  }
  return chunks;
}

}  // namespace zenkar
