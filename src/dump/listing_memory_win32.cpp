// Listing memory on Windows: the ordinary heap. Large pages there need a privilege that a console
// tool does not have.
#include <cstdlib>

#include "dump/listing_memory.h"

namespace zenkar {

void* AllocateListingMemory(std::size_t bytes) { return std::malloc(bytes); }

void FreeListingMemory(void* p, std::size_t) { std::free(p); }

}  // namespace zenkar
