// The record printers. A record is written straight into the writer's buffer, sixteen characters
// at a time where the processor allows, and passed on whole.
#include "scan/record_printer.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZENKAR_PRINT_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define ZENKAR_PRINT_NEON 1
#endif

namespace zenkar {
namespace {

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

// dst[i] = Visible(src[i]) for n bytes.
inline void CopyVisible(char* dst, const std::uint8_t* src, std::uint64_t n) {
  std::uint64_t i = 0;
#ifdef ZENKAR_PRINT_SSE2
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), VisibleBlock(v));
  }
#elif defined(ZENKAR_PRINT_NEON)
  for (; i + 16 <= n; i += 16) {
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst + i), VisibleBlock(vld1q_u8(src + i)));
  }
#endif
  for (; i < n; ++i) dst[i] = Visible(src[i]);
}

// dst[k] = Visible(low byte of unit k) for the n units at src, all with a zero high byte or
// taken as such (every unit of a run but its last has one).
inline void CopyVisibleLowBytes(char* dst, const std::uint8_t* src, std::uint64_t n) {
  std::uint64_t k = 0;
#ifdef ZENKAR_PRINT_SSE2
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (; k + 16 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 16));
    const __m128i packed = _mm_packus_epi16(_mm_and_si128(a, low_bytes), _mm_and_si128(b, low_bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), VisibleBlock(packed));
  }
#elif defined(ZENKAR_PRINT_NEON)
  // The de-interleaving load puts the 16 low bytes in one register and the high bytes, unused, in
  // the other.
  for (; k + 16 <= n; k += 16) {
    const uint8x16x2_t units = vld2q_u8(src + 2 * k);
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst + k), VisibleBlock(units.val[0]));
  }
#endif
  for (; k < n; ++k) dst[k] = Visible(src[2 * k]);
}

}  // namespace

void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter) {
  // At least 8 digits, more once the offset needs them.
  int digits = 8;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  char* d = out.Room();
  for (int i = digits - 1; i >= 0; --i) {
    d[i] = "0123456789ABCDEF"[offset & 0xF];
    offset >>= 4;
  }
  d[digits] = ':';
  d[digits + 1] = ' ';
  d[digits + 2] = kind_letter;
  d[digits + 3] = ' ';
  out.Advance(static_cast<std::size_t>(digits) + 4);
}

void PrintAnsi(const ScanState& state, std::uint64_t length, RecordWriter& out) {
  WriteRecordPrefix(out, state.origin + state.pos, 'A');
  char* d = out.Room();
  CopyVisible(d, state.data + state.pos, length);
  d[length] = '\n';
  out.Advance(static_cast<std::size_t>(length) + 1);
  out.EndRecord();
}

void PrintUnicode(const ScanState& state, std::uint64_t length, RecordWriter& out) {
  WriteRecordPrefix(out, state.origin + state.pos, 'U');
  const std::uint64_t units = length / 2;
  const std::uint8_t* p = state.data + state.pos;
  char* d = out.Room();
  // Only the last unit of a run can have a high byte other than 0, so only it can be a
  // Cyrillic letter to convert.
  CopyVisibleLowBytes(d, p, units - 1);
  const std::uint64_t last = state.pos + length - 2;
  std::uint8_t low = state.data[last];
  // A run may end on a unit whose low byte is the last byte of the data; its missing high byte
  // counts as 0 and is never read.
  const std::uint8_t high = last + 1 < state.size ? state.data[last + 1] : 0;
  if (high == 0x04) low = CyrillicToWin1251(low);
  d[units - 1] = Visible(low);
  d[units] = '\n';
  out.Advance(static_cast<std::size_t>(units) + 1);
  out.EndRecord();
}

}  // namespace zenkar
