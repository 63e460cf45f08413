// The walk over a stretch of the data in its builds: plain; on x86 SSE2, AVX2 and (64-bit only)
// AVX-512, each chosen at run time where the processor has it (every x86-64 processor has SSE2,
// a 32-bit one may not); on ARM NEON, which every 64-bit ARM processor has and a 32-bit one may
// lack (the system says). The block builds are one kernel, range_walk_kernel.inc, compiled once
// per register type and for that instruction set alone, so that nothing it holds can run on a
// processor without it. The kernel works on bytes and on masks with bit i for byte i, never on a
// word loaded from the data, so it reads the same on a big-endian processor; there only the plain
// walk runs.
#include "scan/range_walk.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "scan/record_printer.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ZENKAR_X86_BLOCKS 1
#include <immintrin.h>
// AVX-512 on 64-bit x86 only: a 32-bit build would move each 64-bit mask in two halves.
#ifdef __x86_64__
#define ZENKAR_AVX512_BLOCKS 1
#endif
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__) && defined(__ARM_NEON)
#define ZENKAR_NEON_BLOCKS 1
#include <arm_neon.h>
#elif defined(__GNUC__) && !defined(__clang__) && defined(__arm__) && defined(__ARM_ARCH) && \
    __ARM_ARCH >= 7 && defined(__ARMEL__) && defined(__linux__)
// 32-bit ARM: GCC's arm_neon.h may be included without NEON, and the kernel is built for it
// alone; the system's hardware capabilities tell whether the processor has it.
#define ZENKAR_NEON_BLOCKS 1
#define ZENKAR_NEON32 1
#include <arm_neon.h>
#include <sys/auxv.h>
#endif
#if defined(ZENKAR_X86_BLOCKS) || defined(ZENKAR_NEON_BLOCKS)
#define ZENKAR_BLOCKS 1
#endif

