// Opening an input as the tool does: which names open, how each kind is read (mapped or as a
// stream), and that what it lists is the listing of the same bytes in memory.
#include "input/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dump/chunk_dump.h"
#include "dump/input_dump.h"
#include "dump/release_chores.h"
#include "dump/span_walk.h"
#include "input/fault_guard.h"
#include "input/thread.h"
#ifndef _WIN32
#include "input/descriptor_reader.h"
#include "loop_device.h"
#endif
#include "native_names.h"
#include "random_buffers.h"
#include "split_dump.h"
#include "test_bytes.h"
#include "tool_dump.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "temp_files.h"

namespace zenkar {
namespace {

using testing::Hex;
using testing::NativeName;

OpenedInput OpenNamed(const std::string& utf8) { return OpenInput(NativeName(utf8).c_str()); }

// Text of both kinds among binary bytes.
const std::string kBytes = Hex("00 01 48 00 65 00 6C 00 6C 00 6F 00 00 FF") + "plain text\n" +
                           std::string(5000, 'x') + Hex("00 C0 C1 C2 00");

struct Listed {
  std::string text;
  DumpEnd end;
};

Listed List(Input& input, int threads) {
  StringRecordWriter out;
  Listed listed;
  listed.end = DumpInput(input, Charset::Win1251, threads, out);
  listed.text = out.text();
  return listed;
}

using InputTest = testing::TempFilesTest;

// The bytes an input's chunks are read from in place, which the walk guards: null for an input
// read into the tool's own buffers.
const std::uint8_t* GuardedData(Input& input) {
  Input::ChunkRequest request;
  request.chunk_size = kChunkSize;
  request.rule = DecisionRuleFor(Charset::None);
  return input.ChunksFor(request).guarded.data;
}

TEST_F(InputTest, RegularFileIsMappedAndListsItsBytes) {
  const std::string path = Write(".bin", kBytes);
  OpenedInput opened = OpenNamed(path);
  ASSERT_TRUE(opened.input) << opened.error;
  EXPECT_EQ(opened.error, 0u);
  ASSERT_TRUE(opened.input->KnownSize().has_value());
  EXPECT_EQ(*opened.input->KnownSize(), kBytes.size());
  EXPECT_NE(GuardedData(*opened.input), nullptr);
  const Listed listed = List(*opened.input, 2);
  EXPECT_EQ(listed.text, testing::ToolDump(kBytes, Charset::Win1251));
  EXPECT_FALSE(listed.end.faulted);
  EXPECT_EQ(listed.end.read_error, 0);
}

// A file large enough to be walked on several threads, whose walked pages are then dropped on a
// thread of their own while the walks go on: the listing is the one of the same bytes in memory
// on any number of threads.
TEST_F(InputTest, LargeMappedFileListsItsBytesOnAnyThreads) {
  std::string bytes;
  for (int i = 0; bytes.size() < (20u << 20); ++i) {
    bytes += kBytes.substr(static_cast<std::size_t>(i) % 7) + std::to_string(i);
  }
  const std::string want = testing::ToolDump(bytes, Charset::Win1251);
  const std::string path = Write(".bin", bytes);
  for (int threads : {1, 2, 3, 8}) {
    OpenedInput opened = OpenNamed(path);
    ASSERT_TRUE(opened.input) << opened.error;
    ASSERT_TRUE(opened.input->KnownSize().has_value());
    const Listed listed = List(*opened.input, threads);
    EXPECT_EQ(listed.text, want) << threads << " threads";
    EXPECT_FALSE(listed.end.faulted);
  }
}

TEST_F(InputTest, EmptyFileOpensAndListsNothing) {
  const std::string path = Write(".bin", "");
  OpenedInput opened = OpenNamed(path);
  ASSERT_TRUE(opened.input) << opened.error;
  const Listed listed = List(*opened.input, 1);
  EXPECT_EQ(listed.text, "");
  EXPECT_EQ(listed.end.read_error, 0);
}

TEST_F(InputTest, NamesThatDoNotOpenGiveTheSystemsCode) {
  EXPECT_EQ(OpenNamed("").error, FileNotFoundError());
  EXPECT_FALSE(OpenNamed("").input);
  const std::string missing = base_ + "_missing.bin";
  const OpenedInput opened = OpenNamed(missing);
  EXPECT_FALSE(opened.input);
  EXPECT_EQ(opened.error, FileNotFoundError());
  // A directory holds no bytes to list; each system says so in its own words.
  const OpenedInput dir = OpenNamed(::testing::TempDir());
  EXPECT_FALSE(dir.input);
  EXPECT_NE(dir.error, 0u);
#ifndef _WIN32
  EXPECT_EQ(dir.error, static_cast<std::uint32_t>(EISDIR));
#endif
}

// Names in several scripts, and names past the 260 characters of Windows' old limit, absolute and
// relative to the working folder, open and list what their bytes list.
TEST_F(InputTest, NamesInAnyScriptAndOfAnyLength) {
  const std::string folder = base_ + "_names";
  ASSERT_TRUE(testing::MakeFolder(folder));
  std::vector<std::string> folders = {folder};
  const std::string step(60, 'd');
  for (int i = 0; i < 5; ++i) {
    folders.push_back(folders.back() + "/" + step + std::to_string(i));
    ASSERT_TRUE(testing::MakeFolder(folders.back()));
  }
  const std::string deep = folders.back().substr(folder.size() + 1);  // relative to `folder`
  ASSERT_GT(deep.size(), 300u);
  std::vector<std::string> files;
  for (const char* leaf : {"тест✓.bin", "中文.exe", "emoji😀.dll", "a name with spaces.bin"}) {
    files.push_back(folder + "/" + leaf);
    files.push_back(folders.back() + "/" + leaf);
  }
  for (const std::string& f : files) ASSERT_TRUE(testing::WriteNamed(f, kBytes)) << f;
  const std::string want = testing::ToolDump(kBytes, Charset::Win1251);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    OpenedInput opened = OpenNamed(f);
    ASSERT_TRUE(opened.input) << opened.error;
    EXPECT_EQ(List(*opened.input, 1).text, want);
  }
  {
    // Relative: the name as typed in the folder, its full form past the limit.
    SCOPED_TRACE("relative " + deep);
#ifdef _WIN32
    wchar_t here[32768];
    const DWORD n = GetCurrentDirectoryW(32768, here);
    ASSERT_TRUE(n > 0 && SetCurrentDirectoryW(testing::Unlimited(folder).c_str()));
#else
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
#endif
    OpenedInput opened = OpenNamed(deep + "/emoji😀.dll");
    const std::string listed = opened.input ? List(*opened.input, 1).text : "";
#ifdef _WIN32
    SetCurrentDirectoryW(here);
#else
    ASSERT_EQ(chdir(here), 0);
#endif
    EXPECT_TRUE(opened.input) << opened.error;
    EXPECT_EQ(listed, want);
  }
  for (const std::string& f : files) testing::RemoveNamed(f);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) testing::RemoveFolder(*it);
}

