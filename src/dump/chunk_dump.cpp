// The dump over chunks, on one thread or on a pool.
//
// The pool works as a pipeline with ordered output: the calling thread takes chunks from the
// source (reading a stream as it goes) and queues them, workers walk each into a listing of its
// own, and the calling thread splices the listings in input order and writes them. At most
// `chunks_in_flight` chunks are out at once, each with one job slot that is reused once written,
// so the memory does not grow with the input. The workers share nothing mutable but the queue;
// the walk they run is the one-thread walk, unchanged.
#include "dump/chunk_dump.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dump/splice.h"

namespace zenkar {
namespace {

// The most positions a chunk's listing is given room for at first; it grows past that if it must.
constexpr std::uint64_t kListingRoomFor = std::uint64_t{1} << 20;

// Chunks walked without the pool after one whose walks never met.
constexpr int kAloneAfterApart = 16;

// Records gathered into a chunk's listing.
class ListingWriter : public RecordWriter {
 public:
  explicit ListingWriter(ListingText& text) : text_(text) {}

 protected:
  bool WriteOut(const char* bytes, std::size_t n) override {
    text_.append(bytes, n);
    return true;
  }

 private:
  ListingText& text_;
};

// Walks the chunk here, from where the one-thread walk stands, and moves `at` on; false if a read
// faulted (the record it interrupted is dropped rather than left half a line).
bool WalkHere(const Chunk& chunk, Charset charset, const DataRegions* regions,
              const FaultGuard& guard, std::uint64_t& at, RecordWriter& out) {
  std::uint64_t exit = 0;
  const bool whole = guard.Run([&] {
    exit = WalkChunk(chunk, charset, regions, std::max(at, chunk.begin), chunk.end, out);
  });
  if (!whole) {
    out.DiscardUnfinished();
    return false;
  }
  at = exit;
  return true;
}

// WalkHere, then the chunk goes back to the source; after a chunk that the input waits behind,
// its records go out at once.
bool TakeHere(ChunkSource& source, const Chunk& chunk, Charset charset, const FaultGuard& guard,
              std::uint64_t& at, RecordWriter& out) {
  const bool whole = WalkHere(chunk, charset, source.regions(), guard, at, out);
  source.Release(chunk);
  if (whole && chunk.input_waits) out.Push();
  return whole;
}

DumpEnd DumpInOrder(ChunkSource& source, Charset charset, const FaultGuard& guard,
                    RecordWriter& out) {
  std::uint64_t at = 0;  // where the walk stands
  Chunk chunk;
  while (!out.failed() && source.Next(chunk)) {
    if (!TakeHere(source, chunk, charset, guard, at, out)) return {true};
  }
  return {};
}

struct Job {
  Chunk chunk;
  ChunkListing listing;
  std::unique_ptr<ListingWriter> writer;
  bool done = false;  // under the pool's lock
};

class Pool {
 public:
  Pool(int threads, Charset charset, const DataRegions* regions, const FaultGuard& guard)
      : threads_(threads), charset_(charset), regions_(regions), guard_(guard) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Jobs not yet begun are dropped: nothing more will be written.
  ~Pool() {
    stop_.store(true, std::memory_order_relaxed);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Queues the job; a worker is started for it while there are fewer than `threads`, so a
  // short input starts no more of them than it has chunks.
  void Submit(Job& job) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job.done = false;
      queue_.push_back(&job);
    }
    if (static_cast<int>(workers_.size()) < threads_) {
      workers_.emplace_back([this] { Work(); });
    } else {
      work_.notify_one();
    }
  }

