// Which decisions the bytes read so far settle: for an input that has more to come but makes the
// tool wait for it (a pipe, a terminal, a serial line), so that what is found is listed at once.
#ifndef ZENKAR_SCAN_SETTLED_H_
#define ZENKAR_SCAN_SETTLED_H_

#include <cstdint>

#include "scan/scan_state.h"

namespace zenkar {

// The first position at or after `from` whose decision could still change if more bytes followed
// data[0, size), or `size` when there is none: the decision at every position in [from, result)
// is the one the whole input gives, however it goes on. Reads only the last 2 * kMaxUnicodeRun
// bytes, since every decision further back is settled.
std::uint64_t FirstUnsettled(const std::uint8_t* data, std::uint64_t size, std::uint64_t from,
                             Charset charset);

}  // namespace zenkar

#endif  // ZENKAR_SCAN_SETTLED_H_
