/*
 * Turns the facts of a crash into an envelope with one JSON event, written into the caller's
 * buffers. beforeSend() gathers what the thread's state knows about its surface, and
 * composeEnvelope() combines that with the crash and the static context. The payload is written to
 * the scratch buffer first, because its size has to stand in the item header ahead of it; both are
 * then put together in the output buffer. Each writer is asked once, after its last write, whether
 * everything fitted.
 */
#include "crash/event.h"

#include <signal.h>

#include <cstring>

#include "crash/json.h"

namespace nuvix::crash::sentry {
namespace {

// Takes 64 bits so that cells() can pass its quotient without narrowing it first. 2147483647 is
// kept; 2147483648 becomes -1.
int32_t pixels(uint64_t v) {
  return v >= (uint64_t{1} << 31) ? -1 : static_cast<int32_t>(v);
}

// max(1, truncate(padded / cell)) in single precision, the padded length floored at 0.
int32_t cells(uint32_t screen, uint32_t pad_a, uint32_t pad_b, uint32_t cell) {
  // Added in 64 bits, since two 32-bit paddings can exceed 32 bits. For a screen of 1000, paddings
  // of 10 and 10 and a cell of 9, avail is 980 and 980 / 9 = 108.9 gives 108 cells.
  const uint64_t pad = uint64_t{pad_a} + pad_b;
  const uint64_t avail = screen > pad ? screen - pad : 0;
  // A zero cell size would make the quotient infinite or NaN, which cannot be converted to an
  // integer.
  if (cell == 0) return 1;
  const float n = static_cast<float>(avail) / static_cast<float>(cell);
  if (n < 1.0f) return 1;
  return pixels(static_cast<uint64_t>(n));
}

// Writes a key into the object that is open at the time, so it must be called while "mechanism" is
// still open.
void writeSignalMeta(json::Writer& w, const Crash& crash) {
  w.key("meta");
  w.beginObject();
  w.key("signal");
  w.beginObject();
  w.member("number", crash.signal);
  w.member("code", crash.code);
  w.member("name", signalName(crash.signal));
  w.endObject();
  w.endObject();
}

// "debug_meta": one image per loaded object: its file, build id and where it lay.
void writeDebugImages(json::Writer& w, std::span<const Module> modules) {
  w.key("debug_meta");
  w.beginObject();
  w.key("images");
  w.raw("[");
  for (size_t i = 0; i < modules.size(); ++i) {
    const Module& m = modules[i];
    // The array is written with raw brackets, so the commas between its elements are put in by
    // hand.
    if (i > 0) w.raw(",");
    w.beginObject();
    w.member("type", "elf");
    w.member("code_file", m.path);
    w.member("code_id", m.build_id);
    w.key("image_addr");
    w.hexString(m.image_addr);
    w.key("image_size");
    w.unsignedInteger(m.image_size);
    w.key("image_vmaddr");
    w.hexString(m.image_vmaddr);
    w.endObject();
  }
  w.raw("]");
  w.endObject();
}

void writePayload(json::Writer& w, const Uuid& id, const Crash& crash, const Additions& add,
                  const StaticContext& context) {
  const auto hex = id.hex();
  w.beginObject();
  w.member("event_id", std::string_view(hex.data(), hex.size()));
  w.member("timestamp", crash.timestamp_seconds);
  w.member("platform", "native");
  w.member("level", "fatal");
  w.member("release", context.release);

  w.key("tags");
  w.beginObject();
  for (const Tag& tag : context.tags)
    w.member(tag.key, tag.value);
  // The tag and the "Dimensions" context depend on the thread having state. The "contexts" object
  // itself is written either way and may be empty.
  if (add.present) w.member("thread-type", enumName(add.type));
  w.endObject();

  w.key("contexts");
  w.beginObject();
  if (add.present && add.has_dimensions) {
    w.key("Dimensions");
    w.beginObject();
    w.member("screen-width", add.dims.screen_width);
    w.member("screen-height", add.dims.screen_height);
    w.member("grid-columns", add.dims.grid_columns);
    w.member("grid-rows", add.dims.grid_rows);
    w.member("cell-width", add.dims.cell_width);
    w.member("cell-height", add.dims.cell_height);
    w.endObject();
  }
  w.endObject();

  w.key("exception");
  w.beginObject();
  w.key("values");
  w.raw("[");
  w.beginObject();
  w.member("type", signalName(crash.signal));
  w.member("value", signalDescription(crash.signal));
  w.member("thread_id", crash.thread_id);
  w.key("mechanism");
  w.beginObject();
  w.member("type", "signalhandler");
  w.key("handled");
  w.raw("false");
  w.key("data");
  w.beginObject();
  w.key("fault_address");
  w.hexString(crash.fault_address);
  w.endObject();
  writeSignalMeta(w, crash);
  w.endObject();
  w.endObject();
  w.raw("]");
  w.endObject();

  w.key("threads");
  w.beginObject();
  w.key("values");
  w.raw("[");
  w.beginObject();
  // The same id as the exception's thread_id above, which ties the two entries together.
  w.member("id", crash.thread_id);
  w.member("name", crash.thread_name);
  w.key("crashed");
  w.raw("true");
  w.key("current");
  w.raw("true");
  // An address of 0 means unknown, and the stack trace is then left out entirely. Otherwise it has
  // a single frame, the crashing instruction; no unwinding is done here.
  if (crash.instruction_address != 0) {
    w.key("stacktrace");
    w.beginObject();
    w.key("frames");
    w.raw("[");
    w.beginObject();
    w.key("instruction_addr");
    w.hexString(crash.instruction_address);
    w.endObject();
    w.raw("]");
    w.endObject();
  }
  w.endObject();
  w.raw("]");
  w.endObject();
  writeDebugImages(w, crash.modules);
  w.endObject();
}

}  // namespace

Dimensions dimensions(const SurfaceSize& s) {
  Dimensions d;
  d.screen_width = pixels(s.screen_width);
  d.screen_height = pixels(s.screen_height);
  // The grid is computed from the original sizes, not from the limited ones. A screen 2147483648
  // wide with cells of 8 and no padding is stored with width -1 but 268435456 columns.
  d.grid_columns = cells(s.screen_width, s.padding_left, s.padding_right, s.cell_width);
  d.grid_rows = cells(s.screen_height, s.padding_top, s.padding_bottom, s.cell_height);
  d.cell_width = pixels(s.cell_width);
  d.cell_height = pixels(s.cell_height);
  return d;
}

Additions beforeSend(const ThreadState* state) {
  Additions add;
  if (state == nullptr) return add;
  add.present = true;
  add.type = state->type;
  // Both the callback and the surface it is called with are needed; without either, the thread
  // type is still reported.
  if (state->size != nullptr && state->surface != nullptr) {
    add.has_dimensions = true;
    add.dims = dimensions(state->size(state->surface));
  }
  return add;
}

// The views refer to string literals, so they need no buffer and stay valid for the whole run.
// Signals not listed share one fallback name.
std::string_view signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    default:
      return "UNKNOWN";
  }
}

