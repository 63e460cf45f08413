// The fault guard on a real mapping of a file that is cut short under it: a read past the new end
// stops the guarded work there, and the record being built then is dropped, not half printed.
#include "input/fault_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "scan/record_writer.h"

namespace zenkar {
namespace {

// A file of `pages` pages of 'x', mapped read-only, then truncated to its first page: reading
// any later page of the mapping raises SIGBUS.
class CutFile {
 public:
  explicit CutFile(std::size_t pages) : size_(pages * Page()) {
    char name[] = "/tmp/zenkar_fault_guard_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    unlink(name);
    const std::string bytes(size_, 'x');
    void* p = MAP_FAILED;
    if (write(fd, bytes.data(), size_) == static_cast<ssize_t>(size_)) {
      p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (p != MAP_FAILED && ftruncate(fd, static_cast<off_t>(Page())) == 0) {
      data_ = static_cast<const std::uint8_t*>(p);
    }
    close(fd);
  }
  ~CutFile() {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  static std::size_t Page() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

 private:
  std::size_t size_;
  const std::uint8_t* data_ = nullptr;
};

// Reads every byte in order; `read` ends as the count of bytes read before a fault.
void ReadAll(const std::uint8_t* data, std::size_t size, volatile std::size_t& read) {
  for (read = 0; read < size; read = read + 1) {
    if (static_cast<const volatile std::uint8_t*>(data)[read] != 'x') std::abort();
  }
}

TEST(FaultGuardTest, FaultPastTheNewEndStopsTheWorkThere) {
  CutFile file(3);
  ASSERT_NE(file.data(), nullptr);
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);

  volatile std::size_t read = 0;
  EXPECT_FALSE(
      RunGuarded(file.data(), file.size(), [&] { ReadAll(file.data(), file.size(), read); }));
  EXPECT_EQ(read, CutFile::Page());
  // A second guarded run works the same, and one that reads only what is left succeeds.
  EXPECT_FALSE(
      RunGuarded(file.data(), file.size(), [&] { ReadAll(file.data(), file.size(), read); }));
  EXPECT_EQ(read, CutFile::Page());
  EXPECT_TRUE(
      RunGuarded(file.data(), file.size(), [&] { ReadAll(file.data(), CutFile::Page(), read); }));

  // The handler that was there before is back.
  struct sigaction after;
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

TEST(FaultGuardTest, RecordCutByTheFaultIsDropped) {
  CutFile file(2);
  ASSERT_NE(file.data(), nullptr);
  StringRecordWriter out;
  const bool whole = RunGuarded(file.data(), file.size(), [&] {
    out.Append("00000000: A whole\n", 18);
    out.EndRecord();
    out.Append("00001000: A cut", 15);
    out.Put(static_cast<char>(file.data()[CutFile::Page()]));  // faults
    out.Put('\n');
    out.EndRecord();
  });
  EXPECT_FALSE(whole);
  out.DiscardUnfinished();
  EXPECT_EQ(out.text(), "00000000: A whole\n");
}

// Times the code after a throwing run has been reached: a jump back into that run's frame
// would return from it a second time.
volatile sig_atomic_t after_throw = 0;

// Stands for the handler that was there before the guard: 42 when the code after the throw ran
// once, as it should.
[[noreturn]] void ExitOnBusError(int) { _exit(after_throw == 1 ? 42 : 43); }

// A body that throws (bad_alloc from the listing) leaves no jump target behind: a later run
// catches its own fault as before, and a fault outside any run is not caught by a jump into the
// frame the exception left, but goes to the handler that was there before the guard.
TEST(FaultGuardDeathTest, ThrowUnderTheGuardLeavesItAsItWas) {
  CutFile file(2);
  ASSERT_NE(file.data(), nullptr);
  {
    const FaultGuard guard(file.data(), file.size());
    EXPECT_THROW(guard.Run([] { throw std::bad_alloc(); }), std::bad_alloc);
    volatile std::size_t read = 0;
    EXPECT_FALSE(guard.Run([&] { ReadAll(file.data(), file.size(), read); }));
    EXPECT_EQ(read, CutFile::Page());
  }
  EXPECT_EXIT(
      {
        signal(SIGBUS, ExitOnBusError);
        const FaultGuard guard(file.data(), file.size());
        try {
          guard.Run([] { throw std::bad_alloc(); });
        } catch (const std::bad_alloc&) {
        }
        after_throw = after_throw + 1;
        volatile std::size_t read = 0;
        ReadAll(file.data(), file.size(), read);
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
}

// A file cut short and a failed read of a page fault alike; the file's size afterwards tells
// which it was.
TEST(FaultGuardTest, CauseOfAFaultIsToldByTheSizeNow) {
  char name[] = "/tmp/zenkar_fault_cause_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string bytes(8192, 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(CauseOfFault(name, 8192), FaultCause::ReadFailed);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  EXPECT_EQ(CauseOfFault(name, 8192), FaultCause::FileShrank);
  EXPECT_EQ(CauseOfFault(name, 4096), FaultCause::ReadFailed);
  close(fd);
  unlink(name);
  EXPECT_EQ(CauseOfFault(name, 8192), FaultCause::ReadFailed);  // no size to go by
}

// A fault outside the guarded bytes is not the guard's to catch: it ends the process.
TEST(FaultGuardDeathTest, FaultElsewhereIsNotSwallowed) {
  CutFile guarded(1);
  CutFile other(2);
  ASSERT_NE(guarded.data(), nullptr);
  ASSERT_NE(other.data(), nullptr);
  volatile std::size_t read = 0;
  EXPECT_DEATH(RunGuarded(guarded.data(), guarded.size(),
                          [&] { ReadAll(other.data(), other.size(), read); }),
               "");
}

}  // namespace
}  // namespace zenkar