#ifndef _WIN32
// What is no regular file, or a regular file that reports no size, is read as a stream and lists
// what its bytes list.
TEST_F(InputTest, FifoIsReadAsAStream) {
  const std::string fifo = Name(".fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // In pieces, so that the reader meets short reads.
    for (std::size_t at = 0; at < kBytes.size(); at += 777) {
      const std::size_t n = std::min<std::size_t>(777, kBytes.size() - at);
      ASSERT_EQ(::write(fd, kBytes.data() + at, n), static_cast<ssize_t>(n));
    }
    ::close(fd);
  });
  OpenedInput opened = OpenNamed(fifo);  // waits for the writer, as cat does
  ASSERT_TRUE(opened.input) << opened.error;
  EXPECT_FALSE(opened.input->KnownSize().has_value());
  EXPECT_EQ(GuardedData(*opened.input), nullptr);
  const Listed listed = List(*opened.input, 2);
  writer.join();
  EXPECT_EQ(listed.text, testing::ToolDump(kBytes, Charset::Win1251));
  EXPECT_EQ(listed.end.read_error, 0);
}

TEST_F(InputTest, DevicesAndProcFilesAreReadAsStreams) {
  OpenedInput null = OpenNamed("/dev/null");
  ASSERT_TRUE(null.input) << null.error;
  EXPECT_FALSE(null.input->KnownSize().has_value());
  EXPECT_EQ(List(*null.input, 1).text, "");

  // Its size says 0, yet it holds text; the process's own name is in it.
  OpenedInput status = OpenNamed("/proc/self/status");
  ASSERT_TRUE(status.input) << status.error;
  EXPECT_FALSE(status.input->KnownSize().has_value());
  EXPECT_NE(List(*status.input, 1).text.find(": A Name:"), std::string::npos);

  // An empty regular file reports size 0 as /proc's files do: it is read and gives nothing.
  const std::string path = Write(".bin", "");
  OpenedInput empty = OpenNamed(path);
  ASSERT_TRUE(empty.input);
  EXPECT_EQ(List(*empty.input, 1).text, "");
}

