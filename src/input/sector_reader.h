// A device that is read only in whole sectors into aligned memory (a raw volume or drive on
// Windows), turned into a stream that hands out any amount the caller asks for.
#ifndef ZENKAR_INPUT_SECTOR_READER_H_
#define ZENKAR_INPUT_SECTOR_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/byte_reader.h"

namespace zenkar {

// Each read of `device` asks for exactly `block` bytes (a whole number of `sector`s) into the
// start of `buffer`, which is `block` bytes aligned as the device demands; so the device's
// position stays on a sector boundary for as long as it gives whole sectors. A read that gives
// part of a sector can only be the device's last, and it is not asked again. Every byte it gives
// is handed on once, in order.
class SectorReader final : public ByteReader {
 public:
  // `buffer` must outlive the reader; `release` frees it when the reader goes (may be empty).
  SectorReader(std::unique_ptr<ByteReader> device, std::uint8_t* buffer, std::size_t block,
               std::size_t sector, void (*release)(std::uint8_t*));
  ~SectorReader() override;
  SectorReader(const SectorReader&) = delete;
  SectorReader& operator=(const SectorReader&) = delete;

  ReadResult Read(std::uint8_t* buf, std::size_t n) override;
  bool WouldWait() override { return pending_ == 0 && device_->WouldWait(); }
  std::optional<std::uint64_t> Size() const override { return device_->Size(); }

 private:
  std::unique_ptr<ByteReader> device_;
  std::uint8_t* buffer_;
  std::size_t block_;
  std::size_t sector_;
  void (*release_)(std::uint8_t*);
  std::size_t at_ = 0;       // the next byte of the buffer to hand out
  std::size_t pending_ = 0;  // bytes of the buffer not yet handed out, from at_ on
  bool ended_ = false;       // the device gave part of a sector: its end
};

}  // namespace zenkar

#endif  // ZENKAR_INPUT_SECTOR_READER_H_
