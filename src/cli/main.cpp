// vo.ded: lists the readable text inside any file.
#if defined(__GLIBC__) || __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "cli/vo_ded.h"

int main(int argc, char** argv) {
#ifdef M_ARENA_MAX
  // One heap for every thread: glibc would reserve 64 MiB of address space for each thread that
  // allocates, which under an address-space limit is room the walk needs, for threads that
  // allocate almost nothing (the listings' memory is asked for up front, on this thread).
  mallopt(M_ARENA_MAX, 1);
#endif
  return zenkar::VoDedMain(argc, argv);
}
