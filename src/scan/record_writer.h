// Collects record lines and hands them to an output in large pieces. A piece always ends at the
// end of a record, so an output never receives part of a line.
#ifndef ZENKAR_SCAN_RECORD_WRITER_H_
#define ZENKAR_SCAN_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zenkar {

// The writing of records, without a buffer of its own: a subclass says where the records go
// (WriteInPlaceAt) before the first. RecordWriter brings a buffer; a writer whose output keeps the
// records in memory has them written there, in place, and carries no buffer it would not use.
class RecordWriterBase {
 public:
  RecordWriterBase(const RecordWriterBase&) = delete;
  RecordWriterBase& operator=(const RecordWriterBase&) = delete;
  virtual ~RecordWriterBase() = default;

  // The room a record may take from Room() on: a 16-digit offset, ": K ", its text (1,025
  // characters at most) and the newline, and the printers' wide stores past the text; bounded
  // by the bytes of the longest run, 2,050.
  static constexpr std::size_t kMaxRecord = 16 + 4 + 2050 + 1;

  void Put(char c) { *room_++ = c; }
  void Append(const char* text, std::size_t n);
  // Where the next bytes of a record go: there is room for kMaxRecord bytes from here on while
  // a record is being written. Advance counts the bytes written there.
  char* Room() { return room_; }
  void Advance(std::size_t n) { room_ += n; }
  // Called after each record; passes the buffered records on once enough have gathered.
  void EndRecord() {
    complete_ = room_;
    if (room_ >= flush_at_) Flush();
  }
  // Advance to `record_end` (a pointer past the bytes written from Room()), then EndRecord: for
  // a printer that has the end at hand, so that the count is not read back from memory after
  // the record's bytes were stored (a store of bytes may alias it, as far as the compiler knows).
  // Returns Room() for the next record, for the same reason: a printer of many records keeps it
  // in a register, and each record's room waits for no load of the one stored before.
  char* EndRecordAt(char* record_end) {
    room_ = record_end;
    EndRecord();
    return room_;
  }
  // The same, told the input offsets where the record's run starts and ends: the printers give
  // them to every writer, and only a SpanRecordWriter keeps them. The printers are templates on
  // the writer's type, so for any other writer the offsets cost nothing.
  char* EndRecordAt(char* record_end, std::uint64_t /*start*/, std::uint64_t /*end*/) {
    return EndRecordAt(record_end);
  }
  // Forgets a record that was begun but not ended, so that no half line is ever passed on.
  void DiscardUnfinished() { room_ = complete_; }
  // Passes on every buffered record. False once any write has failed; later records are dropped.
  bool Flush();
  // Passes on n bytes of whole records made elsewhere, after the buffered ones; as Flush.
  bool Write(const char* records, std::size_t n);
  // Passes on every buffered record, as Flush, and has the output hand them on at once (to the
  // terminal, the pipe, the file) rather than keep them for a larger write: for an input that
  // makes the tool wait, so that what it found does not wait too.
  bool Push();
  bool failed() const { return failed_; }

 protected:
  RecordWriterBase() = default;

  // Room for the flush threshold plus the longest record.
  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr std::size_t kCapacity = kFlushAt + 4096;
  static_assert(kCapacity - kFlushAt >= kMaxRecord, "a whole record fits past the threshold");

  // Writes all n bytes or returns false. `bytes` are the buffered records, or whole records
  // passed to Write.
  virtual bool WriteOut(const char* bytes, std::size_t n) = 0;
  // Hands on at once what WriteOut took, for Push; false if that failed. Nothing to do for an
  // output that keeps nothing back.
  virtual bool PushOut() { return true; }
  // From now on records are written at `to`, which has room for kCapacity bytes: a RecordWriter's
  // buffer, or the memory of an output that keeps the records, so that they are written once,
  // where they stay (WriteOut then takes them where they are). Only while no record is buffered:
  // before the first, or from WriteOut.
  void WriteInPlaceAt(char* to) {
    begin_ = room_ = complete_ = to;
    flush_at_ = to + kFlushAt;
  }
  // Where the buffered records begin.
  const char* buffered() const { return begin_; }

 private:
  char* begin_ = nullptr;     // the first buffered byte
  char* room_ = nullptr;      // past the last
  char* complete_ = nullptr;  // past the last ended record
  char* flush_at_ = nullptr;  // records are passed on once room_ is here
  bool failed_ = false;
};

// A writer with a buffer of its own, which WriteOut hands on.
class RecordWriter : public RecordWriterBase {
 protected:
  RecordWriter() { WriteInPlaceAt(storage_); }

 private:
  char storage_[kCapacity];
};

// Where a record lies: its run (start and length in the input), and the length of its line.
struct RecordSpan {
  std::uint64_t start;
  std::uint32_t length;  // bytes of the run, at most 2 * kMaxUnicodeRun
  std::uint32_t line;    // bytes of its line, the newline included: at most kMaxRecord
};

// A writer that keeps the spans of its first records, in order, as it ends each, so that a reader
// of its records never parses them back (the splice looks at a chunk's first few records only,
// where its walk meets the walk that comes from before it). It is no RecordWriter to anyone but
// its own kind: a walk handed it as one would end records through the base's EndRecordAt and
// keep no span, and the splice would copy from the wrong place; so the walks that write here are
// instantiated for this type (the printers and walks are templates on the writer), and every
// record they end passes here. A record begun and dropped (DiscardUnfinished) was never ended, and
// so has no span.
class SpanRecordWriter : protected RecordWriterBase {
 public:
  using RecordWriterBase::kMaxRecord;
  using RecordWriterBase::Put;
  using RecordWriterBase::Append;
  using RecordWriterBase::Room;
  using RecordWriterBase::Advance;
  using RecordWriterBase::DiscardUnfinished;
  using RecordWriterBase::Flush;
  using RecordWriterBase::failed;

  char* EndRecordAt(char* record_end, std::uint64_t start, std::uint64_t end) {
    // The record was written from Room(), which stays where it began until it is ended.
    if (next_span_ != spans_end_) {
      *next_span_++ = {start, static_cast<std::uint32_t>(end - start),
                       static_cast<std::uint32_t>(record_end - Room())};
    }
    return RecordWriterBase::EndRecordAt(record_end);
  }

 protected:
  // The spans of the next `room` records go at `to`; those of any record after them are not
  // kept. Given before the first record.
  void WriteSpansAt(RecordSpan* to, std::size_t room) {
    next_span_ = to;
    spans_end_ = to + room;
  }
  // Past the last span kept.
  const RecordSpan* spans_kept_end() const { return next_span_; }

 private:
  RecordSpan* next_span_ = nullptr;
  RecordSpan* spans_end_ = nullptr;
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
