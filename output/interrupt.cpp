#include "output/interrupt.h"

#include <csignal>
#include <iterator>

namespace tesmara {

namespace {

// A signal handler can only reach flags of static lifetime.
std::atomic<bool> InterruptFlag{false};
std::atomic<int> InterruptSignal{0};
// Lock-free, as a handler needs them. A bool may be so only through the compiler's library
// (GCC 12 on riscv64 has no byte-wide atomics of its own, and its library changes the byte
// by a compare-and-swap of the word around it): "sometimes" is as much as the compiler says.
static_assert(ATOMIC_BOOL_LOCK_FREE >= 1 && std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  InterruptSignal.store(signal);
  InterruptFlag.store(true);
}

// Ctrl-C, and the polite requests to end from a terminal or a job control.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(Signals)]{};
bool Installed[std::size(Signals)]{};

}  // namespace

InterruptGuard::InterruptGuard() {
  InterruptFlag.store(false);
  InterruptSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (std::size_t i = 0; i < std::size(Signals); ++i) {
    Installed[i] = false;
    if (sigaction(Signals[i], nullptr, &PreviousActions[i]) != 0) continue;
    if (PreviousActions[i].sa_handler == SIG_IGN) continue;
    Installed[i] = sigaction(Signals[i], &action, nullptr) == 0;
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(Signals); ++i) {
    if (Installed[i]) sigaction(Signals[i], &PreviousActions[i], nullptr);
  }
  InterruptFlag.store(false);
}

const std::atomic<bool>& InterruptGuard::Requested() const noexcept {
  return InterruptFlag;
}

bool InterruptGuard::Pending() noexcept {
  return InterruptFlag.load();
}

int InterruptGuard::ExitStatus() const noexcept {
  return 128 + InterruptSignal.load();
}

}  // namespace tesmara
