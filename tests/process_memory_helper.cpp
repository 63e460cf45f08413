// A process whose memory the tests list: it holds an 8-bit marker on its heap and a UTF-16 marker
// in a large anonymous mapping (placed above 4 GiB where the system allows), prints their
// addresses, and waits until its standard input ends.
//
//   process_memory_helper [--text MIB] [--fill MIB] [--reserve GIB]
//
// --text MIB also holds MIB mebibytes of text (lines of 200 letters, each ended by a 0 byte);
// --fill MIB holds MIB mebibytes of text and binary mixed, every page touched;
// --reserve GIB maps GIB gibibytes, readable and writable, and writes only the UTF-16 marker
// into it, halfway (the marker's address printed is then that one).
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kAnsiMarker[] = "ZenkarHeapMarker-8bit";
constexpr char kWideMarker[] = "ZenkarWideMarker";
constexpr std::size_t kWideOffset = 12345;  // odd, well inside the mapping
constexpr std::size_t kWideMapping = std::size_t{2} << 20;

void* Map(std::size_t bytes, void* hint) {
  void* p = mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  return p;
}

std::size_t MiB(const char* arg) { return static_cast<std::size_t>(std::atol(arg)) << 20; }

}  // namespace

int main(int argc, char** argv) {
#ifdef PR_SET_PTRACER
  // Where Yama allows only a process's ancestors to read its memory, allow the tool, a sibling.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
  std::size_t text = 0, fill = 0, reserve = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--text") == 0) text = MiB(argv[i + 1]);
    if (std::strcmp(argv[i], "--fill") == 0) fill = MiB(argv[i + 1]);
    if (std::strcmp(argv[i], "--reserve") == 0) reserve = MiB(argv[i + 1]) << 10;
  }

  // A 0 byte before and after each marker, so that its run starts and ends with it.
  char* heap = static_cast<char*>(std::calloc(64, 1));
  std::memcpy(heap + 1, kAnsiMarker, sizeof kAnsiMarker);

  // Far above 4 GiB, where the system leaves room (a hint only: elsewhere if not).
#if UINTPTR_MAX > 0xFFFFFFFFu
  void* hint = reinterpret_cast<void*>(std::uintptr_t{0x5A0000000000});
#else
  void* hint = nullptr;
#endif
  auto* wide = static_cast<std::uint8_t*>(Map(kWideMapping, hint));
  if (reserve > 0) {
    void* p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("mmap");
      return 2;
    }
    wide = static_cast<std::uint8_t*>(p) + reserve / 2 - kWideOffset;
  }
  for (std::size_t i = 0; kWideMarker[i] != '\0'; ++i) {
    wide[kWideOffset + 2 * i] = static_cast<std::uint8_t>(kWideMarker[i]);
  }

  if (text > 0) {
    auto* t = static_cast<char*>(Map(text, nullptr));
    for (std::size_t i = 0; i < text; ++i) t[i] = i % 201 == 200 ? '\0' : "abcdefghij"[i % 10];
  }
  if (fill > 0) {
    auto* f = static_cast<std::uint8_t*>(Map(fill, nullptr));
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < fill; ++i) {
      x = x * 1103515245 + 12345;
      // Stretches of letters, of UTF-16 and of noise, some hundreds of bytes each.
      const std::uint32_t kind = (i >> 9) % 3;
      f[i] = kind == 0   ? static_cast<std::uint8_t>('a' + (x >> 16) % 26)
             : kind == 1 ? (i % 2 == 0 ? static_cast<std::uint8_t>('A' + (x >> 16) % 26) : 0)
                         : static_cast<std::uint8_t>(x >> 16);
    }
  }

  std::printf(
      "heap %llx\nwide %llx\n",
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(heap + 1)),
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wide + kWideOffset)));
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
