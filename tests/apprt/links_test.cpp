// Links under the pointer through the C interface: the default URL pattern, OSC 8
// hyperlinks, hover announcements, opening on release and the opening rules.
#include <string>

#include "apprt/mouse_fixture.h"
#include "support/log_capture.h"

namespace nuvix::apprt {
namespace {

// Runs the core's link handling end to end on a headless surface. Each test feeds terminal output,
// puts the pointer over a cell with chosen modifiers, and compares the hover flag, the shape
// actions and the announced URLs with what the host should see. The fixture's recordAction copies
// URLs into a static list and returns whether the action's tag is in host_.handled, which decides
// whether an open counts as done. host_.clear() drops the recorded shapes, but the URL list is
// emptied only by makeSurface, so later checks in a test use the last URL.
constexpr uint32_t kSuper = NUVIX_MODS_SUPER;

class LinksTest : public MouseTest {
 protected:
  // The last URL the host was told the pointer is over.
  std::string lastOverLink() {
    const auto all = urlsOf(NUVIX_ACTION_MOUSE_OVER_LINK);
    return all.empty() ? "<none>" : all.back();
  }
};

TEST_F(LinksTest, TheDefaultPatternIsHoveredAndOpenedWithSuper) {
  // With this tag in the set recordAction returns true, so the open succeeds and the click is
  // reported as consumed.
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  feed("see https://example.com/path?q=1 here");
  moveTo(10, 0, kSuper);
  EXPECT_EQ(shapes(), std::vector<uint32_t>{3});
  EXPECT_EQ(lastOverLink(), "https://example.com/path?q=1");
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_TRUE(click(kSuper));
  EXPECT_EQ(urlsOf(NUVIX_ACTION_OPEN_URL),
            std::vector<std::string>{"https://example.com/path?q=1"});

  // Without super the pattern does not apply: the hover ends, with the terminal's own
  // pointer shape (text) and no URL.
  host_.clear();
  moveTo(11, 0);
  EXPECT_FALSE(s_->core->hoveringLink());
  EXPECT_EQ(shapes(), std::vector<uint32_t>{8});
  EXPECT_EQ(lastOverLink(), "");
  // Off the URL nothing is found even with super.
  host_.clear();
  // Column 1 is in "see"; the URL starts at column 4. The shape is already text, so no further
  // shape action is expected.
  moveTo(1, 0, kSuper);
  EXPECT_TRUE(shapes().empty());
  EXPECT_FALSE(click(kSuper));
}

TEST_F(LinksTest, ASoftWrappedUrlIsOneLinkOnEitherRow) {
  const std::string url = "https://example.com/a/rather/long/path/to/wrap";
  // The spaces leave ten cells on row 0, so ten of the URL's 46 characters stay there and the rest
  // wrap to row 1 without a line break in the output.
  feed(std::string(size_.columns - 10, ' ') + url);
  moveTo(size_.columns - 5, 0, kSuper);
  EXPECT_EQ(lastOverLink(), url);
  moveTo(3, 1, kSuper);
  EXPECT_EQ(lastOverLink(), url);
}

TEST_F(LinksTest, PatternTextLeavesOutBreaksBetweenUrlBytesOnly) {
  feed("https://exa\r\nmple.com and\r\nfoo\r\n bar");
  // Held to the end of the test, because the pins refer to the terminal's pages and the I/O thread
  // must not change them meanwhile.
  std::lock_guard lock(s_->core->lock());
  auto& pages = s_->core->terminalLocked().screen().pages();
  auto pin = [&](uint16_t x, uint32_t y) {
    return *pages.pin(terminal::page::Point::viewport(x, y));
  };
  auto text = [&](terminal::page::Selection sel) {
    auto r = s_->core->regexLinkSelectionString(sel, false);
    EXPECT_TRUE(r);
    if (!r) return std::string("<error>");
    std::string out(*r);
    // The caller owns the returned buffer, so it is copied into a string first and then freed.
    std::free(*r);
    return out;
  };
  // The end pin is inclusive: column 7 of row 1 is the "m" of ".com". The break between "exa" and
  // "mple" has a URL byte on both sides and is dropped.
  EXPECT_EQ(text(terminal::page::Selection(pin(0, 0), pin(7, 1), false)), "https://example.com");
  // Here the break is followed by a space, which is no URL byte, so it is kept.
  EXPECT_EQ(text(terminal::page::Selection(pin(0, 2), pin(3, 3), false)), "foo\n bar");
}

TEST_F(LinksTest, Osc8HyperlinksWinWithSuperAndShowTheirUri) {
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  // "link" fills columns 0 to 3 and the plain URL starts at column 5, so columns 1 and 8 below
  // test the two kinds of link.
  feed("\x1b]8;;https://osc8.example/x\x1b\\link\x1b]8;;\x1b\\ https://pattern.example");
  moveTo(1, 0);
  EXPECT_FALSE(s_->core->hoveringLink());
  moveTo(2, 0, kSuper);
  EXPECT_EQ(lastOverLink(), "https://osc8.example/x");
  EXPECT_TRUE(click(kSuper));
  EXPECT_EQ(urlsOf(NUVIX_ACTION_OPEN_URL), std::vector<std::string>{"https://osc8.example/x"});

  // Super and shift: neither the hyperlink nor the built-in pattern applies.
  host_.clear();
  moveTo(1, 0, kSuper | NUVIX_MODS_SHIFT);
  EXPECT_FALSE(s_->core->hoveringLink());
  moveTo(8, 0, kSuper | NUVIX_MODS_SHIFT);
  EXPECT_FALSE(s_->core->hoveringLink());
}

TEST_F(LinksTest, PreviewsForHyperlinksOnlyGiveThePatternLinkJustTheShape) {
  makeSurface("link-previews = osc8");
  feed("\x1b]8;;https://osc8.example/x\x1b\\link\x1b]8;;\x1b\\ https://pattern.example");
  moveTo(10, 0, kSuper);
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_EQ(shapes(), std::vector<uint32_t>{3});
  EXPECT_TRUE(urlsOf(NUVIX_ACTION_MOUSE_OVER_LINK).empty());
  moveTo(1, 0, kSuper);
  EXPECT_EQ(lastOverLink(), "https://osc8.example/x");

  // A new surface also empties the URL list; otherwise the OSC 8 announcement above would fail the
  // emptiness check below.
  makeSurface("link-previews = false");
  feed("\x1b]8;;https://osc8.example/x\x1b\\link\x1b]8;;\x1b\\");
  moveTo(1, 0, kSuper);
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_TRUE(urlsOf(NUVIX_ACTION_MOUSE_OVER_LINK).empty());
}

TEST_F(LinksTest, LinksOutsideTheAllowedSchemesAreNotOpened) {
  // The host would accept an open, so a click that is not consumed means the core refused the
  // scheme.
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  testing::LogCapture logs;
  feed("\x1b]8;;ftp://files.example/x\x1b\\ftp\x1b]8;;\x1b\\ ssh://host.example");
  moveTo(1, 0, kSuper);
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_FALSE(click(kSuper));
  moveTo(8, 0, kSuper);
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_FALSE(click(kSuper));
  EXPECT_TRUE(urlsOf(NUVIX_ACTION_OPEN_URL).empty());
  EXPECT_TRUE(logs.systemContains("link not opened"));
}

TEST_F(LinksTest, PathsOpenOnlyWhenAbsoluteAndPresentHere) {
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  // The working directory is the remote host's: a relative path is never looked up.
  feed("\x1b]7;file://remote.example/etc\x1b\\./hosts\r\n/etc/hosts");
  moveTo(2, 0, kSuper);
  ASSERT_TRUE(s_->core->hoveringLink());
  EXPECT_FALSE(click(kSuper));
  moveTo(3, 1, kSuper);
  ASSERT_TRUE(s_->core->hoveringLink());
  EXPECT_TRUE(click(kSuper));
  EXPECT_EQ(urlsOf(NUVIX_ACTION_OPEN_URL), std::vector<std::string>{"/etc/hosts"});
}

TEST_F(LinksTest, AnUnhandledOpenIsLoggedAndNotConsumed) {
  testing::LogCapture logs;
  // The open-URL tag is not in host_.handled here, so recordAction returns false and the release
  // fails with the logged error.
  feed("https://example.com");
  moveTo(3, 0, kSuper);
  EXPECT_FALSE(click(kSuper));
  EXPECT_TRUE(logs.systemContains("apprt did not handle open URL action"));
  EXPECT_TRUE(logs.systemContains("error in mouse button callback err=error.Unimplemented"));
}

TEST_F(LinksTest, WithMouseTrackingShiftAndSuperActLikeSuper) {
  feed("\x1b[?1000h https://example.com");
  moveTo(5, 0, kSuper);  // the program gets the pointer: no link
  EXPECT_FALSE(s_->core->hoveringLink());
  // Shift takes the pointer back from the program and does not count against the link, unlike
  // without tracking, where super with shift matches nothing.
  moveTo(6, 0, kSuper | NUVIX_MODS_SHIFT);
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_EQ(lastOverLink(), "https://example.com");
}

TEST_F(LinksTest, DraggingOffTheLinkCellEndsTheHoverAndHoldingKeepsIt) {
  feed("https://example.com/abc");
  moveTo(3, 0, kSuper);
  ASSERT_TRUE(s_->core->hoveringLink());
  button(true, NUVIX_MOUSE_LEFT, kSuper);
  moveTo(3, 0, kSuper, 1);  // held in the pressed cell
  EXPECT_TRUE(s_->core->hoveringLink());
  // Column 8 is still the same URL: the hover ends because the pressed cell was left, not because
  // the link was.
  moveTo(8, 0, kSuper);  // dragged to another cell
  EXPECT_FALSE(s_->core->hoveringLink());
  button(false, NUVIX_MOUSE_LEFT, kSuper);
}

TEST_F(LinksTest, LeavingTheSurfaceEndsTheHover) {
  feed("https://example.com/abc");
  moveTo(3, 0, kSuper);
  ASSERT_TRUE(s_->core->hoveringLink());
  host_.clear();
  // Super stays held and only y is negative, so the position alone has to end the hover.
  nuvix_surface_mouse_pos(s_, 10, -1, static_cast<nuvix_input_mods_e>(kSuper));
  EXPECT_FALSE(s_->core->hoveringLink());
  EXPECT_EQ(shapes(), std::vector<uint32_t>{8});
  EXPECT_EQ(lastOverLink(), "");
  EXPECT_FALSE(s_->core->mouseState().link_cell.has_value());
}

TEST_F(LinksTest, AModifierChangeRefreshesTheLinkUnderThePointer) {
  feed("https://example.com/abc");
  moveTo(3, 0);
  EXPECT_FALSE(s_->core->hoveringLink());
  // No pointer event follows the change, so the refresh has to use the stored modifiers and the
  // last position; the modifiers must be set first.
  s_->core->modsChanged(kSuper);
  ASSERT_TRUE(s_->core->refreshLinksAtPointer());
  EXPECT_TRUE(s_->core->hoveringLink());
  EXPECT_EQ(lastOverLink(), "https://example.com/abc");
}

}  // namespace
}  // namespace nuvix::apprt
