// Buffering of record lines.
#include "scan/record_writer.h"

#include <cstring>

namespace zenkar {

void RecordWriter::Append(const char* text, std::size_t n) {
  std::memcpy(buffer_ + used_, text, n);
  used_ += n;
}

bool RecordWriter::Flush() {
  if (used_ > 0 && !failed_ && !WriteOut(buffer_, used_)) failed_ = true;
  used_ = 0;
  complete_ = 0;
  return !failed_;
}

bool RecordWriter::Push() {
  if (Flush() && !PushOut()) failed_ = true;
  return !failed_;
}

bool RecordWriter::Write(const char* records, std::size_t n) {
  // Small pieces join the buffer; large ones go straight on, without a copy.
  if (n <= kCapacity - used_ && used_ == complete_) {
    Append(records, n);
    EndRecord();
    return !failed_;
  }
  if (Flush() && n > 0 && !WriteOut(records, n)) failed_ = true;
  return !failed_;
}

}  // namespace zenkar
