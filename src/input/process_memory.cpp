// A process's memory: its readable ranges, and the chunks read from them.
//
// Why the listing is the one of a file that holds the readable bytes at their addresses and zeros
// elsewhere. Every chunk is filled the same way (PositionedChunks): the bytes of the ranges where
// the regions say data, zeros where they say hole. So a chunk holds exactly the bytes of that file,
// provided the regions a walk asks hold what they held when its chunk was filled. They may change
// meanwhile, but only one way: a read the system refuses turns the rest of its range into a hole,
// before any chunk holding that address is handed out (the chunk being filled zero-fills from
// there). A refused read lies past every byte of every chunk already handed out, since each chunk
// takes the bytes it shares with the chunk before it (its look-ahead) from that chunk rather than
// reading them again (the ChunkRing carries them over), and reads only past them. A walk of an
// earlier chunk asks the regions only where its positions end, and stops at its end: the first hole
// after one of its positions is then the same, or lies past its end either way; the first data
// after one of its positions likewise. What it returns as the position it reached may be later, but
// every position in between is a hole in the regions that every later chunk sees, and a hole starts
// no run.
//
// The same look-ahead rule makes a listing of a process that runs on meanwhile the listing of one
// set of bytes: each address is read once, and every walk that needs its byte sees that read.
#include "input/process_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zenkar {
namespace {

// Reads a hexadecimal number at text[at], moving `at` past it; false if there is none or it does
// not fit.
bool ParseHex(std::string_view text, std::size_t& at, std::uint64_t& value) {
  value = 0;
  std::size_t digits = 0;
  for (; at < text.size(); ++at, ++digits) {
    const char c = text[at];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    if (digits == 16) return false;
    value = value << 4 | static_cast<std::uint64_t>(d);
  }
  return digits > 0;
}

// The field at text[at] after any spaces, moving `at` past it.
std::string_view NextField(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t from = at;
  while (at < text.size() && text[at] != ' ') ++at;
  return text.substr(from, at - from);
}

// A read the system refuses at this address, while the process lives: nothing readable is mapped
// there now ([vvar], [vsyscall], a range unmapped or cut short meanwhile, a mapped file cut short).
bool Refused(int error) { return error == EIO || error == EFAULT; }

}  // namespace

std::vector<AddressRange> ParseMaps(std::string_view text) {
  std::vector<AddressRange> ranges;
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t next = text.find('\n', line);
    if (next == std::string_view::npos) next = text.size();
    const std::string_view l = text.substr(line, next - line);
    line = next + 1;
    // start-end perms offset device inode [name]
    std::size_t at = 0;
    AddressRange r;
    if (!ParseHex(l, at, r.start) || at >= l.size() || l[at++] != '-') continue;
    if (!ParseHex(l, at, r.end) || at + 1 >= l.size() || l[at++] != ' ') continue;
    if (l[at] != 'r') continue;
    const std::string_view perms = NextField(l, at);
    NextField(l, at);  // offset
    NextField(l, at);  // device
    const std::string_view inode = NextField(l, at);
    while (at < l.size() && l[at] == ' ') ++at;
    const std::string_view name = l.substr(at);
    r.anonymous =
        perms.size() >= 4 && perms[3] == 'p' && inode == "0" &&
        (name.empty() || name == "[heap]" || name == "[stack]" || name.substr(0, 6) == "[anon:");
    if (!ranges.empty()) r.start = std::max(r.start, ranges.back().end);
    if (r.end > r.start) ranges.push_back(r);
  }
  return ranges;
}

AddressRanges::AddressRanges(const std::vector<AddressRange>& ranges, std::uint64_t size)
    : ends_(std::make_unique<std::atomic<std::uint64_t>[]>(ranges.size())), size_(size) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    starts_.push_back(ranges[i].start);
    ends_[i].store(ranges[i].end, std::memory_order_relaxed);
  }
}

std::ptrdiff_t AddressRanges::RangeAt(std::uint64_t offset) const {
  return std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
}

std::uint64_t AddressRanges::NextData(std::uint64_t offset) const {
  if (offset >= size_) return size_;
  const std::ptrdiff_t i = RangeAt(offset);
  if (i >= 0 && offset < End(static_cast<std::size_t>(i))) return offset;
  for (std::size_t j = static_cast<std::size_t>(i + 1); j < starts_.size(); ++j) {
    if (End(j) > starts_[j]) return starts_[j];
  }
  return size_;
}

std::uint64_t AddressRanges::NextHole(std::uint64_t offset) const {
  if (offset >= size_) return size_;
  const std::ptrdiff_t found = RangeAt(offset);
  if (found < 0 || offset >= End(static_cast<std::size_t>(found))) return offset;
  // Ranges that adjoin are one stretch of data.
  std::size_t i = static_cast<std::size_t>(found);
  std::uint64_t hole = End(i);
  while (i + 1 < starts_.size() && starts_[i + 1] == hole && End(i + 1) > hole) hole = End(++i);
  return hole;
}

void AddressRanges::CutAt(std::uint64_t address) {
  const std::ptrdiff_t i = RangeAt(address);
  if (i < 0 || address >= End(static_cast<std::size_t>(i))) return;
  ends_[static_cast<std::size_t>(i)].store(address, std::memory_order_release);
}

ReadResult RangesReader::ReadAt(std::uint64_t address, std::uint8_t* buf, std::size_t n) {
  const ReadResult r = memory_.ReadAt(address, buf, n);
  if (r.error == 0 && r.bytes > 0) return r;
  if (Refused(r.error)) {
    // The range ends here now; the chunk being filled takes zeros from here.
    ranges_.CutAt(address);
    return {};
  }
  // A read that gives nothing without an error: the process's memory is gone (it ended, or
  // became another program).
  return {0, r.error != 0 ? r.error : ESRCH};
}

}  // namespace zenkar
