// libFuzzer target: every way the tool walks the data, against the plain reference scanner, on
// arbitrary bytes.
//
// The first byte picks the charset (its value modulo 3), which stretches of zeros count as holes
// of a sparse file (its value divided by 3, modulo 4) and the threads of the split walk (1 to 8,
// its value divided by 12); the rest is the data. A hash of the whole input draws the chunk sizes
// of the split walk, of the bounded walk (mapped a window at a time, as a file too large to map)
// and of the stream, the sizes of the reads and the points where the stream makes the tool wait,
// which it then lists what the bytes so far settle. The data is placed so that its last byte is
// the last byte of a page with an unreadable page behind it, so any read past the end crashes at
// once. The dump loop, each block walk this processor has, and the dump loop passing over holes
// must all print the reference's record lines, byte for byte; a difference
// aborts with the input and the first differing lines on standard error, and libFuzzer keeps the
// input as a crash-* file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dump/input_dump.h"
#include "dump/span_walk.h"
#include "guarded_buffer.h"
#include "reference_scan.h"
#include "scan/range_walk.h"
#include "split_dump.h"

namespace {

using zenkar::Charset;
using zenkar::testing::GuardedBuffer;
using zenkar::testing::LineAround;

// Inputs up to this size (scripts/fuzz.sh passes -max_len=8192) share one guarded area.
constexpr std::size_t kAreaSize = 64 * 1024;

const char* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Win1251:
      return "Win1251 (-r)";
    case Charset::Dos866:
      return "Dos866 (-d)";
    default:
      return "None";
  }
}

void PrintHex(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    std::fprintf(stderr, "%02X%s", data[i], (i % 32 == 31 || i + 1 == size) ? "\n" : " ");
  }
}

[[noreturn]] void ReportDifference(const char* walk, Charset charset, int holes,
                                   const std::uint8_t* data, std::size_t size,
                                   const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::fprintf(stderr,
               "\nDIFFERENCE from the reference: %s, charset %s, holes %d, %zu data bytes\n", walk,
               CharsetName(charset), holes, size);
  if (size <= 512) {
    std::fprintf(stderr, "data:\n");
    PrintHex(data, size);
  }
  std::fprintf(stderr, "outputs part at byte %zu\n  dump:      %s\n  reference: %s\n", at,
               LineAround(got, at).c_str(), LineAround(want, at).c_str());
  std::abort();
}

