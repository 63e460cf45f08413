// The record printers: one line per run, "OFFSET: K TEXT". A record is written straight into the
// writer's buffer, sixteen characters at a time where the processor allows, and passed on whole.
// They are defined here so that the walks, which print a record at nearly every decision they
// take, have them inlined.
#ifndef ZENKAR_SCAN_RECORD_PRINTER_H_
#define ZENKAR_SCAN_RECORD_PRINTER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/record_writer.h"
#include "scan/scan_state.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZENKAR_PRINT_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define ZENKAR_PRINT_NEON 1
#endif

// The printers are inlined into every walk that calls them, where the compiler allows it: a call
// would pass the mode's constants (whether a run may hold a control byte) as values tested at run
// time, and the walks grew past the size at which the compiler inlines them by itself.
#if defined(__GNUC__) || defined(__clang__)
#define ZENKAR_PRINTER_INLINE inline __attribute__((always_inline))
#else
#define ZENKAR_PRINTER_INLINE inline
#endif

namespace zenkar {

// The offset as "%08X" prints it for a 64-bit value (more digits past 4 GiB), a colon, a space,
// the kind letter and a space.
void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter);

namespace printer_detail {

// Control bytes would disturb a terminal or a log; they show as '.'. Bytes from 0x80 up are
// written raw and display in whatever code page the reader uses.
inline char Visible(std::uint8_t b) { return (b < 0x20 || b == 0x7F) ? '.' : static_cast<char>(b); }

#ifdef ZENKAR_PRINT_SSE2
inline __m128i VisibleBlock(__m128i v) {
  // b < 0x20 as an unsigned comparison: flip the sign bits and compare signed.
  const __m128i low = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(-128)),
                                     _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80)));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
  const __m128i dot = _mm_or_si128(low, del);
  return _mm_or_si128(_mm_andnot_si128(dot, v), _mm_and_si128(dot, _mm_set1_epi8('.')));
}
#endif

#ifdef ZENKAR_PRINT_NEON
inline uint8x16_t VisibleBlock(uint8x16_t v) {
  const uint8x16_t dot = vorrq_u8(vcltq_u8(v, vdupq_n_u8(0x20)), vceqq_u8(v, vdupq_n_u8(0x7F)));
  return vbslq_u8(dot, vdupq_n_u8('.'), v);
}
#endif

// The SIMD copies below work in blocks of 16 characters. A record may take whole blocks, and so
// write past its text (up to 15 bytes, or up to 16 + kWideCopy - 1 for a short run), when the
// source holds the bytes that the blocks read: the writer has room for a whole longest record
// from where a record begins (kMaxRecord), and the bytes written past the text are overwritten
// by the newline and by the records after it, or never passed on. So a short run costs a block
// or a few and no loop over its bytes, whose exit would be a branch that a run of any other
// length mispredicts.
#if defined(ZENKAR_PRINT_SSE2) || defined(ZENKAR_PRINT_NEON)
constexpr std::uint64_t kCopyBlock = 16;
#else
constexpr std::uint64_t kCopyBlock = 1;
#endif

inline std::uint64_t WholeBlocks(std::uint64_t n) { return (n + kCopyBlock - 1) / kCopyBlock; }

// The first blocks of a run's copy, taken whatever the run's length where the source holds them:
// one block, then, for a run longer than that, kWideCopy bytes more at once. So the copy of a run
// of up to 16 + kWideCopy characters (a binary's strings, a line of text) has no loop.
constexpr std::uint64_t kWideCopy = 64;
static_assert(RecordWriter::kMaxRecord >= 20 + 16 + kWideCopy, "the writer has room for them");

#if defined(ZENKAR_PRINT_SSE2) || defined(ZENKAR_PRINT_NEON)
// dst[0, 16) = the visible form of src[0, 16).
inline void CopyBlock(char* dst, const std::uint8_t* src, bool controls) {
#ifdef ZENKAR_PRINT_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), controls ? VisibleBlock(v) : v);
#else
  const uint8x16_t v = vld1q_u8(src);
  vst1q_u8(reinterpret_cast<std::uint8_t*>(dst), controls ? VisibleBlock(v) : v);
#endif
}
#endif

