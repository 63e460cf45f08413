// The dump over chunks, on one thread or on a pool.
//
// The pool works as a pipeline with ordered output: the calling thread takes chunks from the
// source (reading a stream as it goes) and queues them, workers walk each into a listing of its
// own, and the calling thread splices the listings in input order and writes them. At most
// `chunks_in_flight` chunks are out at once, each with one job slot that is reused once written,
// so the memory does not grow with the input. The workers share nothing mutable but the queue
// (and the release chores, which are made safe to share); the walk they run is the one-thread
// walk, unchanged. The calling thread sleeps while the workers walk, and each time it wakes costs
// both it and a worker a switch, so it is woken only for the chunk it waits for, and with every
// slot in flight it waits for several at once.
//
// Whatever the system refuses, the listing is the same: a worker that does not start leaves the
// pool with those that did, or with none, and then this thread walks every chunk itself; memory
// for fewer than two listings leaves the walk to this thread from the start; and a listing that
// outgrows the memory the system gives is dropped and its chunk walked here. This thread's walk
// writes straight to the output and needs no memory of its own.
#include "dump/chunk_dump.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dump/release_chores.h"
#include "dump/splice.h"
#include "input/thread.h"

namespace zenkar {
namespace {

// The most positions a chunk's listing is given room for at first; it grows past that if it must.
constexpr std::uint64_t kListingRoomFor = std::uint64_t{1} << 20;

// Chunks walked in order on the calling thread, without the pool, after one whose walks never met;
// twice as many after each such stretch whose next try on the pool failed too, up to the most.
// Every try costs a wait for walks that are thrown away, so an input out of step all through (one
// long stretch of text) tries seldom; and one out of step only in part is back on the pool after
// the longest stretch at most.
constexpr int kInOrderAfterNeverMet = 16;
constexpr int kLongestInOrder = 64;

// The least room a chunk's listing is given: the writer's whole buffer, in place.
constexpr std::size_t kSmallestListingRoom = std::size_t{128} << 10;

// Records gathered into a chunk's listing, written where they stay: the writer's buffer is the
// listing's own free room, so a record is written once, by the walk, and the listing goes to the
// output as it is. The spans of its first records go beside it, for the splice. It allocates only
// when a listing outgrows the room made for it, and a listing the system refuses more memory for
// is dropped, not thrown: the thread that writes walks that chunk again itself, into the output.
class ListingWriter : public SpanRecordWriter {
 public:
  static_assert(kCapacity <= kSmallestListingRoom, "the writer's buffer fits every listing's room");
  // Over `listing`, whose text has room for kSmallestListingRoom bytes at least.
  explicit ListingWriter(ChunkListing& listing) : listing_(listing) { Restart(); }

  // Records go at the listing's front again.
  void Restart() {
    overflowed_ = false;
    listing_.text.clear();
    WriteInPlaceAt(listing_.text.Room(kCapacity));
    WriteSpansAt(listing_.spans, kSpansKept);
  }

  // Once the walk has ended and flushed: the spans kept are the listing's.
  void KeepSpans() {
    listing_.span_count = static_cast<std::size_t>(spans_kept_end() - listing_.spans);
  }

  // The listing outgrew the memory the system would give: it holds nothing to splice.
  bool overflowed() const { return overflowed_; }

 protected:
  // The records are in place: the listing takes them, and the next go past them.
  bool WriteOut(const char*, std::size_t n) override {
    if (!overflowed_) {
      listing_.text.Commit(n);
      if (char* room = listing_.text.Room(kCapacity)) {
        WriteInPlaceAt(room);
        return true;
      }
      overflowed_ = true;
    }
    // The rest of the walk writes over the front of the room it already has, for nothing.
    listing_.text.clear();
    WriteInPlaceAt(listing_.text.Room(kCapacity));
    return true;
  }

