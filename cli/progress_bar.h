#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace tesmara::cli {

// How a batch shows its progress on stderr: a bar on a terminal and lines elsewhere
// (auto), either of them, or nothing.
enum class ProgressMode { Auto, None, Bar, Lines };

// A batch's progress on stderr (runs done, runs per second, time left), followed by its
// own thread. As a bar, one line redrawn a few times a second and wiped when it stops,
// for a terminal that understands it (TERM set, not "dumb"). As lines, a line at most
// once every `every` (a minute by default), for a log of Slurm or nohup, which keeps
// every line and shows no bar.
class ProgressBar {
 public:
  ProgressBar(const std::atomic<std::uint64_t>& done, std::uint64_t total, bool lines = false,
              std::chrono::milliseconds every = std::chrono::minutes(1));
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  static bool Wanted();

 private:
  void Draw(std::chrono::steady_clock::duration elapsed) const;
  void WriteLine(std::chrono::steady_clock::duration elapsed) const;

  const std::atomic<std::uint64_t>& Done;
  std::uint64_t Total;
  bool Lines;
  std::jthread Painter;
};

}  // namespace tesmara::cli