namespace zenkar {
namespace {

// The dump loop as the rules state it, for processors without the block builds.
template <class Out>
std::uint64_t WalkPlain(const ScanState& state, std::uint64_t end, Out& out) {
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

#ifdef ZENKAR_BLOCKS

// A byte class as two tables of 16 entries, for a byte-wise table lookup (a shuffle) by the
// byte's high and low four bits: the byte is a member when the two entries share a bit. Each
// distinct row of the class (the set of low halves that go with one high half) gets a bit of
// its own, so the test is exact for up to 8 distinct rows; past that, the last bit covers the
// union of the remaining rows and the test admits more than the class, which is still a correct
// candidate test. The classes used have at most 5 distinct rows.
struct NibbleTable {
  std::uint8_t by_low[16];
  std::uint8_t by_high[16];
};

template <class Member>
NibbleTable MakeNibbleTable(Member member) {
  NibbleTable t{};
  std::uint16_t row_bits[8] = {};
  int rows = 0;
  for (int high = 0; high < 16; ++high) {
    std::uint16_t row = 0;
    for (int low = 0; low < 16; ++low) {
      if (member(static_cast<std::uint8_t>(high << 4 | low)))
        row |= static_cast<std::uint16_t>(1u << low);
    }
    if (row == 0) continue;
    int bit = 0;
    while (bit < rows && row_bits[bit] != row) ++bit;
    if (bit == rows) {
      if (rows < 8) {
        row_bits[rows++] = row;
      } else {
        bit = 7;
        row_bits[7] |= row;
      }
    }
    t.by_high[high] |= static_cast<std::uint8_t>(1u << bit);
  }
  for (int bit = 0; bit < rows; ++bit) {
    for (int low = 0; low < 16; ++low) {
      if (row_bits[bit] & (1u << low)) t.by_low[low] |= static_cast<std::uint8_t>(1u << bit);
    }
  }
  return t;
}

// The classes of the candidate test for one charset: start test and 8-bit class together, the
// 8-bit class, the low-byte class.
struct CandidateTables {
  NibbleTable start8;
  NibbleTable ansi;
  NibbleTable low;
};

const CandidateTables& TablesFor(Charset charset) {
  static const std::array<CandidateTables, 3> tables = [] {
    std::array<CandidateTables, 3> made{};
    for (Charset c : {Charset::None, Charset::Win1251, Charset::Dos866}) {
      const CharClass& ansi = AnsiClassFor(c);
      const CharClass& low = UnicodeLowClassFor(c);
      made[static_cast<int>(c)] = {
          MakeNibbleTable([&](std::uint8_t b) { return PassesStartTest(b) && ansi[b] != 0; }),
          MakeNibbleTable([&](std::uint8_t b) { return ansi[b] != 0; }),
          MakeNibbleTable([&](std::uint8_t b) { return low[b] != 0; })};
    }
    return made;
  }();
  return tables[static_cast<int>(charset)];
}

// The kernels' helpers must be inlined into them: a register passed between functions built for
// different instruction sets would not survive, and MinGW does not align AVX2 values on its stack.
#define ZENKAR_INLINE inline __attribute__((always_inline))

inline int CountTrailingZeros(std::uint32_t x) { return __builtin_ctz(x); }
inline int CountTrailingZeros64(std::uint64_t x) { return __builtin_ctzll(x); }
inline int CountTrailingZeros(std::uint64_t x) { return __builtin_ctzll(x); }
// A hint only: it never faults, and the walk gives it addresses inside the data.
ZENKAR_INLINE void Prefetch(const std::uint8_t* p) {
#if defined(ZENKAR_X86_BLOCKS) && defined(__SSE__)
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
#else
  __builtin_prefetch(p, 0, 3);
#endif
}

#ifdef ZENKAR_X86_BLOCKS

// Built for SSE2 alone, which a 32-bit build may not assume.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

struct Sse2 {
  using Reg = __m128i;
  static constexpr std::uint64_t kWidth = 16;
  static constexpr std::uint32_t kAllLanes = 0xFFFF;
  static constexpr bool kCanLookUp = false;  // no byte shuffle before SSSE3
  static constexpr bool kLooksUpPrintable = false;
  static constexpr bool kCanList = false;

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
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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
  static constexpr bool kCanLookUp = true;
  // Printable ASCII is one range: a comparison costs less than a lookup.
  static constexpr bool kLooksUpPrintable = false;
  static constexpr bool kCanList = false;

  struct Lookup {
    Reg by_low;
    Reg by_high;
  };
  static ZENKAR_INLINE Lookup MakeLookup(const NibbleTable& t) {
    // The shuffle looks up within each 16-byte half: both halves get the table.
    const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.by_low));
    const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.by_high));
    return {_mm256_broadcastsi128_si256(by_low), _mm256_broadcastsi128_si256(by_high)};
  }
  // A register's bytes split into their low and high four bits, for any number of lookups.
  struct Nibbles {
    Reg low;
    Reg high;
  };
  static ZENKAR_INLINE Nibbles Split(Reg x) {
    const Reg nibble = _mm256_set1_epi8(0x0F);
    return {_mm256_and_si256(x, nibble), _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)};
  }
  // Not 0 exactly where the byte is in the class of `lookup`.
  static ZENKAR_INLINE Reg Look(const Nibbles& n, const Lookup& lookup) {
    return _mm256_and_si256(_mm256_shuffle_epi8(lookup.by_low, n.low),
                            _mm256_shuffle_epi8(lookup.by_high, n.high));
  }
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

#ifdef ZENKAR_AVX512_BLOCKS

