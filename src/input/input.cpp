// The inputs every platform chooses among: a mapped file, a file mapped a window at a time, a
// stream.
#include "input/input.h"

#include <algorithm>
#include <utility>

#include "input/data_regions.h"
#include "input/read_ahead.h"

namespace zenkar {

std::string OpenedInput::Reason() const {
  if (socket) return "Is a socket";
  if (folder) return "Is a folder";
  return SystemErrorText(error);
}

namespace {

class MappedInput final : public Input {
 public:
  explicit MappedInput(std::unique_ptr<FileView> view) : view_(std::move(view)), regions_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  // Every byte of a mapping is at hand: no chunk stops short. Another process may cut the file
  // short while it is mapped, or its device fail to give a page: the mapping is guarded. The walk
  // never looks back, so the pages of a chunk written may go.
  Chunks ChunksFor(const ChunkRequest& request) override {
    Chunks chunks;
    chunks.source = std::make_unique<MappedChunks>(view_->GetData(), view_->GetSize(), &regions_,
                                                   request.chunk_size);
    chunks.guarded = {view_->GetData(), view_->GetSize()};
    chunks.pages = view_.get();
    return chunks;
  }

 private:
  std::unique_ptr<FileView> view_;
  FileViewRegions regions_;
};

class BoundedInput final : public Input {
 public:
  explicit BoundedInput(std::unique_ptr<FileView> view)
      : view_(std::move(view)), regions_(*view_), windows_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  // One window for each buffer an input read into the tool's own would have, or as many as the
  // system gives room for: fewer chunks in flight, down to one. Room refused for even one leaves
  // every window refused: the first chunk then ends the input with the error. A window's page may
  // fail to be read as a whole mapping's may: the room that holds every window is guarded.
  Chunks ChunksFor(const ChunkRequest& request) override {
    const std::uint64_t window =
        WindowChunks::WindowBytes(request.chunk_size, request.rule.reach, view_->WindowAlignment());
    int slots = std::max(request.buffers, 1);
    for (;;) {
      windows_.room = view_->ReserveWindows(slots, window).error;
      if (windows_.room == 0 || slots == 1) break;
      slots /= 2;
    }
    Chunks chunks;
    chunks.source = std::make_unique<WindowChunks>(windows_, regions_, view_->GetSize(),
                                                   request.chunk_size, slots, request.rule.reach);
    const FileView::Room room = view_->WindowRoom();
    chunks.guarded = {room.data, room.size};
    return chunks;
  }

 private:
  class Windows final : public WindowMapper {
   public:
    explicit Windows(FileView& view) : view_(view) {}
    std::uint64_t alignment() const override { return view_.WindowAlignment(); }
    const std::uint8_t* Map(int slot, std::uint64_t offset, std::uint64_t length,
                            int& error) override {
      if (room != 0) {
        error = static_cast<int>(room);
        return nullptr;
      }
      std::uint32_t code = 0;
      const std::uint8_t* window = view_.MapWindow(slot, offset, length, code);
      error = static_cast<int>(code);
      return window;
    }
    void Unmap(int slot) override { view_.UnmapWindow(slot); }
    std::uint32_t room = 0;  // the system's code when the room for the windows was refused

   private:
    FileView& view_;
  };

  std::unique_ptr<FileView> view_;
  FileViewRegions regions_;
  Windows windows_;
};

class StreamInput final : public Input {
 public:
  explicit StreamInput(std::unique_ptr<ByteReader> reader) : reader_(std::move(reader)) {}

  // A disk or a volume says how large it is; a pipe does not.
  std::optional<std::uint64_t> KnownSize() const override {
    return reader_ ? reader_->Size() : size_;
  }

  // On several threads, read ahead on a thread of its own; where the system gives no thread (or
  // no memory for its buffers), read on the caller's, which needs one buffer.
  Chunks ChunksFor(const ChunkRequest& request) override {
    Chunks chunks;
    if (request.several_threads) {
      size_ = reader_->Size();
      // Taken from reader_ only if the thread runs.
      chunks.source =
          ReadAhead(std::move(reader_), request.chunk_size, request.buffers, request.rule);
      if (chunks.source) {
        chunks.threads = 1;
        return chunks;
      }
    }
    chunks.source = std::make_unique<StreamChunks>(*reader_, request.chunk_size,
                                                   request.several_threads ? request.buffers : 1,
                                                   request.rule);
    return chunks;
  }

 private:
  std::unique_ptr<ByteReader> reader_;  // the read-ahead's own once it reads ahead; then
  std::optional<std::uint64_t> size_;   // its size is kept here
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