#ifdef __linux__
// A file of /proc that takes reads only of whole entries (pagemap: 8 bytes each, and any other
// size is refused with EINVAL) is read, on one thread and read ahead on another: its first chunk
// comes full. (It holds an entry for every page of the address space: too much to list whole.)
TEST_F(InputTest, ProcFileOfWholeEntriesIsRead) {
  for (const bool several_threads : {false, true}) {
    SCOPED_TRACE(several_threads ? "read ahead" : "one thread");
    OpenedInput pagemap = OpenNamed("/proc/self/pagemap");
    ASSERT_TRUE(pagemap.input) << pagemap.error;
    Input::ChunkRequest request;
    request.chunk_size = kChunkSize;
    request.buffers = 2;
    request.rule = DecisionRuleFor(Charset::None);
    request.several_threads = several_threads;
    const std::unique_ptr<ChunkSource> chunks = pagemap.input->ChunksFor(request).source;
    const Chunk first = chunks->Next();
    EXPECT_EQ(first.kind, ChunkKind::Positions) << "error " << first.error;
    EXPECT_EQ(first.end - first.begin, kChunkSize);
    if (first.kind == ChunkKind::Positions) chunks->Release(first);
  }
}
#endif

// A block device (a loop device over a file here) says how large it is before it is read, as a
// file does, so that progress can show a share of it; its bytes still come as a stream.
TEST_F(InputTest, BlockDeviceTellsItsSize) {
  std::string bytes = kBytes;
  bytes.resize(1 << 20, '\0');
  const std::string path = Write(".img", bytes);
  std::string why;
  const std::string device = testing::AttachLoopDevice(path, why);
  if (device.empty()) GTEST_SKIP() << why;
  OpenedInput opened = OpenNamed(device);
  const std::optional<std::uint64_t> size = opened.input ? opened.input->KnownSize() : std::nullopt;
  const Listed listed = opened.input ? List(*opened.input, 2) : Listed{};
  opened.input.reset();
  testing::DetachLoopDevice(device);
  ASSERT_EQ(opened.error, 0u);
  EXPECT_EQ(size, std::optional<std::uint64_t>(bytes.size()));
  EXPECT_EQ(listed.text, testing::ToolDump(bytes, Charset::Win1251));
}
#endif