  void WaitFor(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return job.done; });
  }

 private:
  void Work() {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      if (!stop_.load(std::memory_order_relaxed)) Walk(*job);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  // The chunk walked on its own from its first position.
  void Walk(Job& job) {
    ChunkListing& listing = job.listing;
    listing.text.clear();
    if (!job.writer) {
      // Room, once, for the listing of nearly any chunk (text in short runs lists in about four
      // bytes a byte), so that it is not copied as it grows and its pages, once touched, serve
      // every chunk the slot takes. A chunk that takes in a hole is longer, not fuller.
      const Chunk& c = job.chunk;
      const std::uint64_t span = std::min<std::uint64_t>(c.end - c.begin, kListingRoomFor);
      listing.text.reserve(static_cast<std::size_t>(span * 9 / 2 + 4096));
      job.writer = std::make_unique<ListingWriter>(listing.text);
    }
    ListingWriter& writer = *job.writer;
    const Chunk& chunk = job.chunk;
    std::uint64_t exit = 0;
    listing.faulted = !guard_.Run(
        [&] { exit = WalkChunk(chunk, charset_, regions_, chunk.begin, chunk.end, writer); });
    if (listing.faulted) writer.DiscardUnfinished();
    writer.Flush();
    listing.exit = exit;
  }

  const int threads_;
  const Charset charset_;
  const DataRegions* const regions_;
  const FaultGuard& guard_;
  std::vector<std::thread> workers_;  // touched by the calling thread only
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  bool closing_ = false;
  std::atomic<bool> stop_{false};
};

DumpEnd DumpOnPool(ChunkSource& source, Charset charset, const DumpOptions& options,
                   const FaultGuard& guard, RecordWriter& out) {
  int in_flight = options.chunks_in_flight > 0 ? options.chunks_in_flight : 2 * options.threads;
  in_flight = std::max(1, std::min(in_flight, source.MaxHeld()));
  std::vector<Job> jobs(static_cast<std::size_t>(in_flight));
  Pool pool(options.threads, charset, source.regions(), guard);

  DumpEnd result;
  std::uint64_t at = 0;  // where the one-thread walk stands
  std::uint64_t queued = 0, written = 0;
  bool input_done = false;
  // Chunks still to walk here, in order, without the pool: after a chunk whose walks never met,
  // the next ones likely will not either, and their own walks would only take the processors
  // that the one-thread walk needs. Then the pool is tried again.
  int alone = 0;
  for (;;) {
    while (!input_done && alone == 0 && queued - written < static_cast<std::uint64_t>(in_flight)) {
      Job& job = jobs[queued % jobs.size()];
      if (!source.Next(job.chunk)) {
        input_done = true;
        break;
      }
      if (job.chunk.input_waits) {
        // No chunk is in flight (the source holds no other), and the next read may wait long:
        // walked here at once, rather than after a worker wakes, and its records go out.
        result.faulted = !TakeHere(source, job.chunk, charset, guard, at, out);
        if (result.faulted || out.failed()) break;
        continue;
      }
      if (job.chunk.begin == job.chunk.end) {
        // Not yet: the stream has no new bytes at hand, and waits for none while chunks are in
        // flight. They are written meanwhile.
        source.Release(job.chunk);
        break;
      }
      pool.Submit(job);
      ++queued;
    }
    if (result.faulted || out.failed()) break;
    if (written == queued) {
      if (input_done || alone == 0) break;
      Chunk chunk;
      if (!source.Next(chunk)) {
        input_done = true;
        continue;
      }
      --alone;
      result.faulted = !TakeHere(source, chunk, charset, guard, at, out);
      if (result.faulted || out.failed()) break;
      continue;
    }
    Job& job = jobs[written % jobs.size()];
    pool.WaitFor(job);
    SpliceEnd end;
    const bool whole = guard.Run(
        [&] { end = Splice(job.chunk, charset, source.regions(), job.listing, at, out); });
    source.Release(job.chunk);
    ++written;
    if (!whole) out.DiscardUnfinished();
    if (!whole || end.faulted) {
      result.faulted = true;
      break;
    }
    at = end.exit;
    if (end.apart) alone = kAloneAfterApart;
    if (out.failed()) break;
  }
  return result;
}

}  // namespace

DumpEnd DumpChunks(ChunkSource& source, Charset charset, const DumpOptions& options,
                   const FaultGuard& guard, RecordWriter& out) {
  if (options.threads <= 1) return DumpInOrder(source, charset, guard, out);
  return DumpOnPool(source, charset, options, guard, out);
}

}  // namespace zenkar
