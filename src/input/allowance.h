// A count of grants that tests set to make the system's refusals happen on purpose: a thread that
// does not start, memory that is not given. Unset, every request is granted.
#ifndef ZENKAR_INPUT_ALLOWANCE_H_
#define ZENKAR_INPUT_ALLOWANCE_H_

#include <atomic>

namespace zenkar {

class Allowance {
 public:
  // The next `grants` requests are granted and every one after is refused; negative: all are.
  void Set(int grants) { left_.store(grants, std::memory_order_relaxed); }

  // Whether this request is granted; takes one grant when they are counted.
  bool Take() {
    int left = left_.load(std::memory_order_relaxed);
    while (left >= 0) {
      if (left == 0) return false;
      if (left_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
    }
    return true;
  }

 private:
  std::atomic<int> left_{-1};
};

}  // namespace zenkar

#endif  // ZENKAR_INPUT_ALLOWANCE_H_
