// The walk over a stretch of the data in its three builds: plain, SSE2 (every x86-64 processor
// has it) and AVX2, which is chosen at run time where the processor has it. The block builds are
// one kernel, range_walk_kernel.inc, compiled twice: the AVX2 copy for AVX2 alone, so that
// nothing it holds can run on a processor without it.
#include "scan/range_walk.h"

#include <cstddef>

#include "scan/record_printer.h"

#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define ZENKAR_X86_BLOCKS 1
#include <immintrin.h>
#endif

namespace zenkar {
namespace {

// The dump loop as the rules state it, for processors without the block builds.
std::uint64_t WalkPlain(const ScanState& state, std::uint64_t end, RecordWriter& out) {
  ScanState s = state;
  while (s.pos < end) {
    std::uint64_t length = 0;
    if (PassesStartTest(s.data[s.pos])) {
      // UTF-16 first: text such as "H\0e\0l\0" would otherwise come out as 8-bit pieces.
      if ((length = ScanUnicode(s)) != 0) {
        PrintUnicode(s, length, out);
      } else if ((length = ScanAnsi(s)) != 0) {
        PrintAnsi(s, length, out);
      }
    }
    s.pos += length != 0 ? length : 1;
  }
  return s.pos;
}

#ifdef ZENKAR_X86_BLOCKS

// The kernels' helpers must be inlined into them: a register passed between functions built for
// different instruction sets would not survive, and MinGW does not align AVX2 values on its stack.
#define ZENKAR_INLINE inline __attribute__((always_inline))

inline int CountTrailingZeros(std::uint32_t x) { return __builtin_ctz(x); }
inline int CountTrailingZeros64(std::uint64_t x) { return __builtin_ctzll(x); }
// A hint only: it never faults, and the walk gives it addresses inside the data.
inline void Prefetch(const std::uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

struct Sse2 {
  using Reg = __m128i;
  static constexpr std::uint64_t kWidth = 16;
  static constexpr std::uint32_t kAllLanes = 0xFFFF;

  static ZENKAR_INLINE Reg Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // lo <= x <= hi, for hi - lo below 255: move the range to start at -128 and compare signed.
  static ZENKAR_INLINE Reg InRange(Reg x, std::uint8_t lo, std::uint8_t hi) {
    const Reg moved = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(hi - lo - 127)));
  }
  static ZENKAR_INLINE Reg IsZero(Reg x) { return _mm_cmpeq_epi8(x, _mm_setzero_si128()); }
  static ZENKAR_INLINE Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static ZENKAR_INLINE Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static ZENKAR_INLINE std::uint32_t Mask(Reg x) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(x));
  }
  static ZENKAR_INLINE bool AllZero(Reg x) { return Mask(IsZero(x)) == kAllLanes; }
};

namespace sse2 {
using V = Sse2;
#include "scan/range_walk_kernel.inc"
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

struct Avx2 {
  using Reg = __m256i;
  static constexpr std::uint64_t kWidth = 32;
  static constexpr std::uint32_t kAllLanes = 0xFFFFFFFFu;

  static ZENKAR_INLINE Reg Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static ZENKAR_INLINE Reg InRange(Reg x, std::uint8_t lo, std::uint8_t hi) {
    const Reg moved = _mm256_add_epi8(x, _mm256_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(hi - lo - 127)), moved);
  }
  static ZENKAR_INLINE Reg IsZero(Reg x) { return _mm256_cmpeq_epi8(x, _mm256_setzero_si256()); }
  static ZENKAR_INLINE Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static ZENKAR_INLINE Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static ZENKAR_INLINE std::uint32_t Mask(Reg x) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
  }
  static ZENKAR_INLINE bool AllZero(Reg x) { return _mm256_testz_si256(x, x) != 0; }
};

namespace avx2 {
using V = Avx2;
#include "scan/range_walk_kernel.inc"
}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // ZENKAR_X86_BLOCKS

}  // namespace

bool CanWalk(WalkKind kind) {
  switch (kind) {
    case WalkKind::Plain:
      return true;
#ifdef ZENKAR_X86_BLOCKS
    case WalkKind::Sse2:
      return true;
    case WalkKind::Avx2:
      // Also tells whether the system saves the AVX registers across task switches.
      return __builtin_cpu_supports("avx2") != 0;
#else
    case WalkKind::Sse2:
    case WalkKind::Avx2:
      return false;
#endif
  }
  return false;
}

WalkKind BestWalk() {
  static const WalkKind best = CanWalk(WalkKind::Avx2)   ? WalkKind::Avx2
                               : CanWalk(WalkKind::Sse2) ? WalkKind::Sse2
                                                         : WalkKind::Plain;
  return best;
}

std::uint64_t WalkRange(WalkKind kind, const ScanState& state, std::uint64_t end,
                        RecordWriter& out) {
  if (!CanWalk(kind)) kind = WalkKind::Plain;
  switch (kind) {
#ifdef ZENKAR_X86_BLOCKS
    case WalkKind::Avx2:
      return avx2::WalkAny(state, end, out);
    case WalkKind::Sse2:
      return sse2::WalkAny(state, end, out);
#endif
    default:
      break;
  }
  return WalkPlain(state, end, out);
}

std::uint64_t WalkRange(const ScanState& state, std::uint64_t end, RecordWriter& out) {
  return WalkRange(BestWalk(), state, end, out);
}

}  // namespace zenkar