std::string_view signalDescription(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGILL:
      return "Illegal instruction";
    case SIGFPE:
      return "Floating-point exception";
    case SIGABRT:
      return "Aborted";
    case SIGTRAP:
      return "Trace/breakpoint trap";
    default:
      return "Fatal signal";
  }
}

std::string_view composeEnvelope(std::span<char> out, std::span<char> scratch, const Uuid& id,
                                 const Crash& crash, const Additions& additions,
                                 const StaticContext& context) {
  json::Writer payload(scratch.data(), scratch.size());
  writePayload(payload, id, crash, additions, context);
  // Stops before any header is written, because the size of a cut-off payload would give a wrong
  // length.
  if (!payload.ok()) return {};

  const auto hex = id.hex();
  json::Writer w(out.data(), out.size());
  w.beginObject();
  w.member("event_id", std::string_view(hex.data(), hex.size()));
  w.endObject();
  w.raw("\n");
  w.beginObject();
  w.member("type", "event");
  w.key("length");
  // Counts the payload's bytes only, not the line feed written after it, which is the form
  // envelope::scan() expects.
  w.unsignedInteger(payload.size());
  w.endObject();
  w.raw("\n");
  w.raw(payload.text());
  w.raw("\n");
  // `out` holds the two header lines as well as the payload, so a payload that fitted a scratch
  // buffer of the same size can still be too long here.
  if (!w.ok()) return {};
  return w.text();
}

}  // namespace nuvix::crash::sentry
