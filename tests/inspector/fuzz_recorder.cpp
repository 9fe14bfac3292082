// The VT-event recorder under arbitrary remote output: bytes go in as the surface's
// output path feeds them (ground-state bytes on the direct path, the rest through the
// parser), with the ring capped and every event freed at the end. The first input byte
// picks the exclusion set and whether recording is paused.
#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "inspector/vt_event.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

using namespace nuvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  terminal::Terminal terminal;
  terminal::Terminal::Options options;
  options.cols = 40;
  options.rows = 10;
  if (!terminal.init(Allocator::heap(), options)) return 0;
  {
    inspector::termio::VTEventRing ring;
    if (!ring.resize(2)) return 0;
    ImGuiTextFilter filter("");
    terminal::vt::Stream<inspector::termio::VTHandler> stream(
        inspector::termio::VTHandler(ring, terminal, filter, Allocator::heap()), Allocator::heap());
    stream.handler().excluded_actions = static_cast<uint16_t>((data[0] & 0x7f) << 4);
    stream.handler().recording = (data[0] & 0x80) == 0;
    for (size_t i = 1; i < size; ++i) {
      const uint8_t b = data[i];
      if (stream.parser().state() == terminal::vt::ParserState::ground)
        (void)stream.nextSlice(std::span<const uint8_t>(&b, 1));
      else
        (void)stream.nextNonUtf8(b);
      if (ring.len() > inspector::termio::kMaxVTEvents) __builtin_trap();
    }
    inspector::termio::clearEvents(ring, Allocator::heap());
  }
  terminal.deinit();
  return 0;
}
