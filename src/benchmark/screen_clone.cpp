/*
 * Measures several ways of copying what a terminal shows. Setup resets the terminal, writes the
 * built-in rows and streams the data file over them, all before the clock starts; the step chosen
 * by the mode then works on that content. The returned benchmark carries this object's address as
 * its context, so the object must stay in place until the run is over.
 */
#include "benchmark/screen_clone.h"

#include <array>
#include <cstring>

#include "benchmark/data_file.h"
#include "benchmark/parser_stream.h"
#include "terminal/handlers/readonly.h"
#include "terminal/render/render_state.h"
#include "terminal/vt/stream.h"

namespace nuvix::benchmark {
namespace {

using ReadonlyStream = terminal::vt::Stream<terminal::handlers::ReadonlyHandler>;

// Copies the bytes of a record (a shallow copy: nothing it points to is duplicated)
// and keeps the copy live, so that an optimising build keeps the copy.
template <class T>
void copyRecord(const T& record) {
  // Raw bytes rather than a T, so no constructor or destructor runs and the original remains the
  // sole owner of what it points to.
  alignas(T) unsigned char copy[sizeof(T)];
  std::memcpy(copy, &record, sizeof(T));
  // Emits no instruction, but the address operand and the memory clobber make the compiler assume
  // the copy is read, so the memcpy cannot be dropped.
  asm volatile("" : : "r"(copy) : "memory");
}

template <class T>
void keepLive(T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

Res writeBuiltInText(terminal::Terminal& t) {
  ReadonlyStream stream(terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
  auto r = stream.nextSlice(std::string_view("\x1b[48;2;20;40;60m"));
  // All rows but the last end in a line break; one after the last row would scroll the first away.
  // With 80 rows, y runs from 0 to 78 for 79 lines, and the write after the loop fills row 80. The
  // r in the condition stops at the first error.
  for (uint16_t y = 0; r && y + 1 < t.rows(); ++y)
    r = stream.nextSlice(std::string_view("hello\r\n"));
  if (r) r = stream.nextSlice(std::string_view("hello"));
  if (!r) {
    kStreamBenchLog.warn("error writing screen content err={}", r.error());
    return Err(errors::BenchmarkFailed);
  }
  return ok();
}

Res applyDataFile(terminal::Terminal& t, DataFile& file) {
  ReadonlyStream stream(terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
  std::array<uint8_t, DataFile::kChunk> buffer;
  while (true) {
    auto n = file.read(buffer);
    if (!n) return file.readFailed(kStreamBenchLog);
    if (*n == 0) break;
    if (auto r = stream.nextSlice(std::span<const uint8_t>(buffer.data(), *n)); !r) {
      kStreamBenchLog.warn("error processing data file chunk err={}", r.error());
      return Err(errors::BenchmarkFailed);
    }
  }
  // The data may end inside an OSC sequence; the reset releases what the parser still holds before
  // the stream goes out of scope.
  stream.parser().oscParser().reset();
  return ok();
}

}  // namespace

Res ScreenClone::setup(void* self) {
  auto& b = *static_cast<ScreenClone*>(self);
  b.terminal.fullReset();
  if (auto r = writeBuiltInText(b.terminal); !r) return r;
  // A local file is enough here: the data is needed only to fill the terminal, so the steps never
  // touch the file and teardown has nothing to close.
  DataFile file;
  if (auto r = file.open(b.data, kStreamBenchLog); !r) return r;
  if (!file.held()) return ok();
  return applyDataFile(b.terminal, file);  // the file is closed on the way out
}

void ScreenClone::teardown(void*) {}

Res ScreenClone::stepNoop(void* self) {
  auto& b = *static_cast<ScreenClone*>(self);
  for (int i = 0; i < kRepeat; ++i)
    copyRecord(b.terminal.screen());
  return ok();
}

Res ScreenClone::stepClone(void* self) {
  auto& b = *static_cast<ScreenClone*>(self);
  // Held by reference, so the steps clone the terminal's own screen and no extra copy is made
  // first.
  const terminal::Screen& screen = b.terminal.screen();
  // Coordinates count from 0 and the corner is the last cell itself: 120 columns by 80 rows give
  // (119, 79).
  const auto bottom_right = terminal::page::Point::viewport(
      static_cast<uint16_t>(b.terminal.cols() - 1), static_cast<uint32_t>(b.terminal.rows() - 1));
  terminal::Screen copy;
  for (int i = 0; i < kRepeat; ++i) {
    auto r =
        screen.clone(screen.allocator(), terminal::page::Point::viewport(0, 0), bottom_right, copy);
    if (!r) {
      kStreamBenchLog.warn("error cloning screen err={}", r.error());
      return Err(errors::BenchmarkFailed);
    }
    keepLive(copy);
    // Each clone holds at least a page block: it goes before the next one is made.
    copy.deinit();
  }
  return ok();
}

Res ScreenClone::stepRender(void* self) {
  auto& b = *static_cast<ScreenClone*>(self);
  const Allocator alloc = b.terminal.screen().allocator();
  terminal::render::RenderState state;
  // This first update builds the snapshot from nothing; the loop then measures rebuilding an
  // existing one, which makes 1001 updates in a step without errors.
  auto r = state.update(alloc, b.terminal);
  for (int i = 0; r && i < kRepeat; ++i) {
    // Another screen recorded: the update rebuilds every row.
    state.screen = terminal::ScreenSet::Key::alternate;
    r = state.update(alloc, b.terminal);
    copyRecord(state);
  }
  // Runs before the result is checked, so the snapshot is released on failure as well as on
  // success.
  state.deinit(alloc);
  if (!r) {
    kStreamBenchLog.warn("error cloning screen err={}", r.error());
    return Err(errors::BenchmarkFailed);
  }
  return ok();
}

Benchmark ScreenClone::benchmark() {
  // Clone is the starting choice, so it serves an absent mode (value_or gives 1) and needs no
  // assignment in the switch.
  Benchmark out{this, &stepClone, &setup, &teardown};
  switch (static_cast<Mode>(mode.value_or(1))) {
    case Mode::noop:
      out.step = &stepNoop;
      break;
    case Mode::clone:
      break;
    case Mode::render:
      out.step = &stepRender;
      break;
  }
  return out;
}

}  // namespace nuvix::benchmark