// How far the listing has come, as the progress line reads it: at the end, the input's end,
// whether a file walked on one thread or several, or a stream.
TEST_F(InputTest, PublishedPositionReachesTheEnd) {
  std::string bytes;
  while (bytes.size() < kParallelFrom + 12345) bytes += kBytes;
  const std::string want = testing::ToolDump(bytes, Charset::Win1251);
  const std::string path = Write(".bin", bytes);
  for (const int threads : {1, 3}) {
    OpenedInput opened = OpenNamed(path);
    ASSERT_TRUE(opened.input) << opened.error;
    std::atomic<std::uint64_t> done{0};
    StringRecordWriter out;
    DumpInput(*opened.input, Charset::Win1251, threads, out, &done);
    EXPECT_EQ(out.text(), want);
    EXPECT_EQ(done.load(), bytes.size()) << threads << " threads";
  }
#ifndef _WIN32
  // A pipe, written in pieces so that the stream's chunks come short and without positions too.
  for (const int threads : {1, 3}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size(); at += 100000) {
        const std::size_t n = std::min<std::size_t>(100000, bytes.size() - at);
        ASSERT_EQ(::write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
      }
      ::close(fds[1]);
    });
    const std::unique_ptr<Input> stream = MakeStreamInput(MakeDescriptorReader(fds[0]));
    std::atomic<std::uint64_t> done{0};
    StringRecordWriter out;
    DumpInput(*stream, Charset::Win1251, threads, out, &done);
    writer.join();
    EXPECT_EQ(out.text(), want);
    EXPECT_EQ(done.load(), bytes.size()) << "a pipe, " << threads << " threads";
  }
#endif
}

#ifdef __linux__
// The bytes of the mapping that starts at `at` that are in this process's memory, from the
// system's own account of it.
std::uint64_t ResidentBytesOfMapping(const void* at) {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return 0;
  char line[512];
  bool in_it = false;
  std::uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line, "%llx-%llx ", &from, &to) == 2 && std::strchr(line, '-') != nullptr &&
        std::strncmp(line, "Rss:", 4) != 0) {
      const auto a = reinterpret_cast<std::uintptr_t>(at);
      in_it = from <= a && a < to;
    } else if (in_it && std::sscanf(line, "Rss: %llu kB", &from) == 1) {
      kib = from;
      break;
    }
  }
  std::fclose(f);
  return kib << 10;
}

// Walked on several threads, a mapped file's walked pages leave the tool's memory between walks,
// a batch at a time, whichever thread drops them; and if no walking thread comes by to drop them
// (the chunks are walked on the taking thread for a while), releasing the chunks drops them
// before more than the bound is held.
TEST_F(InputTest, WalkedPagesOfAMappedFileLeaveMemoryWithinTheBound) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Where the system keeps no account of a mapping's pages for this process (an emulator running
  // it, which shows its own), there is nothing to measure.
  void* probe = mmap(nullptr, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  std::memset(probe, 1, kMiB);
  const std::uint64_t probed = ResidentBytesOfMapping(probe);
  munmap(probe, kMiB);
  if (probed == 0) GTEST_SKIP() << "no account of this process's mapped pages here";
  const std::string path = Write(".bin", std::string(3 * kMostUnreleased, 'a'));
  OpenedInput opened = OpenNamed(path);
  ASSERT_TRUE(opened.input) << opened.error;
  Input::ChunkRequest request;
  request.chunk_size = kMiB;
  request.rule = DecisionRuleFor(Charset::Win1251);
  request.several_threads = true;
  Input::Chunks taken = opened.input->ChunksFor(request);
  const std::unique_ptr<ChunkSource> chunks = std::move(taken.source);
  const void* mapping = taken.guarded.data;
  ASSERT_NE(mapping, nullptr);
  ReleaseChores chores(taken.pages, nullptr, true);
  std::uint64_t sum = 0;
  auto take_and_release = [&] {
    const Chunk chunk = chunks->Next();
    for (std::uint64_t i = chunk.begin; i < chunk.end; i += 4096) sum += chunk.data[i - chunk.origin];
    chunks->Release(chunk);
    chores.Released(chunk);
    return chunk.end;
  };
  // The system maps a little past each page read (a few MiB at most where it caches files in
  // large pieces): what is held counts that too.
  constexpr std::uint64_t kMappedAhead = 4 * kMiB;
  // Nearly the bound walked stays in memory until a walking thread comes by.
  while (take_and_release() < kMostUnreleased - kMiB) {
  }
  EXPECT_GE(ResidentBytesOfMapping(mapping), kMostUnreleased - 2 * kMiB);
  chores.BetweenWalks();
  EXPECT_LE(ResidentBytesOfMapping(mapping), kMappedAhead);
  // The rest with no chores done at all.
  std::uint64_t most = 0;
  while (take_and_release() < 3 * kMostUnreleased) {
    most = std::max(most, ResidentBytesOfMapping(mapping));
  }
  EXPECT_LE(most, kMostUnreleased + kMappedAhead);
  EXPECT_EQ(sum, 3 * kMostUnreleased / 4096 * 'a');
}
#endif

