#include "cli/interrupt.h"

#include <csignal>

namespace tesmara::cli {

namespace {

// A signal handler can only reach a flag of static lifetime.
std::atomic<bool> InterruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { InterruptFlag.store(true); }

struct sigaction PreviousAction {};

}  // namespace

InterruptGuard::InterruptGuard() {
  InterruptFlag.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &PreviousAction);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &PreviousAction, nullptr); }

const std::atomic<bool>& InterruptGuard::Requested() const noexcept { return InterruptFlag; }

}  // namespace tesmara::cli
