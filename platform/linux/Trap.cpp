// Processor traps inside a guarded body become a false result: the trap
// signals are caught for the body's duration and jump back to the guard.

#include <csetjmp>
#include <csignal>

#include "platform/Platform.h"

namespace Platform {

namespace {

// The guard of the innermost RunTrapGuarded in progress.
thread_local sigjmp_buf* activeGuard = nullptr;

void OnTrap(int signal) {
  if (activeGuard != nullptr) siglongjmp(*activeGuard, 1);
  // Not ours to handle: let it end the process as it would have.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int TrapSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int TrapCount = sizeof(TrapSignals) / sizeof(TrapSignals[0]);

// For its lifetime: the trap handlers in place and own as the innermost
// guard. Both are restored once, however the body is left: normally, by a
// trap or by a C++ exception passing through.
class GuardScope {
 public:
  explicit GuardScope(sigjmp_buf& own) : outer_(activeGuard) {
    struct sigaction action {};
    action.sa_handler = OnTrap;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int i = 0; i < TrapCount; ++i) sigaction(TrapSignals[i], &action, &previous_[i]);
    activeGuard = &own;
  }
  ~GuardScope() {
    activeGuard = outer_;
    for (int i = 0; i < TrapCount; ++i) sigaction(TrapSignals[i], &previous_[i], nullptr);
  }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  sigjmp_buf* const outer_;
  struct sigaction previous_[TrapCount];
};

}  // namespace

bool RunTrapGuarded(void (*body)(void*), void* context) {
  sigjmp_buf guard;
  GuardScope scope(guard);
  // Saving the signal mask lets the jump back unblock the trapping signal.
  if (sigsetjmp(guard, 1) != 0) return false;
  body(context);
  return true;
}

}  // namespace Platform