 private:
  ChunkListing& listing_;
  bool overflowed_ = false;
};

// The one-thread walk goes on through the chunk on this thread, then the chunk goes back to the
// source; after a chunk that the input waits after, its records go out at once. False if a read
// faulted.
// A chunk written goes back to its source, and its chores are done.
void GiveBack(ChunkSource& source, ReleaseChores* chores, const Chunk& chunk) {
  source.Release(chunk);
  if (chores != nullptr) chores->Released(chunk);
}

bool WalkInOrder(ChunkSource& source, ReleaseChores* chores, const ChunkWalk& walk,
                 const Chunk& chunk, std::uint64_t& at, RecordWriter& out) {
  const bool faulted = !walk.WalkOn(chunk, at, out);
  GiveBack(source, chores, chunk);
  if (!faulted && chunk.kind == ChunkKind::WaitsAfter) out.Push();
  return !faulted;
}

// The one-thread walk from `at` on, through every chunk left.
DumpEnd DumpInOrder(ChunkSource& source, ReleaseChores* chores, const ChunkWalk& walk,
                    RecordWriter& out) {
  std::uint64_t at = 0;  // where the walk stands
  while (!out.failed()) {
    const Chunk chunk = source.Next();
    switch (chunk.kind) {
      case ChunkKind::End:
        return {false, chunk.error};
      case ChunkKind::NotYet:
        BrokenInvariant("the input had nothing at hand while no chunk was held");
      case ChunkKind::Positions:
      case ChunkKind::Hole:
      case ChunkKind::WaitsAfter:
        if (!WalkInOrder(source, chores, walk, chunk, at, out)) return {true};
        break;
    }
  }
  return {};
}

struct Job {
  Chunk chunk;
  ChunkListing listing;
  std::unique_ptr<ListingWriter> writer;
  bool done = false;  // under the pool's lock
};

// Up to `count` jobs, each with the room its listing needs made here, on the thread that writes,
// so that a worker never asks for memory unless a listing outgrows it: as many as the system
// gives memory for, and none when it gives too little for two.
struct Jobs {
  std::unique_ptr<Job[]> jobs;
  std::size_t count = 0;
  Job& operator[](std::uint64_t i) { return jobs[static_cast<std::size_t>(i % count)]; }
};
Jobs MakeJobs(int count, std::uint64_t chunk_size) {
  Jobs made;
  made.jobs.reset(new (std::nothrow) Job[static_cast<std::size_t>(count)]);
  if (!made.jobs) return {};
  // Room for the listing of nearly any chunk (text in short runs lists in about four bytes a
  // byte), so that it is not moved as it grows and its pages, once touched, serve every chunk the
  // slot takes. A chunk that takes in a hole is longer, not fuller.
  const std::uint64_t span = std::min(chunk_size > 0 ? chunk_size : kListingRoomFor,
                                      kListingRoomFor);
  const std::size_t room =
      std::max(static_cast<std::size_t>(span * 9 / 2 + 4096), kSmallestListingRoom);
  for (; made.count < static_cast<std::size_t>(count); ++made.count) {
    Job& job = made.jobs[made.count];
    if (!job.listing.text.Reserve(room)) break;
    job.writer.reset(new (std::nothrow) ListingWriter(job.listing));
    if (!job.writer) break;
  }
  if (made.count < 2) return {};
  return made;
}

class Pool {
 public:
  Pool(int threads, const ChunkWalk& walk, ReleaseChores* chores, Jobs& jobs)
      : threads_(threads), walk_(walk), chores_(chores), queue_(jobs.count) {}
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
    for (int i = 0; i < started_; ++i) workers_[static_cast<std::size_t>(i)].Join();
  }

  // Queues the job; a worker is started for it while there are fewer than `threads`, so a
  // short input starts no more of them than it has chunks. A worker the system refuses leaves the
  // pool with those it has; false when it has none: the job is not queued, and is the caller's.
  bool Submit(Job& job) {
    if (started_ < threads_ && !StartWorker() && started_ == 0) return false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job.done = false;
      queue_[(queue_begin_ + queued_) % queue_.size()] = &job;
      ++queued_;
    }
    work_.notify_one();
    return true;
  }

