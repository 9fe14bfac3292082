/*
 * Feeds escape sequences to a small terminal, lets FrameUpdate turn it into cells, and checks the
 * cells, uniforms, links, cursor shape and scrollbar messages that come out. The fixture points
 * the shared state at its terminal; make() has to run first, since it creates the updater that
 * frame() dereferences. A test then alternates feeding bytes or changing the shared state with
 * frame(), and calls drawFrame where it looks at what the host received. The updater keeps state
 * from one frame to the next, so the order of feeds and frames is part of what is tested.
 */
#include "renderer/frame_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "renderer/renderer_fixture.h"
#include "renderer/terminal_frame.h"

namespace nuvix::renderer {
namespace {

using terminal::Terminal;

class FrameUpdateTest : public testing::RendererTest {
 protected:
  static constexpr uint16_t kCols = 20, kRows = 4;

  void SetUp() override {
    RendererTest::SetUp();
    shared_.terminal = &t_.term;
  }
  // The renderer and the updater get the same configuration. A second call would replace the
  // updater, and with it the update count and any hold in progress.
  void make(const DerivedConfig& config = {}) {
    makeRenderer(config);
    update_.emplace(&fonts_.grid(), config);
  }
  // A failed ASSERT here returns only from this helper, so the calling test goes on with its next
  // line.
  void frame(bool blink_visible = true) {
    auto r = update_->updateFrame(*renderer_, shared_, blink_visible);
    ASSERT_TRUE(r) << errorName(r.error());
  }
  // Draws the link set as one character per column, so an expectation reads like the row on
  // screen.
  std::string linkRow(uint32_t y) {
    std::string out;
    for (uint16_t x = 0; x < kCols; ++x)
      out += update_->links().contains(x, y) ? 'L' : '.';
    return out;
  }