// dst[i] = Visible(src[i]) for n bytes. Where src holds `readable` bytes, as many as whole blocks
// take (WholeBlocks(n) of them, and 16 + kWideCopy at least), in whole blocks, writing past
// dst[n - 1] as above. Without `controls` the bytes are known to be visible already and are
// copied as they are.
inline void CopyVisible(char* dst, const std::uint8_t* src, std::uint64_t n,
                        std::uint64_t readable, bool controls) {
  std::uint64_t i = 0;
#if defined(ZENKAR_PRINT_SSE2) || defined(ZENKAR_PRINT_NEON)
  const std::uint64_t blocks = WholeBlocks(n) * kCopyBlock;
  if (readable >= blocks && readable >= 16 + kWideCopy) {
    CopyBlock(dst, src, controls);
    if (n > 16) {
      for (std::uint64_t k = 16; k < 16 + kWideCopy; k += 16) CopyBlock(dst + k, src + k, controls);
      for (i = 16 + kWideCopy; i < n; i += 16) CopyBlock(dst + i, src + i, controls);
    }
    return;
  }
  for (; i + 16 <= (readable >= blocks ? blocks : n); i += 16) CopyBlock(dst + i, src + i, controls);
#else
  static_cast<void>(readable);
#endif
  for (; i < n; ++i) dst[i] = controls ? Visible(src[i]) : static_cast<char>(src[i]);
}

// dst[k] = Visible(low byte of unit k) for the n units at src, all with a zero high byte or
// taken as such (every unit of a run but its last has one); with `readable` (src holds the 2
// bytes of each unit of WholeBlocks(n) blocks), for whole blocks, writing past dst[n - 1].
// Without `controls`, as CopyVisible.
inline void CopyVisibleLowBytes(char* dst, const std::uint8_t* src, std::uint64_t n, bool readable,
                                bool controls) {
  std::uint64_t k = 0;
  [[maybe_unused]] const std::uint64_t blocks_end = readable ? WholeBlocks(n) * kCopyBlock : n;
#ifdef ZENKAR_PRINT_SSE2
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (; k + 16 <= blocks_end; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 16));
    const __m128i packed =
        _mm_packus_epi16(_mm_and_si128(a, low_bytes), _mm_and_si128(b, low_bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), controls ? VisibleBlock(packed) : packed);
  }
#elif defined(ZENKAR_PRINT_NEON)
  // The de-interleaving load puts the 16 low bytes in one register and the high bytes, unused, in
  // the other.
  for (; k + 16 <= blocks_end; k += 16) {
    const uint8x16x2_t units = vld2q_u8(src + 2 * k);
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst + k),
             controls ? VisibleBlock(units.val[0]) : units.val[0]);
  }
#endif
  for (; k < n; ++k) dst[k] = controls ? Visible(src[2 * k]) : static_cast<char>(src[2 * k]);
}

// The 8 hexadecimal digits of x, most significant first, as the 8 bytes of a word in memory
// order, without a loop or a branch. With SSE2 each half of each byte goes to a byte of its own
// (the halves interleaved, high first) and becomes its digit in all bytes at once: '0' + d, and
// 7 more from 10 up. Without it the same in a 64-bit word, where d + 6 carries into the byte's
// high half from 10 up.
#ifdef ZENKAR_PRINT_SSE2
// The constants of HexDigits8, in memory where an instruction reads them as it goes: known to
// the compiler, each would be built in a register anew for every record.
struct alignas(16) HexConstants {
  std::uint8_t nibble[16];      // 0x0F
  std::uint8_t nine[16];        // 9
  std::uint8_t seven[16];       // 'A' - '0' - 10
  std::uint8_t zero_digit[16];  // '0'
};
extern const HexConstants kHexConstants;
inline __m128i HexConstant(const std::uint8_t (&c)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(c));
}
#endif

inline std::uint64_t HexDigits8(std::uint32_t x) {
#ifdef ZENKAR_PRINT_SSE2
  const std::uint32_t msb_first = (x >> 24) | (x >> 8 & 0xFF00) | (x << 8 & 0xFF0000) | x << 24;
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(msb_first));
  const __m128i nibble = HexConstant(kHexConstants.nibble);
  const __m128i d =
      _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), nibble), _mm_and_si128(v, nibble));
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(d, HexConstant(kHexConstants.nine)),
                                        HexConstant(kHexConstants.seven));
  const __m128i digits =
      _mm_add_epi8(_mm_add_epi8(d, HexConstant(kHexConstants.zero_digit)), letters);
  std::uint64_t word;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), digits);
  return word;
