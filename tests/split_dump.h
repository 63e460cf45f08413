// The tool's listing of bytes in memory split into chunks walked on some threads, or read as a
// stream in pieces: for the tests and the fuzzer, to compare with the reference scanner.
#ifndef ZENKAR_TESTS_SPLIT_DUMP_H_
#define ZENKAR_TESTS_SPLIT_DUMP_H_

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/chunk_dump.h"
#include "dump/input_dump.h"
#include "dump/span_walk.h"
#include "input/chunks.h"
#include "input/fault_guard.h"
#include "input/input.h"
#include "listing_lines.h"

namespace zenkar::testing {

// A stream over bytes in memory, read in pieces whose sizes `piece` chooses (given the most the
// caller asked for), that fails with EIO once `fail_after` bytes have been read. `waits`, when
// given, tells from the bytes read so far whether a read now would wait, as a pipe does whose
// writer pauses there; `waited` is then called before such a read, when it would wait.
class ScriptedReader : public ByteReader {
 public:
  ScriptedReader(const std::string& bytes, std::function<std::size_t(std::size_t)> piece,
                 std::size_t fail_after = std::string::npos,
                 std::function<bool(std::size_t)> waits = {})
      : bytes_(bytes),
        piece_(std::move(piece)),
        fail_after_(fail_after),
        waits_(std::move(waits)) {}

  bool WouldWait() override { return waits_ && waits_(at_); }
  std::function<void(std::size_t read_so_far)> waited;

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
    if (waited && WouldWait()) waited(at_);
    if (at_ >= fail_after_) return {0, EIO};
    std::size_t take = std::min({piece_(n), n, bytes_.size() - at_, fail_after_ - at_});
    if (take == 0 && at_ < bytes_.size()) take = 1;
    std::memcpy(buf, bytes_.data() + at_, take);
    at_ += take;
    return {take, 0};
  }

 private:
  const std::string& bytes_;
  std::function<std::size_t(std::size_t)> piece_;
  std::size_t fail_after_;
  std::function<bool(std::size_t)> waits_;
  std::size_t at_ = 0;
};

// Lends a reader to one that takes ownership, such as ReadAhead.
class LentReader : public ByteReader {
 public:
  explicit LentReader(ByteReader& reader) : reader_(reader) {}
  ReadResult Read(std::uint8_t* buf, std::size_t n) override { return reader_.Read(buf, n); }
  bool WouldWait() override { return reader_.WouldWait(); }

 private:
  ByteReader& reader_;
};

// How much of the listing has been pushed out, seen from another thread: the reading thread of a
// stream read ahead meets the writer's pause while the tool may still be walking what came
// before, so a check made there waits (with a deadline, for a tool that holds records back)
// until the tool has pushed out what it must before it waits too.
class PushedSoFar {
 public:
  void Pushed(const std::string& so_far) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      text_ = so_far;
    }
    changed_.notify_all();
  }
  // What is pushed once its size is `want`, or what it is when the deadline passes.
  std::string WaitFor(std::size_t want) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return text_.size() == want; });
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

// Keeps everything written, as StringRecordWriter, and shows all of it to `pushed` at each Push.
class WatchedWriter : public StringRecordWriter {
 public:
  explicit WatchedWriter(std::function<void(const std::string&)> pushed)
      : pushed_(std::move(pushed)) {}

 protected:
  bool PushOut() override {
    if (pushed_) pushed_(text());
    return true;
  }

 private:
  std::function<void(const std::string&)> pushed_;
};

// The listing of `chunks` walked on `threads` threads, as the tool walks an input's chunks, with
// nothing that faults and no chores; `pushed` sees it so far each time it is pushed out because
// the input waits.
inline std::string ListChunks(ChunkSource& chunks, Charset charset, int threads,
                              int source_threads = 0, DumpEnd* end = nullptr,
                              std::function<void(const std::string&)> pushed = {}) {
  DumpOptions options;
  options.threads = threads;
  options.source_threads = source_threads;
  const FaultGuard no_guard(nullptr, 0);
  WatchedWriter out(std::move(pushed));
  const DumpEnd ended = DumpChunks(chunks, charset, options, no_guard, out);
  if (end != nullptr) *end = ended;
  return out.text();
}

