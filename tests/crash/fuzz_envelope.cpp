// Feeds arbitrary bytes to the envelope reader: it must never read out of bounds, recurse
// without limit or crash, and an envelope it accepts must stay accepted when re-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crash/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = nuvix::crash::envelope::scan(text);
  const auto second = nuvix::crash::envelope::scan(text);
  if (first.ok() != second.ok()) std::abort();
  if (first.ok() && (first->items != second->items || first->has_event != second->has_event))
    std::abort();
  return 0;
}
