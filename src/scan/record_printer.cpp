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

namespace printer_detail {

std::size_t PutLongPrefix(char* d, std::uint64_t offset, char kind_letter) {
  // At least 8 digits, more once the offset needs them: all 16, and the leading zeros left out.
  const char tail[4] = {':', ' ', kind_letter, ' '};
  char all[16];
  const std::uint64_t high = HexDigits8(static_cast<std::uint32_t>(offset >> 32));
  const std::uint64_t low = HexDigits8(static_cast<std::uint32_t>(offset));
  std::memcpy(all, &high, 8);
  std::memcpy(all + 8, &low, 8);
  int digits = 8;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  std::memcpy(d, all + 16 - digits, static_cast<std::size_t>(digits));
  std::memcpy(d + digits, tail, 4);
  return static_cast<std::size_t>(digits) + 4;
}

}  // namespace printer_detail

void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter) {
  out.Advance(printer_detail::PutPrefix(out.Room(), offset, kind_letter));
}

}  // namespace zenkar