  // Once every job is written, the workers give the jobs' memory back, side by side, and this
  // returns when they have: unmapping pages costs the system about as much as touching them did,
  // and on this thread it would be the run's last serial stretch. With no worker, it is done here.
  void FreeOnWorkers(Jobs& jobs) {
    if (started_ == 0) {
      for (std::size_t i = 0; i < jobs.count; ++i) FreeJob(jobs[i]);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    to_free_ = &jobs;
    work_.notify_all();
    done_.wait(lock, [&] { return freed_ == jobs.count; });
  }

  void WaitFor(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = &job;
    done_.wait(lock, [&] { return job.done; });
    awaited_ = nullptr;
  }

 private:
  bool StartWorker() {
    if (!workers_) {
      workers_.reset(new (std::nothrow) Thread[static_cast<std::size_t>(threads_)]);
      if (!workers_) {
        threads_ = 0;
        return false;
      }
    }
    if (!workers_[static_cast<std::size_t>(started_)].Start([this] { Work(); })) {
      threads_ = started_;  // the system said no: it would say no again
      return false;
    }
    ++started_;
    return true;
  }

  void Work() {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return closing_ || queued_ > 0 || FreeWaiting(); });
        if (FreeWaiting()) {
          Job& to_free = (*to_free_)[free_next_++];
          lock.unlock();
          // The last chores too (a mapped file's last walked pages to drop), beside the freeing,
          // rather than after it on the calling thread.
          if (chores_ != nullptr) chores_->BetweenWalks();
          FreeJob(to_free);
          lock.lock();
          if (++freed_ == to_free_->count) done_.notify_one();
          continue;
        }
        if (queued_ == 0) return;
        job = queue_[queue_begin_];
        queue_begin_ = (queue_begin_ + 1) % queue_.size();
        --queued_;
      }
      if (!stop_.load(std::memory_order_relaxed)) {
        if (chores_ != nullptr) chores_->BetweenWalks();
        Walk(*job);
      }
      bool awaited;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
        awaited = job == awaited_;
      }
      // Only the job the calling thread waits for wakes it: waking it for any other would cost
      // both threads a switch for nothing.
      if (awaited) done_.notify_one();
    }
  }

  bool FreeWaiting() const { return to_free_ != nullptr && free_next_ < to_free_->count; }

  static void FreeJob(Job& job) {
    job.writer.reset();
    job.listing.text.Free();
  }

  // The chunk walked on its own from its first position. The body given to the guard holds two
  // pointers, which std::function keeps in place: a worker asks for no memory per chunk.
  void Walk(Job& job) {
    ListingWriter& writer = *job.writer;
    ChunkListing& listing = job.listing;
    writer.Restart();
    listing.exit = 0;
    listing.faulted = !walk_.Guarded(writer, [this, &job] {
      const Chunk& chunk = job.chunk;
      job.listing.exit = walk_.Walk(chunk, chunk.begin, chunk.end, *job.writer);
    });
    writer.Flush();
    writer.KeepSpans();
  }

  int threads_;  // workers wanted, down to those the system gave once it refused one
  const ChunkWalk& walk_;
  ReleaseChores* chores_;
  // Touched by the calling thread only.
  std::unique_ptr<Thread[]> workers_;
  int started_ = 0;
  // The jobs whose memory the workers give back at the end, the next to take, and those done;
  // under the lock.
  Jobs* to_free_ = nullptr;
  std::size_t free_next_ = 0;
  std::size_t freed_ = 0;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Jobs queued, oldest first: a ring of one place a job, made with the pool, so that queueing
  // asks for no memory.
  std::vector<Job*> queue_;
  std::size_t queue_begin_ = 0;
  std::size_t queued_ = 0;
  const Job* awaited_ = nullptr;  // the job the calling thread waits for, if it waits
  bool closing_ = false;
  std::atomic<bool> stop_{false};
};

