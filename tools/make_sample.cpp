// Writes a small file that holds ASCII, Cyrillic (Windows-1251 and DOS 866) and UTF-16 text
// among binary bytes, for a first look at what the tool prints.
#include <cstdio>
#include <string>

namespace {

void Ascii(std::string& out, const char* text) { out += text; }

void Utf16(std::string& out, const char16_t* text) {
  for (; *text != 0; ++text) {
    out += static_cast<char>(*text & 0xFF);
    out += static_cast<char>(*text >> 8);
  }
}

void Binary(std::string& out) { out += std::string("\0\x01\x02\x03\x05\0", 6); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  std::string data;
  Binary(data);
  Ascii(data, "Plain ASCII text: Hello, world!");
  Binary(data);
  // "Privet, mir" in Windows-1251, then in DOS 866.
  Ascii(data, "Windows-1251: \xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!");
  Binary(data);
  Ascii(data, "DOS 866: \x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!");
  Binary(data);
  Utf16(data, u"UTF-16 text: Hello, world");
  Binary(data);
  // A UTF-16 run may end on one Cyrillic letter, shown as its Windows-1251 byte.
  Utf16(data, u"Zenkar \u0416");
  Binary(data);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
