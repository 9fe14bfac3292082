#include "crash/thread_state.h"

#include "crash/modules.h"
#include "os/alt_stack.h"

namespace nuvix::crash::sentry {
namespace {

struct Slot {
  ThreadState state;
  bool present = false;
};

// Initial-exec TLS: reading it inside a signal handler never calls into the dynamic
// loader (which may allocate on a thread's first access to a dynamic TLS block).
thread_local constinit Slot g_slot __attribute__((tls_model("initial-exec")));

}  // namespace

std::string_view enumName(ThreadType t) {
  switch (t) {
    case ThreadType::main:
      return "main";
    case ThreadType::renderer:
      return "renderer";
    case ThreadType::io:
      return "io";
  }
  return "main";
}

const ThreadState* threadState() {
  return g_slot.present ? &g_slot.state : nullptr;
}

void setThreadState(const ThreadState& state) {
  // A thread that works for a surface can run out of stack; give it the alternate stack
  // the crash handler needs then.
  os::ensureAltStack();
  // Surface work is where new objects get loaded (GPU drivers, fonts' libraries): the
  // crash report's list of loaded objects is brought up to date here, outside any handler.
  refreshModules();
  g_slot.state = state;
  g_slot.present = true;
}

void clearThreadState() {
  g_slot = Slot{};
}

}  // namespace nuvix::crash::sentry
