// The inputs every platform chooses among: a mapped file, a file mapped a window at a time, a
// stream.
#include "input/input.h"

#include <algorithm>
#include <utility>

#include "input/data_regions.h"
#include "input/page_releaser.h"
#include "input/read_ahead.h"

namespace zenkar {

std::string OpenedInput::Reason() const { return socket ? "Is a socket" : SystemErrorText(error); }

namespace {

class MappedInput final : public Input {
 public:
  explicit MappedInput(std::unique_ptr<FileView> view) : view_(std::move(view)), regions_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  int WalkOnSeveralThreads() override {
    release_between_walks_ = true;
    return 0;
  }

  // Every byte of a mapping is at hand: no chunk stops short.
  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int, const DecisionRule&) override {
    if (release_between_walks_) {
      return ReleasePagesBetweenWalks(
          std::make_unique<MappedChunks>(view_->GetData(), view_->GetSize(), &regions_, chunk_size),
          *view_);
    }
    return std::make_unique<MappedChunks>(view_->GetData(), view_->GetSize(), &regions_, chunk_size,
                                          view_.get());
  }

  // Another process may cut the file short while it is mapped (on a POSIX system).
  Span Guarded() const override { return {view_->GetData(), view_->GetSize()}; }

 private:
  std::unique_ptr<FileView> view_;
  FileViewRegions regions_;
  bool release_between_walks_ = false;
};

class BoundedInput final : public Input {
 public:
  explicit BoundedInput(std::unique_ptr<FileView> view)
      : view_(std::move(view)), regions_(*view_), windows_(*view_) {}

  std::optional<std::uint64_t> KnownSize() const override { return view_->GetSize(); }

  // One window for each buffer an input read into the tool's own would have. Room the system
  // refuses leaves every window refused: the first chunk then ends the input with the error.
  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int buffers,
                                      const DecisionRule& rule) override {
    const int slots = std::max(buffers, 1);
    windows_.room =
        view_->ReserveWindows(
            slots, WindowChunks::WindowBytes(chunk_size, rule.reach, view_->WindowAlignment()))
            ? 0
            : LastError;
    return std::make_unique<WindowChunks>(windows_, regions_, view_->GetSize(), chunk_size, slots,
                                          rule.reach);
  }

  // Another process may cut the file short under a window (on a POSIX system), as under a
  // whole mapping: the room that holds every window is guarded.
  Span Guarded() const override {
    const FileView::Room room = view_->WindowRoom();
    return {room.data, room.size};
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

  int WalkOnSeveralThreads() override {
    read_ahead_ = true;
    return 1;
  }

  std::unique_ptr<ChunkSource> Chunks(std::uint64_t chunk_size, int buffers,
                                      const DecisionRule& rule) override {
    if (read_ahead_) {
      size_ = reader_->Size();
      return ReadAhead(std::move(reader_), chunk_size, buffers, rule);
    }
    return std::make_unique<StreamChunks>(*reader_, chunk_size, buffers, rule);
  }

 private:
  std::unique_ptr<ByteReader> reader_;  // the read-ahead's own once it reads ahead; then
  std::optional<std::uint64_t> size_;   // its size is kept here
  bool read_ahead_ = false;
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