  // Declared before update_, which is given the address of this grid: members are destroyed in
  // reverse order, so the grid outlives the updater.
  testing::GridFixture fonts_;
  testing::FedTerminal t_{kCols, kRows};
  SharedState shared_;
  std::optional<FrameUpdate> update_;
};

TEST_F(FrameUpdateTest, SynchronizedOutputLeavesTheFrameAsItWas) {
  make();
  t_.feed("\x1b[?2026hhello");
  frame();
  // The update counts even though the hold kept it from building cells.
  EXPECT_EQ(update_->updateCount(), 1u);
  EXPECT_EQ(renderer_->cells().size, (GridSize{0, 0})) << "no rebuild while synchronised";
  t_.feed("\x1b[?2026l");
  frame();
  EXPECT_EQ(renderer_->cells().size, (GridSize{kCols, kRows}));
  // List 0 is kept for the cursor, so row 0 is list 1; "hello" gives it one entry per letter.
  EXPECT_EQ(renderer_->cells().text_lists[1].size(), 5u);
}

// A nonstop feed in which each synchronized update starts as the last one ends: no frame
// finds the mode off, and the frame is drawn once the hold has lasted its limit.
TEST_F(FrameUpdateTest, SynchronizedOutputHoldsTheFrameForAtMostItsLimit) {
  make();
  // The clock's epoch serves as an arbitrary start. The times are passed in, so the limit is
  // tested without waiting.
  const std::chrono::steady_clock::time_point start{};
  const auto frameAt = [&](std::chrono::steady_clock::duration after) {
    auto r = update_->updateFrame(*renderer_, shared_, true, start + after);
    ASSERT_TRUE(r) << errorName(r.error());
  };
  constexpr auto kLimit = FrameUpdate::kSyncHoldLimit;
  t_.feed("\x1b[?2026hhello");
  frameAt({});
  // The mode goes off and on again within one feed, so the next frame sees it on, just as the
  // previous one did.
  t_.feed("\x1b[?2026l\x1b[?2026hworld");
  frameAt(kLimit - std::chrono::milliseconds(1));
  EXPECT_EQ(renderer_->cells().size, (GridSize{0, 0})) << "held within the limit";
  // The limit itself already draws: one millisecond less was held, exactly kLimit is not. Row 0
  // then has "hello" and "world", 10 entries.
  frameAt(kLimit);
  ASSERT_EQ(renderer_->cells().size, (GridSize{kCols, kRows}));
  EXPECT_EQ(renderer_->cells().text_lists[1].size(), 10u);
  // The next hold counts from here.
  t_.feed("\x1b[?2026l\x1b[?2026h!");
  frameAt(kLimit + std::chrono::milliseconds(1));
  EXPECT_EQ(renderer_->cells().text_lists[1].size(), 10u) << "held again";
  // The frame at kLimit + 1 ms was held, so the time since the first hold no longer counted. A
  // full limit has passed since that frame, and the "!" makes 11 entries.
  frameAt(2 * kLimit + std::chrono::milliseconds(1));
  EXPECT_EQ(renderer_->cells().text_lists[1].size(), 11u);
}

// One row of the cursor table: the bytes are fed first, then setup runs if there is one, then one
// frame is made with the given blink phase. An empty shape means that no cursor is drawn.
struct ShapeCase {
  const char* name;
  std::string bytes;
  std::function<void(Terminal&, SharedState&, FrameUpdate&)> setup;
  bool blink_visible;
  std::optional<CursorStyle> shape;
};

TEST_F(FrameUpdateTest, CursorShapeRules) {
  auto unfocused = [](Terminal&, SharedState&, FrameUpdate& u) { u.setFocused(false); };
  auto preedit = [](Terminal&, SharedState& s, FrameUpdate&) {
    s.preedit = std::vector<PreeditCodepoint>{{'a', false}};
  };
  // Focus is taken away as well, which alone would give a hollow block, so the lock has to win
  // over it.
  auto password = [](Terminal& t, SharedState&, FrameUpdate& u) {
    t.setPasswordInput(true);
    u.setFocused(false);
  };
  auto hollow = [](Terminal& t, SharedState&, FrameUpdate&) {
    t.screen().cursorSetShape(terminal::Screen::CursorShape::block_hollow);
  };
  // Runs after 30 line feeds on four rows, so the top of the history no longer shows the cursor.
  // The preedit is set too, because it forces a block in an earlier case and must not do so here.
  auto scrolled_away = [](Terminal& t, SharedState& s, FrameUpdate&) {
    t.scrollViewport(Terminal::ScrollViewport::toTop());
    s.preedit = std::vector<PreeditCodepoint>{{'a', false}};
  };
  // Several rows combine conditions to fix their precedence. The preedit row hides the cursor and
  // passes the off phase of the blink, either of which alone gives no cursor, and still expects a
  // block; the unfocused row asks for a bar and expects the hollow block.
  const ShapeCase cases[] = {
      {"block", "", {}, true, CursorStyle::block},
      {"hidden", "\x1b[?25l", {}, true, std::nullopt},
      {"preedit shows a block although hidden", "\x1b[?25l\x1b[?12h", preedit, false,
       CursorStyle::block},
      {"bar", "\x1b[6 q", {}, true, CursorStyle::bar},
      {"underline", "\x1b[4 q", {}, true, CursorStyle::underline},
      {"unfocused", "\x1b[6 q", unfocused, true, CursorStyle::block_hollow},
      {"hollow block", "", hollow, true, CursorStyle::block_hollow},
      {"password, even unfocused", "", password, true, CursorStyle::lock},
      {"blink phase off", "\x1b[?12h", {}, false, std::nullopt},
      {"blink phase on", "\x1b[?12h", {}, true, CursorStyle::block},
      {"outside the viewport", std::string(30, '\n'), scrolled_away, true, std::nullopt},
  };
  make();
  for (const ShapeCase& c : cases) {
    // Terminal, shared state and updater are new for each case, so modes, focus or a preedit
    // cannot leak into the next one. Only the renderer and the fonts are shared.
    testing::FedTerminal t(kCols, kRows);
    SharedState shared;
    shared.terminal = &t.term;
    FrameUpdate update(&fonts_.grid(), {});
    t.feed(c.bytes);
    if (c.setup) c.setup(t.term, shared, update);
    ASSERT_TRUE(update.updateFrame(*renderer_, shared, c.blink_visible)) << c.name;
    EXPECT_EQ(update.lastCursorStyle(), c.shape) << c.name;
  }
}

TEST_F(FrameUpdateTest, BackgroundOpacityAndScrollbar) {
  DerivedConfig config;
  config.background_opacity = 0.5;
  make(config);
  // Ten line feeds on four rows push lines into the history, so the scrollbar has a range and the
  // view at the bottom has an offset above zero.
  t_.feed(std::string(10, '\n'));
  frame();
  // An opacity of 0.5 is 127.5 of 255, rounded up to 128. The red channel below keeps its plain
  // value, not one scaled by the opacity.
  EXPECT_EQ(renderer_->uniforms().bg_color[3], 128);
  EXPECT_EQ(renderer_->uniforms().bg_color[0], testing::kTestBackground.r);
  ASSERT_TRUE(renderer_->drawFrame(true));
  ASSERT_EQ(host_.scrollbars().size(), 1u);
  const Scrollbar first = host_.scrollbars()[0];
  EXPECT_EQ(first.len, kRows);
  EXPECT_EQ(first.offset, first.total - kRows);
  // Unchanged: nothing sent. Changed only in its offset: sent.
  frame();
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_EQ(host_.scrollbars().size(), 1u);
  t_.term.scrollViewport(Terminal::ScrollViewport::toTop());
  frame();
  ASSERT_TRUE(renderer_->drawFrame(true));
  ASSERT_EQ(host_.scrollbars().size(), 2u);
  EXPECT_EQ(host_.scrollbars()[1].offset, 0u);
  EXPECT_EQ(host_.scrollbars()[1].total, first.total);
}

// Row 0 reads "link x bee". The link under "bee" has the same id but another URI, so it stays
// unmarked, while "two" on row 1 matches in both and is marked along with "link".
TEST_F(FrameUpdateTest, HoveringAHyperlinkWithSuperMarksAllItsCells) {
  make();
  // One link (same id and URI) on two rows, another link between.
  t_.feed(
      "\x1b]8;id=1;http://a.example\x1b\\link\x1b]8;;\x1b\\ x \x1b]8;id=1;http://b\x1b\\bee"
      "\x1b]8;;\x1b\\\r\n\x1b]8;id=1;http://a.example\x1b\\two\x1b]8;;\x1b\\");
  shared_.mouse.point = terminal::page::Coordinate{1, 0};
  shared_.mouse.mods = FrameUpdate::kSuperMods;
  frame();
  EXPECT_EQ(linkRow(0), "LLLL................");
  EXPECT_EQ(linkRow(1), "LLL.................");
  // The modifiers must equal super exactly; one more bit switches the marking off.
  shared_.mouse.mods = FrameUpdate::kSuperMods | 1;  // super and shift
  frame();
  EXPECT_TRUE(update_->links().empty());
  shared_.mouse.mods = FrameUpdate::kSuperMods;
  shared_.mouse.point = terminal::page::Coordinate{5, 0};  // no hyperlink there
  frame();
  EXPECT_TRUE(update_->links().empty());
}

// A link that starts or stops being hovered changes how its cells look although the text
// did not change: its rows are drawn again.
TEST_F(FrameUpdateTest, HoveringALinkRedrawsItsRowsOnAnUnchangedScreen) {
  make();
  t_.feed("\x1b]8;;http://a.example\x1b\\link\x1b]8;;\x1b\\ x");
  // Counts the entries of row 0 in its first column, where a glyph and its underline are separate
  // entries.
  const auto entriesAtZero = [&] {
    size_t n = 0;
    for (const CellText& t : renderer_->cells().text_lists[1])
      n += t.grid_pos[0] == 0;
    return n;
  };
  frame();
  EXPECT_EQ(entriesAtZero(), 1u);  // the glyph
  shared_.mouse.point = terminal::page::Coordinate{1, 0};
  shared_.mouse.mods = FrameUpdate::kSuperMods;
  frame();
  EXPECT_EQ(entriesAtZero(), 2u);  // and its underline
  shared_.mouse.mods = 0;
  frame();
  EXPECT_EQ(entriesAtZero(), 1u);
}

TEST_F(FrameUpdateTest, RegexLinksAreUnderlinedCells) {
  DerivedConfig config;
  const std::string_view patterns[] = {config::kDefaultLinkRegex};
  auto compiled = LinkPatterns::compile(patterns);
  ASSERT_TRUE(compiled);
  config.links = *compiled;
  make(config);
  t_.feed("go https://ex.am/p now\r\n/usr/bin");
  frame();
  // The URL is 15 characters long and starts after "go ", so it covers columns 3 to 17. The test
  // sets no mouse point or modifier for this.
  EXPECT_EQ(linkRow(0), "...LLLLLLLLLLLLLLL..");
  EXPECT_EQ(linkRow(1), "....................");
  // The link's cells get an underline: one more entry than their glyph.
  size_t at_three = 0;
  for (const CellText& t : renderer_->cells().text_lists[1])
    at_three += t.grid_pos[0] == 3;
  EXPECT_EQ(at_three, 2u);
}

TEST_F(FrameUpdateTest, SelectedMatchWinsOverTheSameSearchMatch) {
  make();
  t_.feed("find me find");
  frame();
  // The pin comes from the snapshot's first row, so a frame must have been made before it can be
  // read.
  const auto& pin = update_->snapshot().row_data[0].pin;
  // Builds a match on that single row: the chunk's end row is exclusive, hence pin.y + 1, while
  // the first and last columns are both inclusive, such as 0 and 3 for the first "find".
  auto match = [&](uint16_t first, uint16_t last) {
    terminal::highlight::Flattened f;
    EXPECT_TRUE(f.reserve(Allocator::heap(), 1));
    f.append({pin.node, pin.node->serial, pin.y, uint16_t(pin.y + 1)});
    f.top_x = first;
    f.bot_x = last;
    return f;
  };
  terminal::highlight::Flattened a = match(0, 3), b = match(8, 11);
  update_->setSelectedMatch(a);
  // The first match is in this list as well as selected, so its cells could take either colour;
  // the selected one is expected. The space in column 4 belongs to no match, and its alpha, the
  // top byte, stays 0.
  const terminal::highlight::Flattened both[] = {a, b};
  update_->setViewportMatches(std::span<const terminal::highlight::Flattened>(both));
  frame();
  const auto& bg = renderer_->cells().bg_colors;
  EXPECT_EQ(bg[0], packRgba(0xf2, 0xa5, 0x7e, 255));
  EXPECT_EQ(bg[3], packRgba(0xf2, 0xa5, 0x7e, 255));
  EXPECT_EQ(bg[4] >> 24, 0u);
  EXPECT_EQ(bg[8], packRgba(0xff, 0xe0, 0x82, 255));
  EXPECT_EQ(bg[11], packRgba(0xff, 0xe0, 0x82, 255));
  // Cleared: the rows are drawn without them, though the text did not change.
  update_->setSelectedMatch(std::nullopt);
  update_->setViewportMatches(std::nullopt);
  frame();
  EXPECT_EQ(renderer_->cells().bg_colors[0] >> 24, 0u);
  EXPECT_EQ(renderer_->cells().bg_colors[8] >> 24, 0u);
  // The test reserved the storage of both matches and releases it by hand, after the updater has
  // let go of them.
  a.deinit(Allocator::heap());
  b.deinit(Allocator::heap());
}

TEST_F(FrameUpdateTest, SnapshotStartsOverAfterItsResetInterval) {
  make();
  t_.feed("x");
  for (uint64_t i = 0; i < FrameUpdate::kResetInterval; ++i)
    frame();
  EXPECT_EQ(update_->updateCount(), FrameUpdate::kResetInterval);
  // One frame past the interval: the count restarts at 1 instead of going on. Nothing was fed in
  // between, so the "x" must be read from the terminal again.
  frame();
  EXPECT_EQ(update_->updateCount(), 1u);
  // The fresh snapshot was filled again and drawn whole.
  EXPECT_EQ(update_->snapshot().rows, kRows);
  EXPECT_EQ(renderer_->cells().text_lists[1].size(), 1u);
}

TEST_F(FrameUpdateTest, DerivedConfigKeepsTheLinkPatternsThatCompile) {
  auto made = config::Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(made);
  config::Config cfg = std::move(*made);
  // Derives from the built-in defaults alone, with no pattern added by the test, so exactly one is
  // expected.
  const DerivedConfig d = DerivedConfig::init(cfg);
  ASSERT_TRUE(d.links);
  EXPECT_EQ(d.links->size(), 1u);  // the built-in URL pattern
  cfg.deinit();
}

}  // namespace
}  // namespace nuvix::renderer
