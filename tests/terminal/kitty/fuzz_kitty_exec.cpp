// Fuzzes kitty graphics execution on a terminal: records separated by newlines are
// graphics command bodies (after the G) or, by their first byte, a terminal operation
// that moves rows under the placements ('!' line feeds, '%' resize, '@' screen switch,
// '#' erase display, '^' a new byte limit). After every record the image stores of both
// screens must be consistent: their byte totals, images behind every placement, pinned
// placements on distinct tracked pins, the limit kept; every terminal invariant holds
// every 16 records and at the end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "terminal/kitty/graphics_command.h"
#include "terminal/kitty/graphics_storage.h"
#include "terminal/terminal_fuzzing.h"
#include "terminal/terminal_kitty.h"

using namespace nuvix;
using namespace nuvix::terminal;

namespace {

void checkTerminal(const Terminal& t) {
  if (const std::string e = testing::checkTerminal(t); !e.empty()) {
    std::fprintf(stderr, "%s\n", e.c_str());
    std::abort();
  }
}

void checkStores(const Terminal& t, bool limit_kept) {
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    const Screen* s = t.screens().get(key);
    if (s == nullptr) continue;
    const auto& store = s->kitty_images;
    size_t bytes = 0;
    for (const auto& entry : store.images)
      bytes += entry.second.data.size();
    if (bytes != store.total_bytes) std::abort();
    if (limit_kept && store.total_limit != 0 && store.total_bytes > store.total_limit) std::abort();
    const auto& tracked = s->pages().trackedPins();
    const std::set<page::PageList::Pin*> tracked_set(tracked.begin(), tracked.end());
    std::set<page::PageList::Pin*> seen;
    for (const auto& [key_, placement] : store.placements) {
      if (!store.images.count(key_.image_id)) std::abort();
      if (page::PageList::Pin* pin = placement.pin()) {
        if (!tracked_set.count(pin) || !seen.insert(pin).second) std::abort();
      }
    }
  }
}

void runCommand(Terminal& t, const uint8_t* body, size_t len) {
  kitty::CommandParser parser(Allocator::heap(), 1 << 16);
  for (size_t i = 0; i < len; ++i)
    if (!parser.feed(body[i])) return;
  auto command = parser.complete();
  if (!command) return;
  auto response = executeKittyGraphics(Allocator::heap(), t, *command);
  if (response) {
    std::array<uint8_t, 1024> buf{};
    if (!response->encode(buf)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal& t = testing::beginInput(12, 6, page::std_page_size);
  t.setPixelSize(120, 120);
  (void)t.screen().kitty_images.setLimit(t.screen().pages(), 4096);
  bool limit_kept = true;

  size_t start = 0;
  for (unsigned records = 0; start < size && records < 128; ++records) {
    size_t end = start;
    while (end < size && data[end] != '\n')
      ++end;
    const uint8_t* rec = data + start;
    const size_t len = end - start;
    const uint8_t arg0 = len > 1 ? rec[1] : 0;
    const uint8_t arg1 = len > 2 ? rec[2] : 0;
    switch (len == 0 ? 0 : rec[0]) {
      case '!':
        for (unsigned i = 0; i < arg0; ++i)
          (void)t.index();
        break;
      case '%':
        (void)t.resize(static_cast<uint16_t>(1 + arg0 % 30), static_cast<uint16_t>(1 + arg1 % 12));
        break;
      case '@':
        (void)t.switchScreen(t.isAlternateActive() ? ScreenSet::Key::primary
                                                   : ScreenSet::Key::alternate);
        break;
      case '#':
        t.eraseDisplay(ansi::EraseDisplayMode::complete, false);
        break;
      case '^': {
        auto& store = t.screen().kitty_images;
        // Eviction reaches any non-zero limit, so the limit holds afterwards too.
        if (!store.setLimit(t.screen().pages(), size_t{arg0} * 64)) limit_kept = false;
        break;
      }
      default:
        runCommand(t, rec, len);
        break;
    }
    checkStores(t, limit_kept);
    if (records % 16 == 15) checkTerminal(t);
    start = end + 1;
  }
  checkTerminal(t);
  testing::endInput(t);
  return 0;
}
