#include "output/interrupt.h"

#include <csignal>
#include <iterator>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#endif

namespace tesmara {

namespace {

// A signal handler can only reach flags of static lifetime.
std::atomic<bool> InterruptFlag{false};
std::atomic<int> InterruptSignal{0};
// Lock-free, as a handler needs them. A bool may be so only through the compiler's library
// (GCC 12 on riscv64 has no byte-wide atomics of its own, and its library changes the byte
// by a compare-and-swap of the word around it): "sometimes" is as much as the compiler says.
static_assert(ATOMIC_BOOL_LOCK_FREE >= 1 && std::atomic<int>::is_always_lock_free);

#ifdef _WIN32

// A console's events as the signals they stand for, so that the exit statuses are those of
// every other system: Ctrl-C 130, Ctrl-Break 143 (a request to end), the console closed or
// the session ending 129.
constexpr int HangUp = 1;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGTERM;
    default:
      return HangUp;
  }
}

// Runs on a thread of its own that the system starts. The first event asks the command to
// stop; a second one ends the program at once, as a second Ctrl-C does elsewhere.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = SignalOf(event);
  if (InterruptFlag.load()) std::_Exit(128 + InterruptSignal.load());
  InterruptSignal.store(signal);
  InterruptFlag.store(true);
  return TRUE;
}

bool Installed = false;

void Install() {
  Installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void Uninstall() {
  if (Installed) ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  Installed = false;
}

#else

extern "C" void OnInterrupt(int signal) {
  // The number goes in before the flag, so whoever sees the flag set never reads signal 0.
  InterruptSignal.store(signal);
  InterruptFlag.store(true);
}

// Ctrl-C, and the polite requests to end from a terminal or a job control.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(Signals)]{};
bool Installed[std::size(Signals)]{};

void Install() {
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

void Uninstall() {
  for (std::size_t i = 0; i < std::size(Signals); ++i) {
    if (Installed[i]) sigaction(Signals[i], &PreviousActions[i], nullptr);
  }
}

#endif

}  // namespace

InterruptGuard::InterruptGuard() {
  InterruptFlag.store(false);
  InterruptSignal.store(0);
  Install();
}

InterruptGuard::~InterruptGuard() {
  Uninstall();
  InterruptFlag.store(false);
}

const std::atomic<bool>& InterruptGuard::Requested() const noexcept {
  return InterruptFlag;
}

bool InterruptGuard::Pending() noexcept {
  return InterruptFlag.load();
}

int InterruptGuard::ExitStatus() const noexcept {
  // SIGINT (2) gives 130; with no signal yet, 128.
  return 128 + InterruptSignal.load();
}

}  // namespace tesmara
