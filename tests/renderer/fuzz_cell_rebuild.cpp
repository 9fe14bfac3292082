// Fuzzes the cell rebuild: arbitrary bytes go through the read-only stream into a small
// terminal, whose snapshot is turned into cells with the default fonts, a preedit taken
// from the input and the link patterns of the default configuration. Every glyph must lie
// inside the grid and every list must be where the draw looks for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/finalize.h"
#include "font/shared_grid_set.h"
#include "renderer/cell_rebuild.h"
#include "renderer/renderer.h"
#include "terminal/handlers/readonly.h"
#include "terminal/render/render_state.h"
#include "terminal/vt/stream.h"

namespace {

using namespace nuvix;
using namespace nuvix::renderer;

constexpr size_t kMaxBytes = 4096;
constexpr uint16_t kCols = 12, kRows = 5;

struct World {
  font::SharedGridSet set;
  font::SharedGrid* grid = nullptr;
  std::unique_ptr<CellBuilder> builder;
  std::shared_ptr<const LinkPatterns> links;

  World() {
    auto made = config::Config::makeDefault(Allocator::heap());
    config::Config cfg = std::move(*made);
    (void)config::finalize(cfg);
    auto ref = set.ref(font::FontConfig::fromConfig(cfg), font::RequestedSize{10, 96, 96});
    const DerivedConfig d = DerivedConfig::init(cfg);
    cfg.deinit();
    if (!ref) std::abort();
    grid = ref->grid;
    builder = std::make_unique<CellBuilder>(grid);
    builder->setConfig(d.cells);
    links = d.links;
  }
};

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "cell rebuild broke: %s\n", what);
  std::abort();
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  size = std::min(size, kMaxBytes);
  terminal::Terminal t;
  terminal::Terminal::Options o;
  o.cols = kCols;
  o.rows = kRows;
  o.max_scrollback = 1;
  o.colors.background.default_value = terminal::ansi::RGB{0, 0, 0};
  o.colors.foreground.default_value = terminal::ansi::RGB{0xff, 0xff, 0xff};
  if (!t.init(Allocator::heap(), o)) return 0;
  terminal::render::RenderState snapshot;
  CellBuffers buffers;
  CellUniforms uniforms;
  LinkSet links;
  // The first bytes choose the preedit and the cursor shape; the rest is remote output.
  std::vector<PreeditCodepoint> preedit;
  const size_t preedit_len = size > 0 ? data[0] % 24 : 0;
  for (size_t i = 1; i <= preedit_len && i < size; ++i)
    preedit.push_back({0x41u + (data[i] & 0x3F), (data[i] & 0x40) != 0});
  const size_t start = std::min(size, preedit_len + 1);
  {
    terminal::vt::Stream<terminal::handlers::ReadonlyHandler> s(
        terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
    const std::string_view bytes(reinterpret_cast<const char*>(data) + start, size - start);
    // Two halves, two frames: the second rebuild is incremental.
    for (const std::string_view part :
         {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)}) {
      (void)s.nextSlice(part);
      if (!snapshot.update(Allocator::heap(), t)) break;
      links.reset(snapshot.cols, snapshot.rows);
      CellFrame frame;
      frame.links = &links;
      frame.cursor = static_cast<CursorStyle>(size % 5);
      if (!preedit.empty()) frame.preedit = std::span<const PreeditCodepoint>(preedit);
      if (!world.builder->rebuildCells(snapshot, buffers, uniforms, frame)) continue;
      check(buffers.text_lists.size() == size_t{kRows} + 2, "list count");
      check(buffers.bg_colors.size() == size_t{kCols} * kRows, "background count");
      check(buffers.text_lists.front().size() <= 1 && buffers.text_lists.back().size() <= 1,
            "cursor lists hold one entry");
      for (size_t l = 1; l <= kRows; ++l)
        for (const CellText& e : buffers.text_lists[l])
          check(e.grid_pos[0] < kCols && e.grid_pos[1] == l - 1, "glyph outside its row");
    }
  }
  snapshot.deinit(Allocator::heap());
  return 0;
}
