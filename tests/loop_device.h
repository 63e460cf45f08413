// A read-only loop device over a file, for the tests that read a disk as the tool reads one.
// POSIX (Linux) only.
#ifndef ZENKAR_TESTS_LOOP_DEVICE_H_
#define ZENKAR_TESTS_LOOP_DEVICE_H_

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zenkar::testing {

// The device set up over `path` (/dev/loopN), or empty with why not in `why`: setting one up
// takes root, and a container may have no loop devices at all.
inline std::string AttachLoopDevice(const std::string& path, std::string& why) {
  const std::string attach = "losetup --find --show --read-only '" + path + "' 2>/dev/null";
  FILE* p = popen(attach.c_str(), "r");
  if (p == nullptr) {
    why = "popen failed";
    return "";
  }
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int status = pclose(p);
  std::string device = got ? line : "";
  if (!device.empty() && device.back() == '\n') device.pop_back();
  if (status != 0 || device.rfind("/dev/", 0) != 0) {
    why = "no loop device can be set up here: `losetup --find --show --read-only " + path +
          "` failed (status " + std::to_string(status) + ")";
    return "";
  }
  return device;
}

inline void DetachLoopDevice(const std::string& device) {
  std::system(("losetup --detach '" + device + "'").c_str());
}

}  // namespace zenkar::testing

#endif  // ZENKAR_TESTS_LOOP_DEVICE_H_