// The listing of data in memory through chunks of `chunk_size` positions on `threads` threads,
// holes passed over where `regions` says.
inline std::string ChunkedDump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                               std::uint64_t chunk_size, int threads,
                               const DataRegions* regions = nullptr) {
  MappedChunks chunks(data, size, regions, chunk_size);
  return ListChunks(chunks, charset, threads);
}

// The listing of a stream through chunks of `chunk_size` positions on `threads` threads, as the
// tool's input for a stream gives them (on several threads, read ahead on a thread of its own).
// `pushed` sees the listing so far each time it is pushed out because the input waits.
inline std::string StreamDump(ByteReader& reader, Charset charset, std::uint64_t chunk_size,
                              int threads, int* error = nullptr,
                              std::function<void(const std::string&)> pushed = {}) {
  const std::unique_ptr<Input> input = MakeStreamInput(std::make_unique<LentReader>(reader));
  // As many buffers as the tool gives a stream on that many threads.
  Input::Chunks chunks = input->ChunksFor(
      {chunk_size, PlanDump(std::nullopt, threads).buffers, DecisionRuleFor(charset), threads > 1});
  DumpEnd end;
  std::string text =
      ListChunks(*chunks.source, charset, threads, chunks.threads, &end, std::move(pushed));
  if (error != nullptr) *error = end.read_error;
  return text;
}

// Windows of bytes in memory, each copied into a block of its own of exactly its length, made at
// Map and freed at Unmap: a walk that reads outside its window, or a window after it is released,
// reads freed or foreign memory (which the sanitizer build and the fuzzer report).
class MemoryWindows : public WindowMapper {
 public:
  MemoryWindows(const std::uint8_t* data, std::uint64_t alignment)
      : data_(data), alignment_(alignment) {}
  std::uint64_t alignment() const override { return alignment_; }
  const std::uint8_t* Map(int slot, std::uint64_t offset, std::uint64_t length, int&) override {
    if (windows_.size() <= static_cast<std::size_t>(slot)) windows_.resize(slot + 1);
    auto& window = windows_[static_cast<std::size_t>(slot)];
    window = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length));
    std::memcpy(window.get(), data_ + offset, static_cast<std::size_t>(length));
    return window.get();
  }
  void Unmap(int slot) override { windows_[static_cast<std::size_t>(slot)].reset(); }

 private:
  const std::uint8_t* data_;
  std::uint64_t alignment_;
  std::vector<std::unique_ptr<std::uint8_t[]>> windows_;
};

// Regions without a hole.
class AllData : public DataRegions {
 public:
  explicit AllData(std::uint64_t size) : size_(size) {}
  std::uint64_t NextData(std::uint64_t offset) const override { return std::min(offset, size_); }
  std::uint64_t NextHole(std::uint64_t) const override { return size_; }

 private:
  std::uint64_t size_;
};

// The listing of data in memory mapped a window at a time, as the tool lists a file too large to
// map: windows of `chunk_size` positions from a multiple of `alignment` on, on `threads` threads,
// holes passed over where `regions` says (none when null).
inline std::string BoundedDump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                               std::uint64_t chunk_size, int threads, std::uint64_t alignment,
                               const DataRegions* regions = nullptr) {
  MemoryWindows windows(data, alignment);
  const AllData all(size);
  WindowChunks chunks(windows, regions != nullptr ? *regions : all, size, chunk_size,
                      PlanDump(std::nullopt, threads).buffers, kDecisionReach);
  DumpEnd end;
  std::string text = ListChunks(chunks, charset, threads, 0, &end);
  if (end.read_error != 0) return "read error " + std::to_string(end.read_error);
  return text;
}

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_SPLIT_DUMP_H_
