// The record printers: one line per run, "OFFSET: K TEXT".
#ifndef ZENKAR_SCAN_RECORD_PRINTER_H_
#define ZENKAR_SCAN_RECORD_PRINTER_H_

#include <cstdint>

#include "scan/record_writer.h"
#include "scan/scan_state.h"

namespace zenkar {

// The offset as "%08X" prints it for a 64-bit value (more digits past 4 GiB), a colon, a space,
// the kind letter and a space.
void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter);

// Print the A or U line of the run of `length` bytes at state.pos (input offset origin + pos).
void PrintAnsi(const ScanState& state, std::uint64_t length, RecordWriter& out);
void PrintUnicode(const ScanState& state, std::uint64_t length, RecordWriter& out);

}  // namespace zenkar

#endif  // ZENKAR_SCAN_RECORD_PRINTER_H_
