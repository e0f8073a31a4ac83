#include "cli/interrupt.h"

#include <csignal>
#include <iterator>

namespace tesmara::cli {

namespace {

// A signal handler can only reach a flag of static lifetime.
std::atomic<bool> InterruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  InterruptFlag.store(true);
}

// Ctrl-C, and the polite requests to end from a terminal or a job control.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(Signals)]{};

}  // namespace

InterruptGuard::InterruptGuard() {
  InterruptFlag.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(Signals); ++i)
    sigaction(Signals[i], &action, &PreviousActions[i]);
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(Signals); ++i)
    sigaction(Signals[i], &PreviousActions[i], nullptr);
}

const std::atomic<bool>& InterruptGuard::Requested() const noexcept {
  return InterruptFlag;
}

}  // namespace tesmara::cli
