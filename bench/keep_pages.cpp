// A preload library for the benchmark: madvise(MADV_DONTNEED) becomes a no-op, so vo.ded keeps
// every page it walked mapped, as it would without releasing finished stretches. Timing vo.ded
// with and without it, in the same run, measures what the release costs, with no switch in the
// product. Only the tool's own calls are caught: the C library calls its internal madvise
// directly, not through the symbol this replaces.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>

extern "C" int madvise(void* addr, std::size_t length, int advice) {
  if (advice == MADV_DONTNEED) return 0;
  using Madvise = int (*)(void*, std::size_t, int);
  static const auto next = reinterpret_cast<Madvise>(dlsym(RTLD_NEXT, "madvise"));
  return next != nullptr ? next(addr, length, advice) : -1;
}