// The calling thread's part of a dump on the pool, as named steps over named state: it takes
// chunks while there is room in flight and queues them, walks some itself, and writes the
// listings in order as they are walked.
class PoolDump {
 public:
  PoolDump(ChunkSource& source, ReleaseChores* chores, const ChunkWalk& walk, RecordWriter& out,
           Jobs& jobs, int workers)
      : source_(source),
        chores_(chores),
        walk_(walk),
        out_(out),
        jobs_(jobs),
        in_flight_(jobs.count),
        batch_(std::max<std::uint64_t>(1, jobs.count - std::min<std::uint64_t>(
                                                          jobs.count, static_cast<unsigned>(workers)))),
        pool_(workers, walk, chores, jobs) {}

  DumpEnd Run() {
    for (Step step; !out_.failed() && (step = NextStep()) != Step::Done;) {
      switch (step) {
        case Step::Take:
          Take();
          break;
        case Step::WriteBatch:
          WriteBatch();
          break;
        case Step::WriteOldest:
          WriteOldest();
          break;
        case Step::Done:  // the loop has ended
          break;
      }
      if (faulted_) return {true};
    }
    // Every job written: none is walked any more, so the workers may have them. (After a failed
    // write some may still be walked: their memory goes with the pool's end, on this thread.)
    if (written_ == queued_) pool_.FreeOnWorkers(jobs_);
    return end_;
  }

 private:
  // What the calling thread does next.
  enum class Step {
    Take,         // there is room in flight: the next chunk
    WriteBatch,   // every slot is in flight: a batch of the oldest, once walked
    WriteOldest,  // the input has nothing at hand or has ended, or a stretch walked here waits
                  // for those in flight: the oldest, once walked
    Done,         // the input has ended and every chunk is written
  };
  // How the chunks taken are walked.
  enum class Mode {
    OnPool,          // queued for the workers
    InOrderStretch,  // walked here, in_order_left_ more of them, then back to the pool
    HereOnly,        // walked here to the end: no worker could start
  };

  Step NextStep() const {
    const std::uint64_t held = queued_ - written_;
    if (input_ended_) return held == 0 ? Step::Done : Step::WriteOldest;
    if (nothing_at_hand_) return Step::WriteOldest;
    if (held == in_flight_) return Step::WriteBatch;
    // Chunks walked here are taken one at a time, once the ones in flight are written.
    if (mode_ != Mode::OnPool && held > 0) return Step::WriteOldest;
    return Step::Take;
  }

  void Take() {
    Job& job = jobs_[queued_];
    job.chunk = source_.Next();
    const bool none_held = queued_ == written_;
    switch (job.chunk.kind) {
      case ChunkKind::End:
        input_ended_ = true;
        end_.read_error = job.chunk.error;
        return;
      case ChunkKind::NotYet:
        // The stream has no new bytes at hand, and waits for none while chunks are in flight.
        // They are written meanwhile.
        if (none_held) BrokenInvariant("the input had nothing at hand while no chunk was held");
        nothing_at_hand_ = true;
        return;
      case ChunkKind::WaitsAfter:
        // The source holds no other chunk, and the next read may wait long: walked here at
        // once, rather than after a worker wakes, and its records go out.
        if (!none_held) BrokenInvariant("the input waits while chunks are in flight");
        WalkHere(job.chunk);
        return;
      case ChunkKind::Positions:
      case ChunkKind::Hole:
        if (mode_ == Mode::OnPool) {
          if (pool_.Submit(job)) {
            ++queued_;
            return;
          }
          mode_ = Mode::HereOnly;  // nothing is in flight: no worker ever started
        } else if (mode_ == Mode::InOrderStretch && --in_order_left_ == 0) {
          mode_ = Mode::OnPool;
        }
        WalkHere(job.chunk);
        return;
    }
  }