// A file taken without mapping it (FileView::Attach), as the tool takes one the system will not map
// whole.
std::unique_ptr<Input> Bounded(const std::string& path) {
  auto view = std::make_unique<FileView>();
#ifdef _WIN32
  const HANDLE h = CreateFileW(NativeName(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (!view->Attach(reinterpret_cast<std::intptr_t>(h))) {
    CloseHandle(h);
    return nullptr;
  }
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!view->Attach(fd)) {
    close(fd);
    return nullptr;
  }
#endif
  return MakeBoundedInput(std::move(view));
}

// Mapped a window at a time, a file lists what its whole mapping lists: in windows of a few
// hundred bytes up to the tool's own, so that runs of both kinds cross many window edges, on one
// thread and on several, in each charset. Nothing is mapped, so nothing is guarded. (Windows of
// one byte are the differential test's, over bytes in memory: a read costs more under Wine.)
TEST_F(InputTest, FileMappedAWindowAtATimeListsWhatItsMappingLists) {
  std::mt19937_64 rng(24);
  std::string bytes;
  while (bytes.size() < (std::size_t{300} << 10)) bytes += testing::RandomBuffer(rng);
  const std::string path = Write(".bin", bytes);
  const struct {
    std::uint64_t window;
    int threads;
    Charset charset;
  } cases[] = {{509, 1, Charset::None},           {509, 3, Charset::Win1251},
               {4096, 1, Charset::Dos866},        {4096, 3, Charset::None},
               {kChunkSize, 1, Charset::Win1251}, {kChunkSize, 3, Charset::Dos866}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "windows of " << c.window << ", " << c.threads
                                      << " threads, charset " << static_cast<int>(c.charset));
    const std::unique_ptr<Input> input = Bounded(path);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->KnownSize(), std::optional<std::uint64_t>(bytes.size()));
    Input::ChunkRequest request;
    request.chunk_size = c.window;
    request.buffers = PlanDump(std::nullopt, c.threads).buffers;
    request.rule = DecisionRuleFor(c.charset);
    const std::unique_ptr<ChunkSource> chunks = input->ChunksFor(request).source;
    DumpOptions options;
    options.threads = c.threads;
    const FaultGuard no_guard(nullptr, 0);
    StringRecordWriter out;
    EXPECT_EQ(DumpChunks(*chunks, c.charset, options, no_guard, out).read_error, 0);
    EXPECT_EQ(out.text(), testing::ToolDump(bytes, c.charset));
  }
}

#ifndef _WIN32
// Past 4 GiB, the hole of a sparse file is passed over without a window over it (a walk through
// 8 GiB of zeros would take seconds), and the text at both ends is listed as the mapping lists it.
TEST_F(InputTest, SparseFileInWindowsPassesOverItsHole) {
  constexpr std::uint64_t k8G = std::uint64_t{8} << 30;
  const std::string path = Name(".bin");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head("start text here\0", 16), tail("\0end text here\0", 15);
  bool made = ftruncate(fd, static_cast<off_t>(k8G + 15)) == 0 &&
              pwrite(fd, head.data(), head.size(), 0) == 16 &&
              pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(k8G)) == 15;
  struct stat st;
  made = made && fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
  close(fd);
  if (!made) GTEST_SKIP() << "no sparse file of 8 GiB here";
  const std::string want = "00000000: A start text here\n200000001: A end text here\n";
  for (int threads : {1, 2}) {
    const std::unique_ptr<Input> input = Bounded(path);
    ASSERT_TRUE(input);
    const Listed listed = List(*input, threads);
    EXPECT_EQ(listed.text, want);
    EXPECT_EQ(listed.end.read_error, 0);
    OpenedInput mapped = OpenNamed(path);
    ASSERT_TRUE(mapped.input);
    EXPECT_EQ(List(*mapped.input, threads).text, want);
  }
}

