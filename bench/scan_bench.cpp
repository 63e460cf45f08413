// The dump loop alone over in-memory buffers: no file, no output device, only the walk, the
// scans and the formatting of record lines (which are thrown away).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.h"
#include "dump/span_walk.h"
#include "scan/range_walk.h"

namespace zenkar {
namespace {

constexpr std::size_t kSize = 16 << 20;

class DiscardWriter : public RecordWriter {
 protected:
  bool WriteOut(const char* bytes, std::size_t n) override {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(n);
    return true;
  }
};

void Walk(benchmark::State& bench, const std::string& bytes, Charset charset, WalkKind walk) {
  if (!CanWalk(walk)) {
    bench.SkipWithError("this processor cannot walk that way");
    return;
  }
  ScanState state;
  state.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  state.size = bytes.size();
  state.charset = charset;
  DiscardWriter out;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(WalkRange(walk, state, state.size, out));
    out.Flush();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

const std::string& Input(int kind) {
  static const std::string inputs[] = {bench::RandomBytes(kSize), bench::EnglishText(kSize),
                                       bench::Utf16Text(kSize),   bench::Utf16Trap(kSize),
                                       bench::Zeros(kSize),       bench::WideningTrap(kSize)};
  return inputs[kind];
}

void BM_Walk(benchmark::State& bench) {
  Walk(bench, Input(static_cast<int>(bench.range(0))), static_cast<Charset>(bench.range(1)),
       static_cast<WalkKind>(bench.range(2)));
}

// Inputs: 0 random, 1 English text, 2 UTF-16 text, 3 the 41 00 01 00 pattern, 4 zeros,
// 5 the 41 00 98 00 pattern.
// Charsets: 0 none, 1 -r (Windows-1251), 2 -d (DOS 866). Walks: 0 plain, 1 SSE2, 2 AVX2, 3 NEON,
// 4 AVX-512.
// Every walk this processor has on every input without an option; the Cyrillic modes with the
// fastest walk only.
void WalkArgs(benchmark::internal::Benchmark* b) {
  for (int input = 0; input < 6; ++input) {
    for (WalkKind walk : kWalkKinds) {
      if (CanWalk(walk)) b->Args({input, 0, static_cast<int>(walk)});
    }
  }
  for (int input = 0; input < 3; ++input) {
    for (int charset : {1, 2}) b->Args({input, charset, static_cast<int>(BestWalk())});
  }
}

BENCHMARK(BM_Walk)
    ->ArgNames({"input", "charset", "walk"})
    ->Apply(WalkArgs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zenkar

BENCHMARK_MAIN();
