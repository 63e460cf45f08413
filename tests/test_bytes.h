// Small helpers to write byte buffers in tests.
#ifndef ZENKAR_TESTS_TEST_BYTES_H_
#define ZENKAR_TESTS_TEST_BYTES_H_

#include <cstdlib>
#include <string>

namespace zenkar::testing {

// "48 00 65" -> the bytes 0x48 0x00 0x65. Spaces are ignored.
inline std::string Hex(const std::string& text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
      digits.clear();
    }
  }
  return out;
}

inline std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_TEST_BYTES_H_