  // With every slot in flight, the calling thread sleeps until as many of the oldest chunks are
  // walked as leave each worker one more to walk meanwhile, and then writes them one after the
  // other before it takes more: it wakes once for that many chunks, not for each.
  void WriteBatch() {
    pool_.WaitFor(jobs_[written_ + batch_ - 1]);
    for (std::uint64_t i = 0; i < batch_ && !out_.failed() && !faulted_; ++i) WriteOldest();
  }

  // The oldest chunk in flight, spliced into the one-thread walk and written; or, where its
  // listing outgrew the memory the system gave, walked here as the one-thread walk.
  void WriteOldest() {
    nothing_at_hand_ = false;
    Job& job = jobs_[written_];
    pool_.WaitFor(job);
    ++written_;
    if (job.writer->overflowed()) {
      WalkHere(job.chunk);
      return;
    }
    SpliceEnd end;
    const bool faulted =
        !walk_.Guarded(out_, [&] { end = Splice(walk_, job.chunk, job.listing, at_, out_); });
    GiveBack(source_, chores_, job.chunk);
    if (faulted || end.faulted) {
      faulted_ = true;
      return;
    }
    at_ = end.exit;
    // After a chunk whose walks never met, the next ones likely will not either, and their own
    // walks would only take the processors that the one-thread walk needs: a stretch is walked
    // here, and then the pool is tried again. The first of a try's chunks that never met starts
    // it; the others in flight with it that do not either are the same try.
    if (!end.never_met) {
      in_order_next_ = kInOrderAfterNeverMet;
    } else if (mode_ == Mode::OnPool) {
      mode_ = Mode::InOrderStretch;
      in_order_left_ = in_order_next_;
      in_order_next_ = std::min(2 * in_order_next_, kLongestInOrder);
    }
  }

  void WalkHere(const Chunk& chunk) {
    if (!WalkInOrder(source_, chores_, walk_, chunk, at_, out_)) faulted_ = true;
  }

  ChunkSource& source_;
  ReleaseChores* chores_;
  const ChunkWalk& walk_;
  RecordWriter& out_;
  Jobs& jobs_;
  const std::uint64_t in_flight_;  // chunks out at once, at most
  const std::uint64_t batch_;      // chunks written at a wake with every slot in flight
  Pool pool_;
  DumpEnd end_;
  std::uint64_t at_ = 0;  // where the one-thread walk stands
  std::uint64_t queued_ = 0, written_ = 0;
  bool input_ended_ = false;
  bool nothing_at_hand_ = false;  // the input answered "not yet": the oldest goes out first
  bool faulted_ = false;
  Mode mode_ = Mode::OnPool;
  int in_order_left_ = 0;
  int in_order_next_ = kInOrderAfterNeverMet;  // the stretch after the next chunk that never met
};

DumpEnd DumpOnPool(ChunkSource& source, const ChunkWalk& walk, const DumpOptions& options,
                   RecordWriter& out) {
  int in_flight = options.chunks_in_flight > 0 ? options.chunks_in_flight : 2 * options.threads;
  in_flight = std::max(1, std::min(in_flight, source.MaxHeld()));
  Jobs jobs = MakeJobs(in_flight, options.chunk_size);
  // Too little memory for two listings: the walk that needs none.
  if (jobs.count == 0) return DumpInOrder(source, options.chores, walk, out);
  // A stream's reading thread is one of the threads asked: it copies every byte out of the
  // system, about as much work as walking them, so a worker beside it for every other processor
  // would leave the writer feeding the pipe, and the reading itself, waiting for a processor.
  const int workers = std::max(1, options.threads - options.source_threads);
  return PoolDump(source, options.chores, walk, out, jobs, workers).Run();
}

}  // namespace

DumpEnd DumpChunks(ChunkSource& source, Charset charset, const DumpOptions& options,
                   const FaultGuard& guard, RecordWriter& out) {
  const ChunkWalk walk(charset, source.regions(), guard);
  if (options.threads <= 1) return DumpInOrder(source, options.chores, walk, out);
  return DumpOnPool(source, walk, options, out);
}

}  // namespace zenkar