// A file cut short under its windows faults as under a whole mapping: the guard over the windows'
// room ends the listing there, keeping the whole lines before the cut.
TEST_F(InputTest, FileCutShortUnderItsWindowsStopsAtTheCut) {
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t{12} << 20); ++i) {
    bytes += "line " + std::to_string(i) + std::string(1, '\0');
  }
  const std::string path = Write(".bin", bytes);
  const std::string full = testing::ToolDump(bytes, Charset::Win1251);
  for (int threads : {1, 2}) {
    const std::unique_ptr<Input> input = Bounded(path);
    ASSERT_TRUE(input);
    ASSERT_EQ(truncate(path.c_str(), 5 << 20), 0);
    const Listed listed = List(*input, threads);
    EXPECT_TRUE(listed.end.faulted);
    EXPECT_NE(GuardedData(*input), nullptr);
    // Whole lines of the full listing, from its start, and none from past the cut.
    EXPECT_EQ(full.compare(0, listed.text.size(), listed.text), 0);
    EXPECT_TRUE(listed.text.empty() || listed.text.back() == '\n');
    EXPECT_LE(listed.text.size(), testing::ListingCuts(full).Before(5 << 20));
    Write(".bin", bytes);
  }
}
#endif

// A system that refuses threads (a process limit, a container's pids limit): the walk goes on
// with the threads it gives, down to the calling thread alone, and a stream whose reading thread
// does not start is read on the calling thread. The listing is the same, and nothing fails.
TEST_F(InputTest, ThreadsTheSystemRefusesLeaveTheListingAsItIs) {
  std::string bytes;
  for (int i = 0; bytes.size() < kParallelFrom + (std::size_t{1} << 20); ++i) {
    bytes += "line " + std::to_string(i) + (i % 3 == 0 ? std::string(1, '\0') : "\n");
  }
  const std::string path = Write(".bin", bytes);
  const std::string full = testing::ToolDump(bytes, Charset::Win1251);
  for (const int allowed : {0, 1, 2, 3}) {
    for (const int threads : {2, 8}) {
      for (const bool stream : {false, true}) {
        SCOPED_TRACE(::testing::Message() << allowed << " threads given of " << threads << ", "
                                          << (stream ? "a stream" : "mapped"));
        std::unique_ptr<Input> input;
        if (stream) {
          input = MakeStreamInput(std::make_unique<testing::ScriptedReader>(
              bytes, [](std::size_t n) { return n / 3 + 1; }));
        } else {
          OpenedInput opened = OpenNamed(path);
          ASSERT_TRUE(opened.input) << opened.Reason();
          input = std::move(opened.input);
        }
        RefuseThreadsAfter(allowed);
        const Listed listed = List(*input, threads);
        RefuseThreadsAfter(-1);
        EXPECT_EQ(listed.text, full);
        EXPECT_FALSE(listed.end.faulted);
        EXPECT_EQ(listed.end.read_error, 0);
      }
    }
  }
}

