// The one function that writes a record's prefix on its own (the printers inline theirs), and
// the constants of the prefix's digits.
#include "scan/record_printer.h"

namespace zenkar {

#ifdef ZENKAR_PRINT_SSE2
namespace printer_detail {
const HexConstants kHexConstants = {
    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
    {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'}};
}  // namespace printer_detail
#endif

void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter) {
  out.Advance(printer_detail::PutPrefix(out.Room(), offset, kind_letter));
}

}  // namespace zenkar
