// A configuration file from arbitrary bytes, loaded as a file is: every line goes
// through the line iterator, the per-key dispatch and the compatibility handlers, and
// problems become diagnostics (bounded in number). The record is then cloned and its
// recorded steps replayed onto the clone. Nothing may crash or leak, and a clone
// keeps every diagnostic.
#include <cstddef>
#include <cstdint>

#include "config/clone.h"
#include "config/config.h"
#include "config/lines.h"
#include "config/load.h"

using namespace nuvix;
using namespace nuvix::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto made = Config::makeDefault(Allocator::heap());
  if (!made) return 0;
  Config cfg = *made;
  StringReader reader({reinterpret_cast<const char*>(data), size});
  LineIterator lines(reader, "fuzz");
  FileArgs source(lines);
  if (!loadIter(cfg, Allocator::heap(), source)) __builtin_trap();
  if (cfg._diagnostics.size() > DiagnosticList::kMaxKept + 1) __builtin_trap();

  auto copy = clone(cfg, Allocator::heap());
  if (!copy) __builtin_trap();
  if (copy->_diagnostics.size() != cfg._diagnostics.size()) __builtin_trap();
  for (size_t i = 0; i < cfg._diagnostics.size(); ++i)
    if (copy->_diagnostics.text(i) != cfg._diagnostics.text(i)) __builtin_trap();

  // The recorded steps replayed onto the clone, as a rebuild replays them (onto a
  // record of its own: a fresh one there, the clone here to keep each run short).
  ReplayIterator replay(cfg._replay_steps.span());
  if (!loadIter(*copy, Allocator::heap(), replay)) __builtin_trap();
  copy->deinit();
  cfg.deinit();
  return 0;
}