#if defined(__clang__)
#pragma clang attribute push( \
    __attribute__((target("popcnt,bmi,bmi2,avx512f,avx512bw,avx512vbmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("popcnt,bmi,bmi2,avx512f,avx512bw,avx512vbmi2")
#endif

// The numbers 0 to 127, the lanes' own positions for the compress of List.
struct alignas(64) LanePositions {
  std::uint8_t at[128];
};
constexpr LanePositions MakeLanePositions() {
  LanePositions p{};
  for (int i = 0; i < 128; ++i) p.at[i] = static_cast<std::uint8_t>(i);
  return p;
}
constexpr LanePositions kLanePositions = MakeLanePositions();

// AVX-512BW: a block is two registers, and a comparison gives its 64 lanes' bits in a mask
// register at once, with no step that gathers them from the lanes. With VBMI2's compress it
// also lists the positions of a mask's bits in one step (List). Every processor with these has
// BMI1 and BMI2 too, whose three-operand logic and shifts spare the walk's general registers.
struct Avx512 {
  using Reg = __m512i;
  using Lanes = __mmask64;  // a comparison's result, a bit per lane
  static constexpr std::uint64_t kWidth = 64;
  static constexpr std::uint64_t kAllLanes = ~std::uint64_t{0};
  static constexpr bool kCanLookUp = true;
  static constexpr bool kLooksUpPrintable = false;  // as AVX2
  static constexpr bool kCanList = true;

  // The positions of the set bits of the 128-bit mask (low, high), in increasing order, at
  // to[0], to[1], ... (to has room for 128); returns how many.
  static ZENKAR_INLINE int List(std::uint64_t low, std::uint64_t high, std::uint8_t* to) {
    const int in_low = __builtin_popcountll(low);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(low, _mm512_load_si512(kLanePositions.at)));
    _mm512_storeu_si512(
        to + in_low, _mm512_maskz_compress_epi8(high, _mm512_load_si512(kLanePositions.at + 64)));
    return in_low + __builtin_popcountll(high);
  }
  static ZENKAR_INLINE int PopCount(std::uint64_t x) { return __builtin_popcountll(x); }
  // The positions of the set bits of m, at most 32 of them, each plus `base`, in increasing
  // order at to[0], to[1], ... (to has room for 32); returns how many.
  static ZENKAR_INLINE int List32(std::uint64_t m, std::uint16_t base, std::uint16_t* to) {
    // The low 32 bytes, taken as a vector's elements: the cast intrinsic warns in GCC 12.
    const __v8di listed = reinterpret_cast<__v8di>(
        _mm512_maskz_compress_epi8(m, _mm512_load_si512(kLanePositions.at)));
    const __m256i at = _mm256_set_epi64x(listed[3], listed[2], listed[1], listed[0]);
    _mm512_storeu_si512(to, _mm512_add_epi16(_mm512_cvtepu8_epi16(at),
                                             _mm512_set1_epi16(static_cast<short>(base))));
    return __builtin_popcountll(m);
  }
  // a + b + carry, with carry (0 or 1) set to the carry out: one instruction.
  static ZENKAR_INLINE std::uint64_t AddWithCarry(std::uint64_t a, std::uint64_t b,
                                                  unsigned char& carry) {
    unsigned long long sum;
    carry = _addcarry_u64(carry, a, b, &sum);
    return sum;
  }
  // The 64 bytes at src, as they are, to dst: a record's text, in a mode whose runs hold no
  // control byte to turn into '.'.
  static ZENKAR_INLINE void Copy64(char* dst, const std::uint8_t* src) {
    _mm512_storeu_si512(dst, _mm512_loadu_si512(src));
  }
  // HexDigits8 with one lookup of each digit by its nibble, in a table of the sixteen. BMI2's
  // deposit spreads the nibbles a byte each, the most significant last, and the byte swap puts
  // it first in memory: fewer steps than shifts and masks in registers (and the deposit takes
  // one step on every processor with AVX-512).
  static ZENKAR_INLINE std::uint64_t HexDigits8(std::uint32_t x) {
    const __m128i d = _mm_cvtsi64_si128(
        static_cast<long long>(__builtin_bswap64(_pdep_u64(x, 0x0F0F0F0F0F0F0F0Full))));
    const __m128i digits = _mm_shuffle_epi8(_mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7',
                                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'),
                                            d);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits));
  }

  struct Lookup {
    Reg by_low;
    Reg by_high;
  };
  static ZENKAR_INLINE Lookup MakeLookup(const NibbleTable& t) {
    // The shuffle looks up within each 16-byte quarter: all four get the table.
    const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.by_low));
    const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.by_high));
    // (The zero-masked form, with every lane kept: GCC 12 warns of the plain one's undefined
    // source.)
    return {_mm512_maskz_broadcast_i32x4(0xFFFF, by_low),
            _mm512_maskz_broadcast_i32x4(0xFFFF, by_high)};
  }
  struct Nibbles {
    Reg low;
    Reg high;
  };
  static ZENKAR_INLINE Nibbles Split(Reg x) {
    const Reg nibble = _mm512_set1_epi8(0x0F);
    return {_mm512_and_si512(x, nibble), _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble)};
  }
  static ZENKAR_INLINE Reg Look(const Nibbles& n, const Lookup& lookup) {
    return _mm512_and_si512(_mm512_shuffle_epi8(lookup.by_low, n.low),
                            _mm512_shuffle_epi8(lookup.by_high, n.high));
  }
  static ZENKAR_INLINE Reg Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  // lo <= x <= hi: an unsigned comparison of the distance from lo, exact for any range.
  static ZENKAR_INLINE Lanes InRange(Reg x, std::uint8_t lo, std::uint8_t hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
  }
  static ZENKAR_INLINE Lanes IsZero(Reg x) { return _mm512_testn_epi8_mask(x, x); }
  static ZENKAR_INLINE Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  static ZENKAR_INLINE Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
  static ZENKAR_INLINE Lanes And(Lanes a, Lanes b) { return a & b; }
  static ZENKAR_INLINE Lanes Or(Lanes a, Lanes b) { return a | b; }
  static ZENKAR_INLINE std::uint64_t Mask(Lanes x) { return x; }
  static ZENKAR_INLINE bool AllZero(Reg x) { return _mm512_test_epi8_mask(x, x) == 0; }
};

