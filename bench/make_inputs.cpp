// bench_inputs KIND MIB OUTPUT: writes MIB mebibytes of one benchmark input kind (random, text,
// utf16, trap, zeros, outofstep, outofstep16) to OUTPUT. Zeros are written, not left as a hole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_inputs.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: bench_inputs random|text|utf16|trap|zeros|outofstep|outofstep16 MIB "
                 "OUTPUT\n");
    // Exit 2 marks a malformed command line, as an unknown kind does below; 1 is kept for a
    // failure to open, write or close OUTPUT.
    return 2;
  }
  const std::string kind = argv[1];
  // MIB counts mebibytes, so the shift by 20 turns "16" into 16777216 bytes; text that is no
  // number parses as 0 and yields an empty file.
  const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  bool ok = true;
  if (kind == "zeros") {
    // Zeros go out as 1 MiB pieces rather than one buffer of the full size; since size is a whole
    // number of MiB, the loop writes exactly size bytes, stopping at the first short write.
    const std::string chunk = zenkar::bench::Zeros(1 << 20);
    for (std::size_t done = 0; ok && done < size; done += chunk.size())
      ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  } else {
    std::string bytes;
    if (kind == "random") bytes = zenkar::bench::RandomBytes(size);
    else if (kind == "text") bytes = zenkar::bench::EnglishText(size);
    else if (kind == "utf16") bytes = zenkar::bench::Utf16Text(size);
    else if (kind == "trap") bytes = zenkar::bench::Utf16Trap(size);
    else if (kind == "outofstep") bytes = zenkar::bench::OutOfStep(size);
    else if (kind == "outofstep16") bytes = zenkar::bench::OutOfStep16(size);
    else {
      std::fprintf(stderr, "bench_inputs: unknown kind %s\n", kind.c_str());
      return 2;
    }
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  // Buffered bytes may only reach the file at close, so a failing close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
