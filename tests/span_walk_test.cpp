// The scans and the printers on literal byte buffers: whole dumps compared with whole outputs.
#include "dump/span_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reference_scan.h"
#include "scan/range_walk.h"
#include "scan/record_printer.h"
#include "test_bytes.h"
#include "tool_dump.h"

namespace zenkar {
namespace {

using testing::Hex;
using testing::Repeat;

std::string Dump(const std::string& bytes, Charset charset) {
  return testing::ToolDump(bytes, charset);
}

struct DumpCase {
  const char* name;
  std::string input;
  // Expected output under None, Win1251 and Dos866.
  std::string none;
  std::string win1251;
  std::string dos866;
};

const std::string kHello = Hex("48 00 65 00 6C 00 6C 00 6F 00");
const std::string kHel = Hex("48 00 65 00 6C 00");

std::vector<DumpCase> Cases() {
  const std::string a1024 = Repeat("a", 1024);
  const std::string u1025 = Repeat("A", 1025);
  return {
      // 8-bit runs.
      {"TwoBytesAreNoRun", "ab\x01", "", "", ""},
      {"ThreeBytesAreARun", "abc\x01", "00000000: A abc\n", "00000000: A abc\n",
       "00000000: A abc\n"},
      {"RunReachesLastByte", std::string("\0xyzw", 5), "00000001: A xyzw\n", "00000001: A xyzw\n",
       "00000001: A xyzw\n"},
      {"Exactly1024Bytes", a1024, "00000000: A " + a1024 + "\n", "00000000: A " + a1024 + "\n",
       "00000000: A " + a1024 + "\n"},
      {"1030BytesMakeTwoLines", Repeat("a", 1030),
       "00000000: A " + a1024 + "\n00000400: A aaaaaa\n",
       "00000000: A " + a1024 + "\n00000400: A aaaaaa\n",
       "00000000: A " + a1024 + "\n00000400: A aaaaaa\n"},
      {"LoneByteAfter1024IsDropped", Repeat("a", 1025), "00000000: A " + a1024 + "\n",
       "00000000: A " + a1024 + "\n", "00000000: A " + a1024 + "\n"},
      {"HighByteEndsPlainRun",
       "abc\x80"
       "def",
       "00000000: A abc\n00000004: A def\n", "00000000: A abc\n00000004: A def\n",
       "00000000: A abc\x80"
       "def\n"},
      {"TabEndsRun", "abc\tdef", "00000000: A abc\n00000004: A def\n",
       "00000000: A abc\n00000004: A def\n", "00000000: A abc\n00000004: A def\n"},
      {"LowControlBytesUnderWin1251", Hex("41 10 42"), "", "00000000: A A.B\n", ""},
      {"Win1251LettersRaw", Hex("C0 C1 C2"), "", "00000000: A \xC0\xC1\xC2\n", ""},
      {"Dos866StartTest", Hex("8F E0 A8 A2 A5 E2"), "", "", "00000001: A \xE0\xA8\xA2\xA5\xE2\n"},
      {"Win1251Signs", Hex("96 97 99 A7 A9 AB AD B9 BB"), "",
       "00000000: A \x96\x97\x99\xA7\xA9\xAB\xAD\xB9\xBB\n",
       // 0xB9 and 0xBB are no DOS 866 letters: the run ends before them.
       "00000000: A \x96\x97\x99\xA7\xA9\xAB\xAD\n"},

      // UTF-16 runs.
      {"HelloAt1F0", std::string(0x1F0, '\0') + kHello + Hex("00 00"), "000001F0: U Hello\n",
       "000001F0: U Hello\n", "000001F0: U Hello\n"},
      {"TwoUnitsAreNoRun", Hex("48 00 69 00 00 00"), "", "", ""},
      {"UnitsAtEndOfData", Hex("00 41 00 42 00 43 00"), "00000001: U ABC\n", "00000001: U ABC\n",
       "00000001: U ABC\n"},
      {"OddTrailingByteJoinsRun", Hex("41 00 42 00 43"), "00000000: U ABC\n", "00000000: U ABC\n",
       "00000000: U ABC\n"},
      {"1024UnitsThenEnd", Repeat(Hex("41 00"), 1024) + Hex("00 00"),
       "00000000: U " + Repeat("A", 1024) + "\n", "00000000: U " + Repeat("A", 1024) + "\n",
       "00000000: U " + Repeat("A", 1024) + "\n"},
      {"1025UnitsInOneLine", Repeat(Hex("41 00"), 1025) + Hex("00 00"),
       "00000000: U " + u1025 + "\n", "00000000: U " + u1025 + "\n", "00000000: U " + u1025 + "\n"},
      {"1100UnitsInTwoLines", Repeat(Hex("41 00"), 1100) + Hex("00 00"),
       "00000000: U " + u1025 + "\n00000802: U " + Repeat("A", 75) + "\n",
       "00000000: U " + u1025 + "\n00000802: U " + Repeat("A", 75) + "\n",
       "00000000: U " + u1025 + "\n00000802: U " + Repeat("A", 75) + "\n"},
      {"1025thUnitTakenOnLowByteAlone", Repeat(Hex("41 00"), 1024) + Hex("42 43 01 01"),
       "00000000: U " + Repeat("A", 1024) + "B\n", "00000000: U " + Repeat("A", 1024) + "B\n",
       "00000000: U " + Repeat("A", 1024) + "B\n"},
      {"CapitalDeEndsRunUnderWin1251", kHello + Hex("14 04"), "00000000: U Hello\n",
       "00000000: U Hello\xC4\n", "00000000: U Hello\n"},
      {"RunEndsOnNextTwoBytes", kHello + Hex("41 42 01 01"), "00000000: U HelloA\n",
       "00000000: U HelloA\n", "00000000: U HelloA\n"},
      {"CyrillicAloneIsNoRun", Hex("1F 04 40 04 38 04"), "", "", ""},
      {"AnsiTakesLowByteOfFirstUnit", Hex("61 62 63 64 65 66 78 00 79 00 7A 00 77 00"),
       "00000000: A abcdefx\n00000008: U yzw\n", "00000000: A abcdefx\n00000008: U yzw\n",
       "00000000: A abcdefx\n00000008: U yzw\n"},
      {"OnlyOneCyrillicUnitJoins", kHello + Hex("10 04 11 04"), "00000000: U Hello\n",
       "00000000: U Hello\xC0\n", "00000000: U Hello\n"},
      {"Yo", kHel + Hex("51 04"), "00000000: U Hel\xB8\n", "00000000: U Hel\xB8\n",
       "00000000: U Hel\xB8\n"},
      {"LetterQ", kHel + Hex("51 00 00 00"), "00000000: U HelQ\n", "00000000: U HelQ\n",
       "00000000: U HelQ\n"},
      {"TildeIsNotConverted", kHel + Hex("7E 04"), "00000000: U Hel~\n", "00000000: U Hel~\n",
       "00000000: U Hel~\n"},
      {"ConversionEdge2F", kHel + Hex("2F 04"), "00000000: U Hel\xDF\n", "00000000: U Hel\xDF\n",
       "00000000: U Hel\xDF\n"},
      {"ConversionEdge30", kHel + Hex("30 04"), "00000000: U Hel\xE0\n", "00000000: U Hel\xE0\n",
       "00000000: U Hel\xE0\n"},
      {"ConversionEdge4F", kHel + Hex("4F 04"), "00000000: U Hel\xFF\n", "00000000: U Hel\xFF\n",
       "00000000: U Hel\xFF\n"},
      {"Hell", Hex("48 00 65 00 6C 00 6C 00"), "00000000: U Hell\n", "00000000: U Hell\n",
       "00000000: U Hell\n"},
      {"LowControlUnitsUnderWin1251", Hex("10 00 11 00 12 00"), "", "00000000: U ...\n", ""},
      {"RunAtOddOffset", Hex("01 41 00 42 00 43 00 00"), "00000001: U ABC\n", "00000001: U ABC\n",
       "00000001: U ABC\n"},
  };
}

TEST(DumpTest, WholeOutputsInEveryCharset) {
  for (const DumpCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(c.input, Charset::None), c.none) << "None";
    EXPECT_EQ(Dump(c.input, Charset::Win1251), c.win1251) << "Win1251";
    EXPECT_EQ(Dump(c.input, Charset::Dos866), c.dos866) << "Dos866";
    // The plain reference agrees on every case, so the table checks both.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(reference::Dump(bytes, c.input.size(), Charset::None), c.none);
    EXPECT_EQ(reference::Dump(bytes, c.input.size(), Charset::Win1251), c.win1251);
    EXPECT_EQ(reference::Dump(bytes, c.input.size(), Charset::Dos866), c.dos866);
  }
}

// Most cases are shorter than the block the fast walks test at once, so they would meet only the
// walks' byte-by-byte end. With bytes around them, every walk meets them in its blocks too.
TEST(DumpTest, EveryWalkAgreesWithTheReferenceOnTheCasesInLongerData) {
  const std::string noise = Hex("01 00 7F 80 98 BC 00 0F 00 00 C0 00 01");
  for (const DumpCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const std::string& before : {std::string(), std::string(61, '\0'), Repeat(noise, 11)}) {
      for (const std::string& after : {std::string(), std::string(70, '\0'), Repeat(noise, 7)}) {
        const std::string bytes = before + c.input + after;
        for (WalkKind kind : kWalkKinds) {
          if (!CanWalk(kind)) continue;
          for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            EXPECT_EQ(testing::Walked(kind, data, bytes.size(), charset),
                      reference::Dump(data, bytes.size(), charset))
                << before.size() << " bytes before, " << after.size() << " after, walk "
                << WalkKindName(kind) << ", charset " << static_cast<int>(charset);
          }
        }
      }
    }
  }
}