namespace avx512 {
using V = Avx512;
#include "scan/range_walk_kernel.inc"
}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // ZENKAR_AVX512_BLOCKS

#endif  // ZENKAR_X86_BLOCKS

#ifdef ZENKAR_NEON_BLOCKS

#ifdef ZENKAR_NEON32
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#endif

// NEON's table lookup (TBL) takes a table of 16 bytes, one half of a NibbleTable, so the
// candidate test uses the classes themselves, as with AVX2. 32-bit ARM lacks a few of the 64-bit
// instructions used (a lookup in 16 bytes at once, sums and maxima across a register): there
// each is built of the halves that it has, to the same result.
struct Neon {
  using Reg = uint8x16_t;
  static constexpr std::uint64_t kWidth = 16;
  static constexpr std::uint32_t kAllLanes = 0xFFFF;
  static constexpr bool kCanLookUp = true;
  // The lookups in every mode: comparisons instead were not measured on an ARM processor.
  static constexpr bool kLooksUpPrintable = true;
  static constexpr bool kCanList = false;

  struct Lookup {
    Reg by_low;
    Reg by_high;
  };
  static ZENKAR_INLINE Lookup MakeLookup(const NibbleTable& t) {
    return {vld1q_u8(t.by_low), vld1q_u8(t.by_high)};
  }
  // A register's bytes split into their low and high four bits, for any number of lookups.
  struct Nibbles {
    Reg low;
    Reg high;
  };
  static ZENKAR_INLINE Nibbles Split(Reg x) {
    return {vandq_u8(x, vdupq_n_u8(0x0F)), vshrq_n_u8(x, 4)};
  }
  // Not 0 exactly where the byte is in the class of `lookup`.
  static ZENKAR_INLINE Reg Look(const Nibbles& n, const Lookup& lookup) {
    return vandq_u8(Table16(lookup.by_low, n.low), Table16(lookup.by_high, n.high));
  }
  // The entries of the 16-byte table at the indexes in idx (each below 16).
  static ZENKAR_INLINE Reg Table16(Reg table, Reg idx) {
#ifdef ZENKAR_NEON32
    const uint8x8x2_t halves = {{vget_low_u8(table), vget_high_u8(table)}};
    return vcombine_u8(vtbl2_u8(halves, vget_low_u8(idx)), vtbl2_u8(halves, vget_high_u8(idx)));
#else
    return vqtbl1q_u8(table, idx);
#endif
  }
  static ZENKAR_INLINE Reg Load(const std::uint8_t* p) { return vld1q_u8(p); }
  // lo <= x <= hi: an unsigned comparison of the distance from lo, exact for any range.
  static ZENKAR_INLINE Reg InRange(Reg x, std::uint8_t lo, std::uint8_t hi) {
    return vcleq_u8(vsubq_u8(x, vdupq_n_u8(lo)), vdupq_n_u8(static_cast<std::uint8_t>(hi - lo)));
  }
  static ZENKAR_INLINE Reg IsZero(Reg x) { return vceqq_u8(x, vdupq_n_u8(0)); }
  static ZENKAR_INLINE Reg And(Reg a, Reg b) { return vandq_u8(a, b); }
  static ZENKAR_INLINE Reg Or(Reg a, Reg b) { return vorrq_u8(a, b); }
  // NEON has no byte mask instruction: each lane (all ones or all zeros) keeps its own bit, and
  // each half adds up to one byte of the mask.
  static ZENKAR_INLINE std::uint32_t Mask(Reg x) {
    static constexpr std::uint8_t kLaneBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                   1, 2, 4, 8, 16, 32, 64, 128};
    const Reg bits = vandq_u8(x, vld1q_u8(kLaneBits));
#ifdef ZENKAR_NEON32
    // Pairwise sums, three times: lane 0 sums the low half's eight lanes, lane 1 the high half's.
    uint8x8_t sum = vpadd_u8(vget_low_u8(bits), vget_high_u8(bits));
    sum = vpadd_u8(sum, sum);
    sum = vpadd_u8(sum, sum);
    return static_cast<std::uint32_t>(vget_lane_u8(sum, 0)) |
           static_cast<std::uint32_t>(vget_lane_u8(sum, 1)) << 8;
#else
    return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(bits))) |
           static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
#endif
  }
  static ZENKAR_INLINE bool AllZero(Reg x) {
#ifdef ZENKAR_NEON32
    const uint32x4_t words = vreinterpretq_u32_u8(x);
    const uint32x2_t any = vorr_u32(vget_low_u32(words), vget_high_u32(words));
    return (vget_lane_u32(any, 0) | vget_lane_u32(any, 1)) == 0;
#else
    return vmaxvq_u32(vreinterpretq_u32_u8(x)) == 0;
#endif
  }
};