// The policy the tool walks by: small mapped files on one thread, chunks that shrink as more are
// in flight but never below the floor, one buffer per chunk in flight for a stream on a pool.
TEST(DumpPlanTest, FollowsTheInputsSizeAndTheThreads) {
  const DumpPlan small = PlanDump(kParallelFrom - 1, 8);
  EXPECT_EQ(small.threads, 1);
  const DumpPlan large = PlanDump(kParallelFrom, 2);
  EXPECT_EQ(large.threads, 2);
  EXPECT_EQ(large.chunk_size, kChunkSize);
  // A file on few threads keeps as many chunks in flight as the positions allow, so that the
  // thread that writes wakes for several at once; a stream, two a thread.
  EXPECT_EQ(large.chunk_size * static_cast<std::uint64_t>(large.chunks_in_flight),
            kPositionsInFlight);
  EXPECT_EQ(PlanDump(std::nullopt, 2).chunks_in_flight, 4);
  const DumpPlan stream = PlanDump(std::nullopt, 4);
  EXPECT_EQ(stream.threads, 4);
  EXPECT_EQ(stream.buffers, stream.chunks_in_flight);
  EXPECT_EQ(PlanDump(std::nullopt, 1).buffers, 1);
  const DumpPlan many = PlanDump(std::nullopt, 1024);
  EXPECT_EQ(many.chunk_size, kSmallestChunk);
  EXPECT_LE(PlanDump(std::nullopt, 16).chunk_size * 32, kPositionsInFlight);
}

// However many threads are asked for (a machine of hundreds of processors, a count from the
// environment), the chunks in flight hold no more than the promised positions, none is smaller
// than the floor, and every thread has a chunk to walk.
TEST(DumpPlanTest, KeepsItsBoundsForAnyNumberOfThreads) {
  for (const int threads : {0, 1, 2, 63, 64, 65, 100, 128, 1000, 1024, 100000, INT_MAX}) {
    for (const std::optional<std::uint64_t> size :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{std::uint64_t{1} << 40}}) {
      const DumpPlan plan = PlanDump(size, threads);
      SCOPED_TRACE(threads);
      EXPECT_GE(plan.threads, 1);
      EXPECT_LE(plan.threads, std::max(threads, 1));
      EXPECT_GE(plan.chunk_size, kSmallestChunk);
      EXPECT_GE(plan.chunks_in_flight, plan.threads);
      EXPECT_LE(plan.chunk_size * static_cast<std::uint64_t>(plan.chunks_in_flight),
                kPositionsInFlight);
      EXPECT_LE(plan.buffers, plan.chunks_in_flight);
    }
  }
  EXPECT_EQ(PlanDump(std::nullopt, INT_MAX).threads, kMostThreads);
}

// Under an address-space limit the plan asks for what the limit grants: fewer threads, and so
// fewer chunks in flight, the less room is left, down to one thread; with room to spare, or no
// limit at all, the plan is the same as ever.
TEST(DumpPlanTest, FitsTheRoomLeft) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::optional<std::uint64_t> size = std::uint64_t{1} << 30;
  int before = kMostThreads;
  for (const std::uint64_t room : {std::uint64_t{1} << 40, 4096 * kMiB, 1024 * kMiB, 256 * kMiB,
                                   64 * kMiB, 16 * kMiB, 4 * kMiB, std::uint64_t{0}}) {
    SCOPED_TRACE(room);
    const DumpPlan plan = PlanDump(size, kMostThreads, room);
    EXPECT_LE(plan.threads, before);
    before = plan.threads;
    EXPECT_GE(plan.threads, 1);
    EXPECT_LE(plan.chunk_size * static_cast<std::uint64_t>(plan.chunks_in_flight),
              kPositionsInFlight);
    // Each chunk in flight takes its listing's room (about four and a half bytes a position)
    // and a window or buffer; with more than one thread they all fit in half the room.
    if (plan.threads > 1) {
      EXPECT_LE(static_cast<std::uint64_t>(plan.chunks_in_flight) * plan.chunk_size * 11 / 2,
                room / 2);
    }
  }
  EXPECT_EQ(PlanDump(size, kMostThreads, std::uint64_t{1} << 40).threads, kMostThreads);
  EXPECT_EQ(PlanDump(size, 2, 0).threads, 1);
  const DumpPlan unbounded = PlanDump(size, 8), roomy = PlanDump(size, 8, std::uint64_t{1} << 40);
  EXPECT_EQ(roomy.threads, unbounded.threads);
  EXPECT_EQ(roomy.chunk_size, unbounded.chunk_size);
  EXPECT_EQ(roomy.buffers, unbounded.buffers);
}

}  // namespace
}  // namespace zenkar