// The fast walks decide a candidate from its block's masks: the UTF-16 try from the mask of
// zeros, an 8-bit run's end from the mask of bytes surely in the class, until the run reaches the
// block's end. A run of every length up to past two blocks, at every offset in a block, of bytes
// that the masks settle and of bytes that only the class table does (signs, DOS 866 letters from
// 0xB0), as 8-bit and as UTF-16 text, with data after it and at the data's end, against the
// reference. The bytes before it are 0x01 or zeros, and the data after it may be zeros of a few
// blocks and a last run a block before the end: zeros are passed over a block at a time, a
// stretch of them in a loop of its own, which must stop at the block that holds the run.
TEST(DumpTest, EveryWalkAgreesWithTheReferenceOnRunsAtEveryPlaceInABlock) {
  const std::string letters = "aZ ~" + Hex("96 B5 C0 FF 10 E0 AB 41 7F");
  for (const bool utf16 : {false, true}) {
    for (std::size_t length = 1; length <= 140; length += length < 70 ? 1 : 23) {
      std::string run;
      for (std::size_t k = 0; k < length; ++k) {
        // Mostly plain letters, so that runs are long; every fifth byte from the whole list.
        run += k % 5 == 4 ? letters[k / 5 % letters.size()] : static_cast<char>('a' + k % 26);
        if (utf16) run += '\0';
      }
      for (std::size_t offset = 0; offset < 68; ++offset) {
        const std::string lead = Repeat(Hex(offset % 2 == 0 ? "01" : "00"), offset);
        for (const std::string& after :
             {std::string(), Repeat(Hex("01 02"), 40),
              Repeat(Hex("00"), 300 + offset) + "end" + Repeat(Hex("01"), 130)}) {
          const std::string bytes = lead + run + after;
          const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
          for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
            const std::string expected = reference::Dump(data, bytes.size(), charset);
            for (WalkKind kind : kWalkKinds) {
              if (!CanWalk(kind)) continue;
              ASSERT_EQ(testing::Walked(kind, data, bytes.size(), charset), expected)
                  << (utf16 ? "UTF-16" : "8-bit") << " run of " << length << " at " << offset
                  << ", " << after.size() << " bytes after, walk " << WalkKindName(kind)
                  << ", charset " << static_cast<int>(charset);
            }
          }
        }
      }
    }
  }
}

