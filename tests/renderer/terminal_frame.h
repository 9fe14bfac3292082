// A terminal fed remote bytes through the read-only stream handler, with a font grid over
// the hermetic fonts, for the tests that turn terminal state into cells and frames.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "font/grid_fixture.h"
#include "renderer/frame_update.h"
#include "terminal/handlers/readonly.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer::testing {

inline constexpr terminal::ansi::RGB kTestBackground{0x1c, 0x1e, 0x26};
inline constexpr terminal::ansi::RGB kTestForeground{0xd8, 0xd8, 0xd0};

struct FedTerminal {
  terminal::Terminal term;
  terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream{
      terminal::handlers::ReadonlyHandler{&term}, Allocator::heap()};

  FedTerminal(uint16_t cols, uint16_t rows) {
    terminal::Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = 1'000'000;
    o.colors.background.default_value = kTestBackground;
    o.colors.foreground.default_value = kTestForeground;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
  }
  void feed(std::string_view bytes) { EXPECT_TRUE(stream.nextSlice(bytes).ok()); }
};

// A grid of the default font configuration at 12 points, 96 dpi.
class GridFixture {
 public:
  GridFixture() {
    nuvix::testing::useHermeticFonts();
    auto r = set_.ref(font::testing::fontConfig({}), font::testing::kGridSize);
    EXPECT_TRUE(r) << (r ? "" : font::errorName(r.error()));
    if (r) grid_ = r->grid;
  }
  font::SharedGrid& grid() { return *grid_; }

 private:
  font::SharedGridSet set_;
  font::SharedGrid* grid_ = nullptr;
};

}  // namespace nuvix::renderer::testing
