// What a thread is doing for a surface, for the crash report of a crash on that thread.
//
// The renderer and I/O threads set their state when they start and clear it when their
// loop ends; the host-thread surface calls set it for the length of the call:
//
//   crash::sentry::ThreadStateScope scope({surface, &Surface::crashSize, ThreadType::main});
//
// The crash handler reads the crashing thread's state without a lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::crash::sentry {

enum class ThreadType : uint8_t { main = 0, renderer = 1, io = 2 };
std::string_view enumName(ThreadType t);

// A surface's size in pixels, as the crash report shows it.
struct SurfaceSize {
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t padding_top = 0;
  uint32_t padding_bottom = 0;
  uint32_t padding_left = 0;
  uint32_t padding_right = 0;
};

struct ThreadState {
  // The surface whose work the thread is doing.
  const void* surface = nullptr;
  // Reads that surface's current size. Runs inside the crash handler: it must only read
  // plain fields (no locks, no allocation). May be null: the report then has no size.
  SurfaceSize (*size)(const void* surface) = nullptr;
  ThreadType type = ThreadType::main;
};

// The calling thread's state, or nullptr when it has none. Setting it the first time on a
// thread also gives the thread an alternate signal stack (see crash/handler.h).
const ThreadState* threadState();
void setThreadState(const ThreadState& state);
void clearThreadState();

// Sets the calling thread's state for the scope's lifetime.
class ThreadStateScope {
 public:
  explicit ThreadStateScope(const ThreadState& state) { setThreadState(state); }
  ~ThreadStateScope() { clearThreadState(); }
  ThreadStateScope(const ThreadStateScope&) = delete;
  ThreadStateScope& operator=(const ThreadStateScope&) = delete;
};

}  // namespace nuvix::crash::sentry
