// The crash event: what the handler writes about a crash, and the before-send hook that
// adds the crashing thread's surface context.
//
// Everything here is async-signal-safe: it writes into caller buffers and reads only
// the calling thread's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crash/modules.h"
#include "crash/thread_state.h"
#include "crash/uuid.h"

namespace nuvix::crash::sentry {

// The "Dimensions" context of a crash on a surface's thread. A pixel value of 2^31 or
// more is stored as -1.
struct Dimensions {
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  int32_t grid_columns = 0;
  int32_t grid_rows = 0;
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};
// Columns and rows are the padded screen divided by the cell size, truncated, at least 1.
Dimensions dimensions(const SurfaceSize& size);

// What the hook adds to an event: the "thread-type" tag and, when the state can read its
// surface's size, the "Dimensions" context. Nothing when the thread has no state.
struct Additions {
  bool present = false;
  ThreadType type = ThreadType::main;
  bool has_dimensions = false;
  Dimensions dims;
};
Additions beforeSend(const ThreadState* state);
// The hook for the calling thread.
inline Additions beforeSend() {
  return beforeSend(threadState());
}

struct Tag {
  std::string_view key;
  std::string_view value;
};

// The parts of every event that are fixed when crash capture starts.
struct StaticContext {
  std::string_view release;
  std::span<const Tag> tags;
};

// One crash as the signal handler sees it.
struct Crash {
  int signal = 0;
  int code = 0;
  uint64_t fault_address = 0;
  uint64_t instruction_address = 0;  // 0 when unknown
  int64_t thread_id = 0;
  std::string_view thread_name;
  int64_t timestamp_seconds = 0;
  // The loaded objects, written as the event's debug images so that the instruction
  // address can be turned into a function and line later (tools/crash).
  std::span<const Module> modules;
};

// The name of a crash signal ("SIGSEGV") and its description ("Segmentation fault").
std::string_view signalName(int signal);
std::string_view signalDescription(int signal);

// Writes the envelope of one crash event into `out`, using `scratch` (of the same size)
// for the payload. Returns the envelope text, or an empty view when it did not fit.
std::string_view composeEnvelope(std::span<char> out, std::span<char> scratch, const Uuid& id,
                                 const Crash& crash, const Additions& additions,
                                 const StaticContext& context);

}  // namespace nuvix::crash::sentry