#else
  std::uint64_t v = x;
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Full;  // nibble k in byte k
  const std::uint64_t letters = ((v + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  v += 0x3030303030303030ull + 7 * letters;
  // Byte 0 in memory must hold the most significant digit, whatever the machine's byte order:
  // the digits are stored one byte at a time, so the word's bytes are in that order on a
  // big-endian machine as on a little-endian one.
  std::uint8_t out[8];
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
  std::uint64_t word;
  std::memcpy(&word, out, 8);
  return word;
#endif
}

// The prefix of an offset of 4 GiB or more (9 to 16 digits), at d; returns its length. Out of
// line: the walks meet it only in files that large, and inline its code would crowd the
// registers of their loop.
std::size_t PutLongPrefix(char* d, std::uint64_t offset, char kind_letter);

// The prefix of an offset under 4 GiB at d, given its 8 digits as HexDigits8 makes them (by
// whatever instructions the caller has); returns its length.
inline std::size_t PutShortPrefix(char* d, std::uint64_t digits, char kind_letter) {
  const char tail[4] = {':', ' ', kind_letter, ' '};
  std::memcpy(d, &digits, 8);
  std::memcpy(d + 8, tail, 4);
  return 12;
}

// Writes the prefix of a record at `offset` ("XXXXXXXX: A ") at d and returns its length.
inline std::size_t PutPrefix(char* d, std::uint64_t offset, char kind_letter) {
  if ((offset >> 32) != 0) return PutLongPrefix(d, offset, kind_letter);
  // Every offset of a file under 4 GiB: 8 digits.
  return PutShortPrefix(d, HexDigits8(static_cast<std::uint32_t>(offset)), kind_letter);
}

}  // namespace printer_detail

// Whether a run in this charset mode may hold a control byte, which prints as '.': of the 8-bit
// and low-byte classes only the Windows-1251 class has any (0x10..0x1F, for the low bytes of the
// UTF-16 capitals). A caller that knows the mode when it is compiled gives it to the printers,
// whose copy is then a plain one in the other modes.
constexpr bool RunsMayHoldControls(Charset charset) { return charset == Charset::Win1251; }

namespace printer_detail {

// A line begun at a writer's room: its run's input offset, and where its text goes.
struct LineStart {
  std::uint64_t offset;
  char* text;
};

// Writes the prefix of the record of the run at state.pos at `room`.
inline LineStart StartLine(const ScanState& state, char* room, char kind_letter) {
  const std::uint64_t offset = state.origin + state.pos;
  return {offset, room + PutPrefix(room, offset, kind_letter)};
}

}  // namespace printer_detail

// Print the A or U line of the run of `length` bytes at state.pos (input offset origin + pos).
// `Out` is RecordWriter or a writer derived from it; a SpanRecordWriter keeps the run's span.
template <class Out>
ZENKAR_PRINTER_INLINE void PrintAnsi(const ScanState& state, std::uint64_t length, Out& out,
                                     bool controls = true) {
  const printer_detail::LineStart line = printer_detail::StartLine(state, out.Room(), 'A');
  char* d = line.text;
  printer_detail::CopyVisible(d, state.data + state.pos, length, state.size - state.pos, controls);
  d[length] = '\n';
  out.EndRecordAt(d + length + 1, line.offset, line.offset + length);
}

template <class Out>
ZENKAR_PRINTER_INLINE void PrintUnicode(const ScanState& state, std::uint64_t length, Out& out,
                                        bool controls = true) {
  const printer_detail::LineStart line = printer_detail::StartLine(state, out.Room(), 'U');
  char* d = line.text;
  const std::uint64_t units = length / 2;
  const std::uint8_t* p = state.data + state.pos;
  // Only the last unit of a run can have a high byte other than 0, so only it can be a
  // Cyrillic letter to convert.
  const bool readable = state.size - state.pos >=
                        2 * printer_detail::WholeBlocks(units - 1) * printer_detail::kCopyBlock;
  printer_detail::CopyVisibleLowBytes(d, p, units - 1, readable, controls);
  const std::uint64_t last = state.pos + length - 2;
  std::uint8_t low = state.data[last];
  // A run may end on a unit whose low byte is the last byte of the data; its missing high byte
  // counts as 0 and is never read.
  const std::uint8_t high = last + 1 < state.size ? state.data[last + 1] : 0;
  if (high == 0x04) low = CyrillicToWin1251(low);
  d[units - 1] = printer_detail::Visible(low);
  d[units] = '\n';
  out.EndRecordAt(d + units + 1, line.offset, line.offset + length);
}

}  // namespace zenkar

#endif  // ZENKAR_SCAN_RECORD_PRINTER_H_
