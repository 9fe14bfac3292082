// A configuration file from arbitrary bytes: every line goes through the line iterator
// and the per-key dispatch (and the compatibility handlers when it fails); problems
// become diagnostics. Nothing may crash or leak.
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "config/lines.h"

using namespace nuvix;
using namespace nuvix::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto made = Config::makeDefault(Allocator::heap());
  if (!made) return 0;
  Config cfg = *made;
  StringReader reader({reinterpret_cast<const char*>(data), size});
  LineIterator lines(reader, "fuzz");
  while (auto line = lines.next()) {
    if (line->kind != LineIterator::Kind::argument) {
      if (auto d = lines.problemDiagnostic(*cfg._arena, *line))
        (void)cfg._diagnostics.append(*cfg._arena, *d);
      continue;
    }
    std::string_view arg = line->argument.substr(2);
    const size_t eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    Value value;
    if (eq != std::string_view::npos) value = arg.substr(eq + 1);
    if (!parseIntoField(cfg, key, value)) (void)applyCompatibility(cfg, key, value);
  }
  cfg.deinit();
  return 0;
}
