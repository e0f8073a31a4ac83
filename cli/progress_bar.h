#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace tesmara::cli {

// A one-line progress bar on stderr (runs done, runs per second, time left),
// redrawn a few times a second by its own thread. Shown only when stderr is a
// terminal that understands it (TERM set, not "dumb"), so logs, pipes and editors' shells
// never see it; the line is wiped when it stops.
class ProgressBar {
 public:
  ProgressBar(const std::atomic<std::uint64_t>& done, std::uint64_t total);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  static bool Wanted();

 private:
  void Draw(std::chrono::steady_clock::duration elapsed) const;

  const std::atomic<std::uint64_t>& Done;
  std::uint64_t Total;
  std::jthread Painter;
};

}  // namespace tesmara::cli
