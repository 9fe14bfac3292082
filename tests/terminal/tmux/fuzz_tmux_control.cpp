// Fuzzes the tmux client with remote input. The first byte chooses: odd, the rest is a
// layout body, parsed with its checksum put in front (and once as it stands); even, the
// rest is control-mode data for the parser, whose notifications drive a viewer with real
// pane terminals. Every allocation of both is given back at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/log.h"
#include "support/failing_allocator.h"
#include "terminal/handlers/readonly.h"
#include "terminal/tmux/control.h"
#include "terminal/tmux/layout.h"
#include "terminal/tmux/viewer.h"

using namespace nuvix::terminal::tmux;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

namespace {
void layouts(std::string_view body) {
  char sum[8];
  std::snprintf(sum, sizeof sum, "%04x,", Layout::checksum(body));
  const std::string text = sum + std::string(body);
  nuvix::testing::FailingAllocator alloc;
  {
    Arena arena{alloc.allocator()};
    (void)Layout::parseWithChecksum(arena, text);
    (void)Layout::parseWithChecksum(arena, body);
    arena.deinit();
  }
  if (alloc.live() != 0) std::abort();
}

void control(std::string_view data) {
  nuvix::testing::FailingAllocator alloc;
  {
    // A small line limit, so that the limit is reached too.
    ControlParser parser(alloc.allocator(), 1 << 16);
    Viewer viewer(alloc.allocator(), &nuvix::terminal::handlers::replayInto);
    if (parser.init() && viewer.init()) {
      for (char c : data) {
        auto r = parser.put(static_cast<uint8_t>(c));
        if (!r) break;
        if (!*r) continue;
        const Notification& n = **r;
        if (n.tag == Notification::Tag::exit) break;
        for (const Viewer::Action& a : viewer.next(n))
          if (a.tag == Viewer::Action::Tag::command && a.command.empty()) std::abort();
      }
    }
    viewer.deinit();
    parser.deinit();
  }
  if (alloc.live() != 0) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    layouts(rest);
  else
    control(rest);
  return 0;
}
