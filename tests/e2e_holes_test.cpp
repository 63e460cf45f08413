// End to end on Linux: sparse files on a tmpfs, where a hole's page that is read through a mapping
// is given memory and counted to the file. Listing such a file must allocate nothing for it,
// mapped whole or a window at a time, on one thread or more: a tmpfs of a set size that holds the
// files' data and little more is mounted for the test, and is as full after each listing as
// before it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "e2e_posix.h"

namespace zenkar::e2e {
namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10;

class E2eHolesTest : public E2ePosixTest {
 protected:
  void TearDown() override {
    if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
    E2ePosixTest::TearDown();
  }

  // Mounts a tmpfs of `size` bytes in the test's folder: empty, or why it cannot be had.
  std::string MountTmpfs(std::uint64_t size) {
    const std::string at = Path("tmpfs");
    if (mkdir(at.c_str(), 0755) != 0) return std::string("mkdir: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(size);
    if (mount("zenkar", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      return std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
             "): it takes root or CAP_SYS_ADMIN";
    }
    mount_ = at;
    return "";
  }

  // Bytes the tmpfs holds now.
  std::uint64_t Used() const {
    struct statvfs fs;
    if (statvfs(mount_.c_str(), &fs) != 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
  }

  std::string mount_;
};

std::string Line(std::uint64_t offset, char kind, const std::string& text) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%08" PRIX64 ": %c ", offset, kind);
  return prefix + text + "\n";
}

std::string Wide(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {c, '\0'};
  return wide;
}

// Text at the start, runs that end on the last byte before a hole (a UTF-16 one whose last unit's
// high byte is the hole's first byte), text after a hole at an odd offset, and on the last byte.
TEST_F(E2eHolesTest, SparseFilesOnTmpfsStaySparse) {
  if (WindowsBuild()) GTEST_SKIP() << "no tmpfs under Wine";
  const std::string error = MountTmpfs(64 * kMiB);
  if (!error.empty()) GTEST_SKIP() << error;
  const std::string wide = Wide("wide text at the edge");
  const struct {
    const char* name;
    std::uint64_t size;
  } files[] = {{"5gib.bin", 5 * kGiB}, {"7mib.bin", 7 * kMiB}};
  std::vector<std::pair<std::string, std::string>> listings;  // path, listing
  for (const auto& f : files) {
    // Two holes that begin where data ends: at `edge`, and 64 KiB later.
    const std::uint64_t edge = f.size / 2 / (64 * kKiB) * (64 * kKiB);
    const std::string before = "8-bit up to the hole", after = "after a hole, at an odd offset";
    const std::string wide_cut = wide.substr(0, wide.size() - 1);  // the hole holds its last 0
    const std::uint64_t at[] = {0, edge - before.size(), edge + 64 * kKiB - wide_cut.size(),
                                f.size - 3 * kMiB + 1, f.size - 13};
    const std::string path = mount_ + "/" + f.name;
    ASSERT_TRUE(MakeSparse(path, f.size,
                           {{at[0], "first text on tmpfs"},
                            {at[1], before},
                            {at[2], wide_cut},
                            {at[3], after},
                            {at[4], "the last byte"}}))
        << path;
    listings.emplace_back(path, Line(at[0], 'A', "first text on tmpfs") + Line(at[1], 'A', before) +
                                    Line(at[2], 'U', "wide text at the edge") +
                                    Line(at[3], 'A', after) + Line(at[4], 'A', "the last byte"));
  }
  const std::uint64_t used = Used();
  ASSERT_LE(used, 64 * kKiB);
  for (const auto& [path, listing] : listings) {
    for (const char* threads : {"1", "2"}) {
      // Mapped whole, then a window at a time under an address-space limit below the 5 GiB file.
      for (const bool windows : {false, true}) {
        // A sanitizer's shadow memory does not fit under the limit.
        if (windows && kSanitized) continue;
        SCOPED_TRACE(path + ", " + threads + " threads" + (windows ? ", windows" : ""));
        Launch launch({path});
        if (windows) {
          launch.command = {"sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh", "@", path};
        }
        launch.env = {{"VO_DED_THREADS", threads}};
        EXPECT_EQ(RunTool(launch), Exited(0, listing, ""));
        EXPECT_EQ(Used(), used);
      }
    }
  }
}

}  // namespace
}  // namespace zenkar::e2e