// Stretches of zeros declared holes, as a file system may report them: mode 1 takes every stretch
// whole, mode 2 all but its first byte, mode 3 every other stretch; mode 0 declares none.
class ZeroHoles : public zenkar::DataRegions {
 public:
  ZeroHoles(const std::uint8_t* data, std::size_t size, int mode) : size_(size) {
    if (mode == 0) return;
    int stretch = 0;
    for (std::size_t i = 0; i < size;) {
      if (data[i] != 0) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < size && data[end] == 0) ++end;
      const std::size_t first = mode == 2 ? i + 1 : i;
      if (first < end && (mode != 3 || stretch % 2 == 0)) holes_.emplace_back(first, end);
      ++stretch;
      i = end;
    }
  }
  std::uint64_t NextData(std::uint64_t offset) const override {
    const auto hole = Containing(offset);
    return hole != holes_.end() ? hole->second : std::min<std::uint64_t>(offset, size_);
  }
  std::uint64_t NextHole(std::uint64_t offset) const override {
    const auto hole = Containing(offset);
    if (hole != holes_.end()) return offset;
    const auto next =
        std::upper_bound(holes_.begin(), holes_.end(), std::make_pair(offset, offset));
    return next != holes_.end() ? next->first : size_;
  }

 private:
  using Holes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // The hole that holds `offset`, or end().
  Holes::const_iterator Containing(std::uint64_t offset) const {
    auto after =
        std::upper_bound(holes_.begin(), holes_.end(), std::make_pair(offset, ~std::uint64_t{0}));
    if (after == holes_.begin()) return holes_.end();
    --after;
    return offset < after->second ? after : holes_.end();
  }
  std::uint64_t size_;
  Holes holes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  if (input_size == 0) return 0;
  const Charset charset = static_cast<Charset>(input[0] % 3);
  const int holes = input[0] / 3 % 4;
  const std::size_t size = input_size - 1;

  // One guarded area for every input that fits, so that no input pays for mapping pages of its
  // own; a longer input gets a guarded buffer of its own.
  static const GuardedBuffer area(std::string(kAreaSize, '\0'));
  if (!area.ok()) std::abort();
  std::unique_ptr<GuardedBuffer> own;
  const std::uint8_t* data;
  if (size <= kAreaSize) {
    std::uint8_t* at = const_cast<std::uint8_t*>(area.data()) + (kAreaSize - size);
    if (size != 0) std::memcpy(at, input + 1, size);
    data = at;
  } else {
    own = std::make_unique<GuardedBuffer>(
        std::string(reinterpret_cast<const char*>(input) + 1, size));
    if (!own->ok()) std::abort();
    data = own->data();
  }

  zenkar::ScanState state;
  state.data = data;
  state.size = size;
  state.pos = 0;
  state.charset = charset;
  const std::string want = zenkar::reference::Dump(data, size, charset);
  auto check = [&](const char* walk, int mode, const std::string& got) {
    if (got != want) ReportDifference(walk, charset, mode, data, size, got, want);
  };

  check("dump loop", 0,
        zenkar::testing::ChunkedDump(data, size, charset, zenkar::PlanDump(size, 1).chunk_size, 1));
  for (const zenkar::WalkKind kind : zenkar::kWalkKinds) {
    if (!zenkar::CanWalk(kind) || size == 0) continue;
    zenkar::StringRecordWriter out;
    state.pos = 0;
    zenkar::WalkRange(kind, state, size, out);
    check((std::string(zenkar::WalkKindName(kind)) + " walk").c_str(), 0, out.text());
  }
  // Every walk again as if the data lay past 4 GiB, at an offset whose digits (9 to 16 of them)
  // the input chooses, a few bytes before a count of digits gives way to the next.
  {
    const int digits = 9 + input[0] % 8;
    const std::uint64_t origin =
        (std::uint64_t{1} << (4 * (digits - 1))) - 1 - (input_size > 1 ? input[1] : 0);
    const std::string want_far = zenkar::reference::Dump(data, size, charset, origin);
    for (const zenkar::WalkKind kind : zenkar::kWalkKinds) {
      if (!zenkar::CanWalk(kind) || size == 0) continue;
      zenkar::StringRecordWriter out;
      zenkar::ScanState far = state;
      far.pos = 0;
      far.origin = origin;
      zenkar::WalkRange(kind, far, size, out);
      if (out.text() != want_far) {
        ReportDifference((std::string(zenkar::WalkKindName(kind)) + " walk past 4 GiB").c_str(),
                         charset, 0, data, size, out.text(), want_far);
      }
    }
  }
  const ZeroHoles regions(data, size, holes);
  if (holes != 0) {
    check("dump loop over holes", holes,
          zenkar::testing::ChunkedDump(data, size, charset, zenkar::PlanDump(size, 1).chunk_size, 1,
                                       &regions));
  }

  // The walk split into chunks on several threads (holes passed over as above), and the data read
  // as a stream in pieces of 1 byte up.
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = 0; i < input_size; ++i) hash = (hash ^ input[i]) * 1099511628211u;
  const int threads = 1 + input[0] / 12 % 8;
  // Chunks of one position only on one thread: on a pool, each costs a hand-over.
  const std::uint64_t chunk = (threads == 1 ? 1 : 16) + hash % (hash & 1 ? 64 : 4096);
  check("split walk", holes,
        zenkar::testing::ChunkedDump(data, size, charset, chunk, threads, &regions));
  std::minstd_rand pieces(static_cast<std::uint32_t>(hash >> 32));
  const std::uint32_t most = hash & 2 ? 16 : 8192;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The writer pauses after about one byte in `wait_one_in`, or never.
  const std::uint32_t wait_one_in = hash & 4 ? 0 : 1 + static_cast<std::uint32_t>(hash >> 8) % 64;
  std::vector<bool> waits(size + 1);
  for (std::size_t n = 0; wait_one_in != 0 && n <= size; ++n)
    waits[n] = pieces() % wait_one_in == 0;
  zenkar::testing::ScriptedReader reader(
      bytes, [&](std::size_t) { return 1 + pieces() % most; }, std::string::npos,
      [&](std::size_t n) { return waits[n]; });
  // Bytes that end in two zeros settle every decision before them: all their records must be
  // out before the tool waits for more (on a pool, before the tool itself waits, which may be
  // after the thread reading ahead meets the pause).
  const zenkar::testing::ListingCuts cuts(want);
  zenkar::testing::PushedSoFar pushed;
  reader.waited = [&](std::size_t n) {
    if (n < 2 || bytes[n - 1] != '\0' || bytes[n - 2] != '\0') return;
    const std::string so_far = pushed.WaitFor(cuts.Before(n));
    if (so_far.size() == cuts.Before(n)) return;
    std::fprintf(stderr, "\nWAITING after %zu bytes with %zu bytes of the listing out, not %zu\n",
                 n, so_far.size(), cuts.Before(n));
    ReportDifference("stream that waits", charset, 0, data, size, so_far, want);
  };
  // Mapped a window at a time, as a file too large to map: windows of the chunk size, from a
  // byte boundary or from a 64-byte one before their first position.
  check("bounded walk", holes,
        zenkar::testing::BoundedDump(data, size, charset, chunk, threads, hash & 8 ? 64 : 1,
                                     holes != 0 ? &regions : nullptr));
  check("stream", 0,
        zenkar::testing::StreamDump(reader, charset, chunk, threads, nullptr,
                                    [&](const std::string& so_far) { pushed.Pushed(so_far); }));
  return 0;
}
