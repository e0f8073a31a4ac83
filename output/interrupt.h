#pragma once

#include <atomic>

namespace tesmara {

// Ctrl-C (or SIGTERM, SIGHUP) while a long command runs: the first one asks the command to
// stop at the next run and clean up; a second one ends the program at once. A signal that was
// ignored when the program started stays ignored: `nohup` and a background job of a script
// rely on it.
class InterruptGuard {
 public:
  InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard();

  const std::atomic<bool>& Requested() const noexcept;
  // Whether a guard now in place has been asked to stop: what the output module checks
  // while it waits for a pipe's reader and before it commits a command's files.
  static bool Pending() noexcept;
  // The exit status for the signal that came, as a shell reports a job it ended: 128 + n.
  int ExitStatus() const noexcept;
};

}  // namespace tesmara
