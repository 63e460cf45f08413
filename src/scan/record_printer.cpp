// The one function that writes a record's prefix on its own; the printers inline theirs.
#include "scan/record_printer.h"

namespace zenkar {

void WriteRecordPrefix(RecordWriter& out, std::uint64_t offset, char kind_letter) {
  out.Advance(printer_detail::PutPrefix(out.Room(), offset, kind_letter));
}

}  // namespace zenkar
