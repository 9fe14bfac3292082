#include "os/alt_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace nuvix::os {
namespace {

// Room for the crash handler, which composes its report in static buffers.
constexpr size_t kAltStackSize = 64 * 1024;

struct AltStack {
  void* base = nullptr;
  ~AltStack() {
    if (base == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;
// Asked once per thread: the check is a system call, and host threads enter the core on
// every write of remote output.
thread_local bool t_checked = false;

}  // namespace

void ensureAltStack() {
  if (t_checked) return;
  t_checked = true;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  void* base = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = base;
  stack.ss_size = kAltStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(base, kAltStackSize);
    return;
  }
  t_alt_stack.base = base;
}

}  // namespace nuvix::os
