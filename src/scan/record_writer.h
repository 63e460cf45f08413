// Collects record lines and hands them to an output in large pieces. A piece always ends at the
// end of a record, so an output never receives part of a line.
#ifndef ZENKAR_SCAN_RECORD_WRITER_H_
#define ZENKAR_SCAN_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zenkar {

class RecordWriter {
 public:
  RecordWriter() = default;
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  virtual ~RecordWriter() = default;

  void Put(char c) { buffer_[used_++] = c; }
  void Append(const char* text, std::size_t n);
  // Called after each record; passes the buffered records on once enough have gathered.
  void EndRecord() {
    complete_ = used_;
    if (used_ >= kFlushAt) Flush();
  }
  // Forgets a record that was begun but not ended, so that no half line is ever passed on.
  void DiscardUnfinished() { used_ = complete_; }
  // Passes on every buffered record. False once any write has failed; later records are dropped.
  bool Flush();
  bool failed() const { return failed_; }

 protected:
  // Writes all n bytes or returns false.
  virtual bool WriteOut(const char* bytes, std::size_t n) = 0;

 private:
  // Room for the flush threshold plus the longest record (offset, kind, 2050 characters).
  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr std::size_t kCapacity = kFlushAt + 4096;
  char buffer_[kCapacity];
  std::size_t used_ = 0;
  std::size_t complete_ = 0;  // bytes of used_ that belong to ended records
  bool failed_ = false;
};

// Keeps everything written, for tests and tools that compare outputs.
class StringRecordWriter : public RecordWriter {
 public:
  const std::string& text() {
    Flush();
    return text_;
  }

 protected:
  bool WriteOut(const char* bytes, std::size_t n) override {
    text_.append(bytes, n);
    return true;
  }

 private:
  std::string text_;
};

}  // namespace zenkar

#endif  // ZENKAR_SCAN_RECORD_WRITER_H_