TEST(ScanTest, LengthsAtTheLimits) {
  struct LengthCase {
    std::string input;
    std::uint64_t ansi;
    std::uint64_t unicode;
  } cases[] = {
      {"ab", 0, 0},
      {"abc", 3, 0},
      {Repeat("a", 2000), 1024, 0},
      {Hex("41 00 42 00"), 0, 0},
      {Hex("41 00 42 00 43"), 0, 6},  // the last unit reaches one byte past the data
      {Repeat(Hex("41 00"), 1100), 0, 2050},
      {Repeat(Hex("41 00"), 1024) + "BC", 0, 2050},
      {Repeat(Hex("41 00"), 1023) + "BCD", 0, 2048},
  };
  for (const LengthCase& c : cases) {
    ScanState state;
    state.data = reinterpret_cast<const std::uint8_t*>(c.input.data());
    state.size = c.input.size();
    EXPECT_EQ(ScanAnsi(state), c.ansi) << c.input.size();
    EXPECT_EQ(ScanUnicode(state), c.unicode) << c.input.size();
  }
}

TEST(ScanTest, CyrillicConversionTable) {
  const std::pair<int, int> cases[] = {{0x10, 0xC0}, {0x2F, 0xDF}, {0x30, 0xE0}, {0x4F, 0xFF},
                                       {0x01, 0xA8}, {0x51, 0xB8}, {0x0F, 0x0F}, {0x50, 0x50},
                                       {0x52, 0x52}, {0x7E, 0x7E}};
  for (auto [low, expected] : cases) {
    EXPECT_EQ(CyrillicToWin1251(static_cast<std::uint8_t>(low)), expected) << low;
  }
}

