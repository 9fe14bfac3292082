// Key encoding per key: a mix of the events a session types (letters, control
// combinations, cursor and function keys) through the legacy and the kitty encodings.
// Short encodings go into the 38-byte stack buffer and must allocate nothing: the
// "allocations" counter is the heap and growth-allocator allocations of one pass over
// all the keys.
#include <benchmark/benchmark.h>

#include <vector>

#include "../terminal/counting_allocator.h"
#include "input/key_encode.h"
#include "support/alloc_counter.h"
#include "termio/message.h"

namespace nuvix::bench {
namespace {

using input::KeyEvent;
using input::key::Key;
namespace key_encode = input::key_encode;
namespace mods = input::mods;

KeyEvent press(Key k, std::string_view text, input::Mods m = 0) {
  KeyEvent e;
  e.key = k;
  e.text = text;
  e.mods = m;
  e.unshifted_codepoint = input::key::codepoint(k).value_or(0);
  return e;
}

std::vector<KeyEvent> typing() {
  return {
      press(Key::key_l, "l"),
      press(Key::key_s, "s"),
      press(Key::space, " "),
      press(Key::minus, "-"),
      press(Key::key_a, "A", mods::shift),
      press(Key::enter, "\r"),
      press(Key::key_c, "c", mods::ctrl),
      press(Key::arrow_up, {}),
      press(Key::arrow_left, {}, mods::ctrl | mods::shift),
      press(Key::f5, {}),
      press(Key::backspace, "\x7f"),
      press(Key::tab, "\t", mods::shift),
      press(Key::key_i, "i", mods::ctrl),
      press(Key::key_b, "b", mods::alt),
      press(Key::escape, "\x1b"),
      press(Key::key_e, "\xc3\xa9"),
  };
}

size_t encodeAll(const std::vector<KeyEvent>& events, const key_encode::Options& opts,
                 Allocator growth, benchmark::State& state) {
  size_t bytes = 0;
  for (const KeyEvent& e : events) {
    char buf[38];
    input::ByteWriter w(buf, growth);
    if (!key_encode::encode(w, e, opts)) state.SkipWithError("encoding failed");
    bytes += w.size();
    benchmark::DoNotOptimize(buf);
  }
  return bytes;
}

void run(benchmark::State& state, const key_encode::Options& opts) {
  const std::vector<KeyEvent> events = typing();
  CountingAllocator growth;
  size_t bytes = 0;
  for (auto _ : state)
    bytes += encodeAll(events, opts, growth.allocator(), state);
  const auto keys = static_cast<double>(state.iterations() * events.size());
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  state.counters["ns/key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes/key"] = static_cast<double>(bytes) / keys;

  // One more pass with the heap counted, outside the framework's own bookkeeping.
  const size_t grown_before = growth.count;
  size_t heap_allocations = 0;
  {
    testing::AllocationCounter heap;
    encodeAll(events, opts, growth.allocator(), state);
    heap_allocations = heap.allocations();
  }
  state.counters["allocations"] =
      static_cast<double>(growth.count - grown_before + heap_allocations);
}

void BM_KeyEncodeLegacy(benchmark::State& state) {
  run(state, {});
}

void BM_KeyEncodeModifyOtherKeys(benchmark::State& state) {
  key_encode::Options o;
  o.modify_other_keys_state_2 = true;
  o.cursor_key_application = true;
  run(state, o);
}

void BM_KeyEncodeKittyDisambiguate(benchmark::State& state) {
  key_encode::Options o;
  o.kitty_flags = key_encode::kitty_flags::disambiguate;
  run(state, o);
}

void BM_KeyEncodeKittyAllFlags(benchmark::State& state) {
  key_encode::Options o;
  o.kitty_flags = key_encode::kitty_flags::all;
  run(state, o);
}

// The surface's whole road for an unbound key once the modes are read: encoding into the
// stack buffer, then the I/O write message, which carries short encodings inline.
void BM_KeyEncodeToWriteMessage(benchmark::State& state) {
  const std::vector<KeyEvent> events = typing();
  const key_encode::Options opts;
  CountingAllocator messages;
  const Allocator alloc = messages.allocator();
  const auto pass = [&] {
    for (const KeyEvent& e : events) {
      char buf[termio::Message::kSmallCapacity];
      input::ByteWriter w(buf);
      if (!key_encode::encode(w, e, opts)) state.SkipWithError("encoding failed");
      auto m = termio::Message::writeReq(&alloc, w.bytes());
      if (!m) state.SkipWithError("message failed");
      benchmark::DoNotOptimize(*m);
      m->deinit();
    }
  };
  for (auto _ : state)
    pass();
  const auto keys = static_cast<double>(state.iterations() * events.size());
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  state.counters["ns/key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const size_t before = messages.count;
  size_t heap_allocations = 0;
  {
    testing::AllocationCounter heap;
    pass();
    heap_allocations = heap.allocations();
  }
  state.counters["allocations"] = static_cast<double>(messages.count - before + heap_allocations);
}

BENCHMARK(BM_KeyEncodeLegacy);
BENCHMARK(BM_KeyEncodeToWriteMessage);
BENCHMARK(BM_KeyEncodeModifyOtherKeys);
BENCHMARK(BM_KeyEncodeKittyDisambiguate);
BENCHMARK(BM_KeyEncodeKittyAllFlags);

}  // namespace
}  // namespace nuvix::bench
