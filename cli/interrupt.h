#pragma once

#include <atomic>

namespace tesmara::cli {

// Ctrl-C (or SIGTERM, SIGHUP) while a long command runs: the first one asks the
// command to stop at the next run and clean up; a second one ends the program at once.
class InterruptGuard {
 public:
  InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard();

  const std::atomic<bool>& Requested() const noexcept;
};

}  // namespace tesmara::cli
