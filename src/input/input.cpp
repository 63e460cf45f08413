// The inputs every platform chooses among: a mapped file and a stream.
#include "input/input.h"

#include <utility>

#include "input/data_regions.h"

namespace zenkar {

std::string OpenedInput::Reason() const { return socket ? "Is a socket" : SystemErrorText(error); }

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

class StreamInput final : public Input {
 public:
  explicit StreamInput(std::unique_ptr<ByteReader> reader) : reader_(std::move(reader)) {}

  // A disk or a volume says how large it is; a pipe does not.
  std::optional<std::uint64_t> KnownSize() const override { return reader_->Size(); }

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

std::unique_ptr<Input> MakeStreamInput(std::unique_ptr<ByteReader> reader) {
  return std::make_unique<StreamInput>(std::move(reader));
}

}  // namespace zenkar
