// The kinds of input the benchmarks measure, made from a fixed seed so that every run and every
// machine measures the same bytes.
#ifndef ZENKAR_BENCH_BENCH_INPUTS_H_
#define ZENKAR_BENCH_BENCH_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace zenkar::bench {

// Uniform noise: what compressed or encrypted stretches of a file look like.
inline std::string RandomBytes(std::size_t size, std::uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = rng();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(word >> (8 * k));
  }
  return out;
}

// Lines of English-like prose, about 70 characters each: long 8-bit runs cut by newlines.
inline std::u16string EnglishText16(std::size_t units, std::uint64_t seed, bool cyrillic) {
  static const char* const kWords[] = {
      "the",     "of",      "and",    "to",      "in",      "is",       "that",    "for",
      "it",      "as",      "was",    "with",    "be",      "by",       "on",      "not",
      "he",      "this",    "are",    "or",      "his",     "from",     "at",      "which",
      "but",     "have",    "an",     "had",     "they",    "you",      "were",    "their",
      "one",     "all",     "we",     "can",     "her",     "has",      "there",   "been",
      "if",      "more",    "when",   "will",    "would",   "who",      "so",      "no",
      "file",    "memory",  "string", "program", "window",  "library",  "version", "error",
      "system",  "value",   "record", "offset",  "charset", "function", "module",  "resource",
      "between", "through", "during", "without", "another", "because",  "however", "several"};
  static const char16_t* const kCyrillic[] = {u"\u043f\u0440\u0438\u0432\u0435\u0442",
                                              u"\u0444\u0430\u0439\u043b",
                                              u"\u041c\u043e\u0441\u043a\u0432\u0430"};
  std::mt19937_64 rng(seed);
  std::u16string out;
  out.reserve(units + 128);
  std::size_t line = 0;
  bool sentence_start = true;
  while (out.size() < units) {
    std::u16string word;
    if (cyrillic && rng() % 32 == 0) {
      word = kCyrillic[rng() % 3];
    } else {
      for (const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])]; *w; ++w) word += *w;
      if (sentence_start) word[0] = static_cast<char16_t>(word[0] - 'a' + 'A');
    }
    sentence_start = false;
    if (line + word.size() + 1 > 72) {
      out += u'\n';
      line = 0;
    } else if (line > 0) {
      out += u' ';
      ++line;
    }
    out += word;
    line += word.size();
    switch (rng() % 12) {
      case 0:
        out += u',';
        ++line;
        break;
      case 1:
        out += u'.';
        ++line;
        sentence_start = true;
        break;
      default:
        break;
    }
  }
  out.resize(units);
  return out;
}

inline std::string EnglishText(std::size_t size, std::uint64_t seed = 2) {
  const std::u16string text = EnglishText16(size, seed, false);
  return std::string(text.begin(), text.end());
}

// The same prose as UTF-16LE, with a Cyrillic word now and then: long U runs.
inline std::string Utf16Text(std::size_t size, std::uint64_t seed = 3) {
  const std::u16string text = EnglishText16(size / 2, seed, true);
  std::string out;
  out.reserve(size);
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  out.resize(size, '\0');
  return out;
}

// `size` bytes of one 4-byte unit pair over and over.
inline std::string Repeated(const char (&pattern)[5], std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(pattern, 4);
  out.resize(size);
  return out;
}

// 41 00 01 00 repeated: every other byte looks like the start of a UTF-16 run that fails on its
// second unit, the worst case of a byte-by-byte walk.
inline std::string Utf16Trap(std::size_t size) { return Repeated("\x41\x00\x01\x00", size); }

// 41 00 98 00 repeated: 0x98 lies between the Windows-1251 signs, so a candidate test that
// widens the signs to the range 0x96..0xBB takes every 0x41 for the start of a UTF-16 run.
inline std::string WideningTrap(std::size_t size) { return Repeated("\x41\x00\x98\x00", size); }

inline std::string Zeros(std::size_t size) { return std::string(size, '\0'); }

// One byte 0x01, then letters with no break: runs at the 1024-byte limit that start one past
// every round offset, so a chunk's own walk, begun at a round offset, never stands where the
// one-thread walk does and the splice walks every chunk again. The worst case of a split.
inline std::string OutOfStep(std::size_t size) {
  std::string out(size, '\0');
  if (size > 0) out[0] = '\x01';
  for (std::size_t i = 1; i < size; ++i) out[i] = static_cast<char>('a' + (i - 1) % 26);
  return out;
}

// The same as UTF-16LE: 0x01, then a 00 b 00 ...; runs of 1025 units start at odd offsets, the
// chunks at even ones.
inline std::string OutOfStep16(std::size_t size) {
  std::string out(size, '\0');
  if (size > 0) out[0] = '\x01';
  for (std::size_t i = 1; i + 1 < size; i += 2) out[i] = static_cast<char>('a' + (i / 2) % 26);
  return out;
}

}  // namespace zenkar::bench

#endif  // ZENKAR_BENCH_BENCH_INPUTS_H_
