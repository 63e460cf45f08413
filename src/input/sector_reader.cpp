// Whole sectors in, any amount out.
#include "input/sector_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zenkar {

// A sector below 1 counts as 1, so the modulo below never divides by zero.
SectorReader::SectorReader(std::unique_ptr<ByteReader> device, std::uint8_t* buffer,
                           std::size_t block, std::size_t sector, void (*release)(std::uint8_t*))
    : device_(std::move(device)),
      buffer_(buffer),
      block_(block),
      sector_(sector < 1 ? 1 : sector),
      release_(release) {}

SectorReader::~SectorReader() {
  if (release_ != nullptr) release_(buffer_);
}

ReadResult SectorReader::Read(std::uint8_t* buf, std::size_t n) {
  if (n == 0) return {};
  if (pending_ == 0) {
    if (ended_) return {};
    const ReadResult r = device_->Read(buffer_, block_);
    // A failure or the device's end passes straight through.
    if (r.error != 0 || r.bytes == 0) return r;
    at_ = 0;
    pending_ = std::min(r.bytes, block_);
    // With 512-byte sectors, a read of 1000 bytes ends mid-sector, so it is the device's last and
    // is not asked for again once these bytes are out.
    ended_ = pending_ % sector_ != 0;
  }
  const std::size_t take = std::min(n, pending_);
  std::memcpy(buf, buffer_ + at_, take);
  at_ += take;
  pending_ -= take;
  return {take, 0};
}

}  // namespace zenkar
