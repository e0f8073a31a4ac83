#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace tesmara::cli {

namespace {

// Rounds before choosing the form, so 3599.6 seconds become 3600 and read "1:00:00", not "60:00".
// 65 seconds read "1:05".
std::string Duration(double seconds) {
  const long long s = std::llround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

bool ProgressBar::Wanted() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
         std::string_view(term) != "dumb";
}

ProgressBar::ProgressBar(const std::atomic<std::uint64_t>& done, std::uint64_t total, bool lines,
                         std::chrono::milliseconds every)
    : Done(done), Total(total), Lines(lines) {
  // A bar is a nicety: without a thread to spare for it, the batch runs without one.
  try {
    Painter = std::jthread([this, every](const std::stop_token& stop) {
      const auto start = std::chrono::steady_clock::now();
      auto written = start;
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      const auto tick = std::min<std::chrono::milliseconds>(every, std::chrono::milliseconds(250));
      for (;;) {
        wake.wait_for(lock, stop, tick, [] { return false; });
        if (stop.stop_requested()) break;
        const auto now = std::chrono::steady_clock::now();
        if (!Lines) {
          Draw(now - start);
        } else if (now - written >= every) {
          WriteLine(now - start);
          written = now;
        }
      }
      if (!Lines) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
      }
    });
  } catch (const std::system_error&) {
    // No thread for the bar: the batch goes on without it.
  }
}

ProgressBar::~ProgressBar() {
  // There is nothing to join when the constructor could not start the thread.
  if (!Painter.joinable()) return;
  Painter.request_stop();
  Painter.join();
}

void ProgressBar::Draw(std::chrono::steady_clock::duration elapsed) const {
  constexpr int Width = 30;
  const std::uint64_t done = Done.load();
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // A total of zero counts as complete, which avoids dividing by it.
  const double share = Total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(Total);
  const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  // Rounds down: 50 of 200 runs is a share of 0.25, so 7 of the 30 places are filled. `done` must
  // not exceed Total, or the count of dots turns negative and the runs left wrap around.
  const int filled = static_cast<int>(share * Width);
  const std::string bar = std::string(filled, '#') + std::string(Width - filled, '.');
  // 50 of 200 runs in 10 seconds make 5 a second, so the 150 left show as "0:30". Before the first
  // run is done the rate is zero and no time can be given.
  const std::string left =
      rate > 0.0 ? Duration(static_cast<double>(Total - done) / rate) : std::string("--:--");
  std::fprintf(stderr, "\r[%s] %llu/%llu runs  %.0f runs/s  %s left\033[K", bar.c_str(),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(Total), rate,
               left.c_str());
  std::fflush(stderr);
}

void ProgressBar::WriteLine(std::chrono::steady_clock::duration elapsed) const {
  const std::uint64_t done = Done.load();
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double share = Total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(Total);
  const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  const std::string left =
      rate > 0.0 ? Duration(static_cast<double>(Total - done) / rate) : std::string("--:--");
  std::fprintf(stderr,
               "tesmara batch: %llu of %llu runs (%.0f %%) after %s, %.0f runs/s, %s left\n",
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(Total),
               100 * share, Duration(seconds).c_str(), rate, left.c_str());
  std::fflush(stderr);
}

}  // namespace tesmara::cli
