// Listing memory as every platform grants it: the seam that lets tests refuse it.
#include "dump/listing_memory.h"

#include "input/allowance.h"

namespace zenkar {
namespace {

Allowance grants;

}  // namespace

void RefuseListingMemoryAfter(int count) { grants.Set(count); }

void* GrantedListingMemory(std::size_t bytes) {
  return grants.Take() ? AllocateListingMemory(bytes) : nullptr;
}

}  // namespace zenkar
