#include "platform/guarded_mapping.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace platform {
namespace {

// One guarded call on a thread's stack; `outer` is the guard it runs inside, if any.
struct Guard {
  sigjmp_buf jump;
  uintptr_t begin = 0;
  uintptr_t end = 0;
  Guard* outer = nullptr;
};

// Written only by its own thread and read by the handler on that thread: the signal fences below keep
// the compiler from moving the stores across the body.
thread_local Guard* tGuard = nullptr;

struct sigaction gPrevious;
std::once_flag gInstalled;

// Hands a SIGBUS that no guard takes to whoever had it before. With the default action (or none that
// could do anything about a fault) the default is put back and the signal raised again, so that the
// program ends as it would have without this handler.
void Chain(int signal, siginfo_t* info, void* context) {
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(signal, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    return gPrevious.sa_handler(signal);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  // Unblocked only as the handler returns: a fault then runs again into the default action.
  raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  Guard* guard = tGuard;
  while (guard && !(address >= guard->begin && address < guard->end)) guard = guard->outer;
  // si_code > 0: raised by a fault, not sent by kill() or raise().
  if (guard && info->si_code > 0) {
    // The jump does not restore the signal mask (that would cost a system call per guarded call):
    // SIGBUS, blocked while its handler runs, is unblocked here so that the next fault is caught again.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    siglongjmp(guard->jump, 1);
  }
  Chain(signal, info, context);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

int RunGuarded(const void* begin, size_t bytes, void (*body)(void*), void* context) noexcept {
  if (bytes == 0) {
    body(context);
    return 0;
  }
  std::call_once(gInstalled, Install);
  Guard guard;
  guard.begin = reinterpret_cast<uintptr_t>(begin);
  guard.end = guard.begin + bytes;
  guard.outer = tGuard;
  if (sigsetjmp(guard.jump, 0) != 0) {
    tGuard = guard.outer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return EIO;
  }
  tGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = guard.outer;
  return 0;
}

int GuardedCopy(void* target, const void* source, size_t bytes) noexcept {
  return Guarded(source, bytes, [&] { std::memcpy(target, source, bytes); });
}

}  // namespace platform
