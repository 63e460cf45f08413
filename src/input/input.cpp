// The inputs every platform chooses among: a mapped file, a file read at offsets, a stream.
#include "input/input.h"

#include <utility>

#include "input/data_regions.h"

namespace zenkar {
namespace {

class MappedInput final : public Input {
 public:
  explicit MappedInput(std::unique_ptr<FileView> view) : view_(std::move(view)), regions_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  // Every byte of a mapping is at hand: no chunk stops short.
  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int, const DecisionRule&) override {
    return std::make_unique<MappedChunks>(view_->GetData(), view_->GetSize(), &regions_, chunk_size,
                                          view_.get());
  }

  // Another process may cut the file short while it is mapped (on a POSIX system).
  Span Guarded() const override { return {view_->GetData(), view_->GetSize()}; }

 private:
  std::unique_ptr<FileView> view_;
  FileViewRegions regions_;
};

class BoundedInput final : public Input {
 public:
  explicit BoundedInput(std::unique_ptr<FileView> view)
      : view_(std::move(view)), regions_(*view_), reader_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int buffers,
                                      const DecisionRule& rule) override {
    return std::make_unique<PositionedChunks>(reader_, regions_, view_->GetSize(), chunk_size,
                                              buffers, rule);
  }

 private:
  // Nothing is mapped, so nothing can fault: a file cut short reads short, and that ends the
  // chunks with an error as any failed read does.
  class FileReader final : public PositionedReader {
   public:
    explicit FileReader(const FileView& view) : view_(view) {}
    ReadResult ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
      const FileView::ReadResult r = view_.ReadAt(offset, buf, n);
      if (r.error != 0) return {0, static_cast<int>(r.error)};
      if (r.bytes == 0) return {0, static_cast<int>(FileShrankError())};
      return {r.bytes, 0};
    }

   private:
    const FileView& view_;
  };

  std::unique_ptr<FileView> view_;
  FileViewRegions regions_;
  FileReader reader_;
};

class StreamInput final : public Input {
 public:
  explicit StreamInput(std::unique_ptr<ByteReader> reader) : reader_(std::move(reader)) {}

  std::optional<std::uint64_t> KnownSize() const override { return std::nullopt; }

  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int buffers,
                                      const DecisionRule& rule) override {
    return std::make_unique<StreamChunks>(*reader_, chunk_size, buffers, rule);
  }

 private:
  std::unique_ptr<ByteReader> reader_;
};

}  // namespace

std::unique_ptr<Input> MakeMappedInput(std::unique_ptr<FileView> view) {
  return std::make_unique<MappedInput>(std::move(view));
}

std::unique_ptr<Input> MakeBoundedInput(std::unique_ptr<FileView> view) {
  return std::make_unique<BoundedInput>(std::move(view));
}

std::unique_ptr<Input> MakeStreamInput(std::unique_ptr<ByteReader> reader) {
  return std::make_unique<StreamInput>(std::move(reader));
}

}  // namespace zenkar
