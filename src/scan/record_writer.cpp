// Buffering of record lines.
#include "scan/record_writer.h"

#include <cstring>

namespace zenkar {

void RecordWriterBase::Append(const char* text, std::size_t n) {
  std::memcpy(room_, text, n);
  room_ += n;
}

bool RecordWriterBase::Flush() {
  if (room_ > begin_ && !failed_ && !WriteOut(begin_, static_cast<std::size_t>(room_ - begin_))) {
    failed_ = true;
  }
  // WriteOut may have moved the buffer on.
  room_ = complete_ = begin_;
  return !failed_;
}

bool RecordWriterBase::Push() {
  if (Flush() && !PushOut()) failed_ = true;
  return !failed_;
}

bool RecordWriterBase::Write(const char* records, std::size_t n) {
  // Small pieces join the buffer; large ones go straight on, without a copy.
  const auto used = static_cast<std::size_t>(room_ - begin_);
  if (n <= kCapacity - used && room_ == complete_) {
    Append(records, n);
    EndRecord();
    return !failed_;
  }
  if (Flush() && n > 0 && !WriteOut(records, n)) failed_ = true;
  return !failed_;
}

}  // namespace zenkar