namespace neon {
using V = Neon;
#include "scan/range_walk_kernel.inc"
}  // namespace neon

#ifdef ZENKAR_NEON32
#pragma GCC pop_options
#endif

#endif  // ZENKAR_NEON_BLOCKS

#endif  // ZENKAR_BLOCKS

}  // namespace

bool CanWalk(WalkKind kind) {
  switch (kind) {
    case WalkKind::Plain:
      return true;
#ifdef ZENKAR_X86_BLOCKS
    case WalkKind::Sse2:
#ifdef __x86_64__
      return true;
#else
      return __builtin_cpu_supports("sse2") != 0;
#endif
    case WalkKind::Avx2:
      // Also tells whether the system saves the AVX registers across task switches.
      return __builtin_cpu_supports("avx2") != 0;
#else
    case WalkKind::Sse2:
    case WalkKind::Avx2:
      return false;
#endif
#ifdef ZENKAR_AVX512_BLOCKS
    case WalkKind::Avx512:
      // As for AVX2, the answer covers the system's saving of the mask and 512-bit registers.
      return __builtin_cpu_supports("popcnt") != 0 && __builtin_cpu_supports("bmi") != 0 &&
             __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
             __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0;
#else
    case WalkKind::Avx512:
      return false;
#endif
#if defined(ZENKAR_NEON32)
    case WalkKind::Neon:
      // HWCAP_NEON of the 32-bit ARM kernel, spelled out: not every C library's headers have it.
      return (getauxval(AT_HWCAP) & (1u << 12)) != 0;
#elif defined(ZENKAR_NEON_BLOCKS)
    case WalkKind::Neon:
      return true;
#else
    case WalkKind::Neon:
      return false;
#endif
  }
  return false;
}

const char* WalkKindName(WalkKind kind) {
  switch (kind) {
    case WalkKind::Plain:
      return "plain";
    case WalkKind::Sse2:
      return "SSE2";
    case WalkKind::Avx2:
      return "AVX2";
    case WalkKind::Avx512:
      return "AVX-512";
    case WalkKind::Neon:
      return "NEON";
  }
  return "unknown";
}

// AVX-512 before AVX2 where the processor has both: its walk lists a block's records at once (see
// the kernel), which makes it the faster on binaries, text and noise alike.
WalkKind BestWalk() {
  static const WalkKind best = CanWalk(WalkKind::Avx512) ? WalkKind::Avx512
                               : CanWalk(WalkKind::Avx2) ? WalkKind::Avx2
                               : CanWalk(WalkKind::Sse2) ? WalkKind::Sse2
                               : CanWalk(WalkKind::Neon) ? WalkKind::Neon
                                                         : WalkKind::Plain;
  return best;
}

namespace {

template <class Out>
std::uint64_t WalkRangeAs(WalkKind kind, const ScanState& state, std::uint64_t end, Out& out) {
  if (!CanWalk(kind)) kind = WalkKind::Plain;
  switch (kind) {
#ifdef ZENKAR_X86_BLOCKS
    case WalkKind::Avx2:
      return avx2::WalkAny(state, end, out);
#ifdef ZENKAR_AVX512_BLOCKS
    case WalkKind::Avx512:
      return avx512::WalkAny(state, end, out);
#endif
    case WalkKind::Sse2:
      return sse2::WalkAny(state, end, out);
#endif
#ifdef ZENKAR_NEON_BLOCKS
    case WalkKind::Neon:
      return neon::WalkAny(state, end, out);
#endif
    default:
      break;
  }
  return WalkPlain(state, end, out);
}

}  // namespace

std::uint64_t WalkRange(WalkKind kind, const ScanState& state, std::uint64_t end,
                        RecordWriter& out) {
  return WalkRangeAs(kind, state, end, out);
}

std::uint64_t WalkRange(WalkKind kind, const ScanState& state, std::uint64_t end,
                        SpanRecordWriter& out) {
  return WalkRangeAs(kind, state, end, out);
}

std::uint64_t WalkRange(const ScanState& state, std::uint64_t end, RecordWriter& out) {
  return WalkRangeAs(BestWalk(), state, end, out);
}

std::uint64_t WalkRange(const ScanState& state, std::uint64_t end, SpanRecordWriter& out) {
  return WalkRangeAs(BestWalk(), state, end, out);
}

}  // namespace zenkar