TEST(RecordPrinterTest, OffsetsPastFourGiBGetMoreDigits) {
  StringRecordWriter out;
  WriteRecordPrefix(out, 0, 'A');
  WriteRecordPrefix(out, 0xFFFFFFFF, 'U');
  WriteRecordPrefix(out, 0x100000010, 'A');
  EXPECT_EQ(out.text(), "00000000: A FFFFFFFF: U 100000010: A ");
}

// Every digit in every place, and every count of digits from 8 to 16, as "%08llX" prints them.
TEST(RecordPrinterTest, OffsetsInEveryDigitAndWidth) {
  std::vector<std::uint64_t> offsets = {0x01234567,        0x89ABCDEF, 0xFEDCBA98,
                                        0x76543210,        0xA0B0C0D9, 0xFFFFFFFFFFFFFFFF,
                                        0x0123456789ABCDEF};
  for (int digits = 9; digits <= 16; ++digits) {
    offsets.push_back(std::uint64_t{1} << (4 * (digits - 1)));
    offsets.push_back((std::uint64_t{1} << (4 * (digits - 1))) + 0xF00000000A);
  }
  for (const std::uint64_t offset : offsets) {
    StringRecordWriter out;
    WriteRecordPrefix(out, offset, 'U');
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08llX: U ", static_cast<unsigned long long>(offset));
    EXPECT_EQ(out.text(), expected);
  }
}

TEST(RecordPrinterTest, ClassesHoldTheirOwnValues) {
  for (const CharClass* cls : {&ClassAscii, &ClassDos866, &ClassUnicode, &ClassWin1251}) {
    EXPECT_EQ((*cls)[0], 0);
    for (int b = 1; b < 256; ++b) EXPECT_TRUE((*cls)[b] == 0 || (*cls)[b] == b) << b;
  }
  // The fast walks look up the start test and the 8-bit class as one outside DOS 866, and the
  // low-byte and 8-bit classes as one in Windows-1251.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_TRUE(ClassAscii[b] == 0 || PassesStartTest(byte)) << b;
    EXPECT_TRUE(ClassWin1251[b] == 0 || PassesStartTest(byte)) << b;
    EXPECT_EQ(UnicodeLowClassFor(Charset::Win1251)[b], AnsiClassFor(Charset::Win1251)[b]) << b;
  }
  // The printers copy 8-bit runs as they are where RunsMayHoldControls says so.
  for (Charset charset : {Charset::None, Charset::Win1251, Charset::Dos866}) {
    bool controls = false;
    for (int b = 0; b < 256; ++b) {
      const bool control = b < 0x20 || b == 0x7F;
      controls |= control && (AnsiClassFor(charset)[b] != 0 || UnicodeLowClassFor(charset)[b] != 0);
    }
    EXPECT_EQ(controls, RunsMayHoldControls(charset)) << static_cast<int>(charset);
  }
  EXPECT_NE(ClassWin1251[0x10], 0);
  EXPECT_EQ(ClassUnicode[0x10], 0);
  EXPECT_NE(ClassDos866[0xAF], 0);
  EXPECT_EQ(ClassDos866[0xB0], 0);
  EXPECT_EQ(ClassWin1251[0x98], 0);
  EXPECT_EQ(ClassAscii[0x7F], 0);
}

}  // namespace
}  // namespace zenkar
