// The tool's listing of bytes in memory split into chunks walked on some threads, or read as a
// stream in pieces: for the tests and the fuzzer, to compare with the reference scanner.
#ifndef ZENKAR_TESTS_SPLIT_DUMP_H_
#define ZENKAR_TESTS_SPLIT_DUMP_H_

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "dump/chunk_dump.h"
#include "dump/input_dump.h"
#include "input/chunks.h"
#include "input/fault_guard.h"

namespace zenkar::testing {

// A stream over bytes in memory, read in pieces whose sizes `piece` chooses (given the most the
// caller asked for), that fails with EIO once `fail_after` bytes have been read.
class ScriptedReader : public ByteReader {
 public:
  ScriptedReader(const std::string& bytes, std::function<std::size_t(std::size_t)> piece,
                 std::size_t fail_after = std::string::npos)
      : bytes_(bytes), piece_(std::move(piece)), fail_after_(fail_after) {}

  ReadResult Read(std::uint8_t* buf, std::size_t n) override {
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
  std::size_t at_ = 0;
};

// The listing through chunks of `chunk_size` positions on `threads` threads: of data in memory
// (with holes where `regions` says), or of a stream.
inline std::string ChunkedDump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                               std::uint64_t chunk_size, int threads,
                               const DataRegions* regions = nullptr) {
  MappedChunks chunks(data, size, regions, chunk_size);
  DumpOptions options;
  options.threads = threads;
  const FaultGuard no_guard(nullptr, 0);
  StringRecordWriter out;
  DumpChunks(chunks, charset, options, no_guard, out);
  return out.text();
}

inline std::string StreamDump(ByteReader& reader, Charset charset, std::uint64_t chunk_size,
                              int threads, int* error = nullptr) {
  DumpOptions options;
  options.threads = threads;
  // As many buffers as the tool gives a stream on that many threads.
  StreamChunks chunks(reader, chunk_size, PlanDump(std::nullopt, threads).buffers);
  const FaultGuard no_guard(nullptr, 0);
  StringRecordWriter out;
  DumpChunks(chunks, charset, options, no_guard, out);
  if (error != nullptr) *error = chunks.error();
  return out.text();
}

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_SPLIT_DUMP_H_
