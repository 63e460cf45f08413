// reference_dump [-r|-d] FILE: prints what the plain reference scanner finds in FILE, to compare
// with vo.ded's output on real files. Reads the whole file into memory; for checking, not for use.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "reference_scan.h"

int main(int argc, char** argv) {
  zenkar::Charset charset = zenkar::Charset::None;
  int arg = 1;
  if (argc == 3 && std::strcmp(argv[1], "-r") == 0) charset = zenkar::Charset::Win1251, arg = 2;
  if (argc == 3 && std::strcmp(argv[1], "-d") == 0) charset = zenkar::Charset::Dos866, arg = 2;
  if (arg >= argc) {
    std::fprintf(stderr, "usage: reference_dump [-r|-d] FILE\n");
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  if (!in) {
    std::perror(argv[arg]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string out = zenkar::reference::Dump(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), charset);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
