// The plain scanner, written step by step as the tool's rules state them: two passes for a
// UTF-16 run, one byte at a time everywhere. The fast scanner must print exactly what this prints.
#ifndef ZENKAR_TESTS_REFERENCE_SCAN_H_
#define ZENKAR_TESTS_REFERENCE_SCAN_H_

#include <cstdint>
#include <string>

#include "scan/scan_state.h"

namespace zenkar::reference {

// Every record line of the data, as the tool prints them (LF line ends); data[0] is at input
// offset `origin`.
std::string Dump(const std::uint8_t* data, std::uint64_t size, Charset charset,
                 std::uint64_t origin = 0);

// The decision at `pos` alone: the record line of the run that starts there, or "" if none does.
std::string DecisionAt(const std::uint8_t* data, std::uint64_t size, std::uint64_t pos,
                       Charset charset);

}  // namespace zenkar::reference

#endif  // ZENKAR_TESTS_REFERENCE_SCAN_H_
