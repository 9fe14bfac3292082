// The VT-event recorder on its own: a terminal, the recorder stream and its ring, fed
// byte by byte as the surface's output path feeds it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "inspector/vt_event.h"
#include "support/failing_allocator.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::inspector::termio {
namespace {

using Tag = terminal::vt::Parser::Action::Tag;

// The handler writes into ring_, and the tests read that same ring through the helpers below, so
// nothing is mocked between the bytes and the checks.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    ASSERT_TRUE(terminal_.init(Allocator::heap(), o));
    // Starts at two slots so that the growth test can watch every step up from there.
    ASSERT_TRUE(ring_.resize(2));
  }
  void TearDown() override {
    // The events go first, through the same allocator the handler was given; the stream goes
    // before the terminal its handler was built on.
    clearEvents(ring_, alloc_);
    stream_.reset();
    terminal_.deinit();
  }
  terminal::vt::Stream<VTHandler>& stream() {
    // Built on first use, after SetUp has initialised the terminal. The handler, with its counter
    // and switches, then lasts for the whole test.
    if (!stream_) stream_.emplace(VTHandler(ring_, terminal_, filter_, alloc_), Allocator::heap());
    return *stream_;
  }
  VTHandler& handler() { return stream().handler(); }
  // As the output path feeds it: ground-state bytes on the direct path, the rest one by
  // one through the parser.
  void feed(std::string_view bytes) {
    // The state is asked again for each byte, because one byte can change it. In ESC [ A the ESC
    // still goes to nextSlice as a slice of one, while [ and A go to nextNonUtf8; the A brings the
    // parser back to ground. Errors are dropped here, so a test sees them only as events that are
    // absent from the ring.
    for (char c : bytes) {
      const auto b = static_cast<uint8_t>(c);
      if (stream().parser().state() == terminal::vt::ParserState::ground)
        (void)stream().nextSlice(std::span<const uint8_t>(&b, 1));
      else
        (void)stream().nextNonUtf8(b);
    }
  }
  std::vector<std::string> descriptions() {
    std::vector<std::string> out;
    auto it = ring_.iterator(VTEventRing::Direction::forward);
    while (const VTEvent* e = it.next())
      out.emplace_back(e->descriptionText());
    return out;
  }
  // Null when the ring is empty, so callers check the length or the pointer first.
  const VTEvent* newest() {
    auto it = ring_.iterator(VTEventRing::Direction::reverse);
    return it.next();
  }

  Allocator alloc_ = Allocator::heap();
  terminal::Terminal terminal_;
  VTEventRing ring_;
  ImGuiTextFilter filter_{""};
  std::optional<terminal::vt::Stream<VTHandler>> stream_;
};

struct DescriptionCase {
  const char* bytes;
  const char* kind;
  const char* description;
};

TEST_F(RecorderTest, DescribesEachKindOfAction) {
  // A colon between parameters is shown as a semicolon. With an intermediate but no parameters
  // both separators stay, hence the two spaces in "?  h", while a bare final such as H has none.
  // The control bytes come after an ESC because in the ground state they would take the direct
  // path and leave no event. The literal for ESC 7 is split, since \x1b7 would be read as a single
  // hex escape.
  const DescriptionCase cases[] = {
      {"\x1b[?25h", "csi", "? 25 h"},
      {"\x1b[1;2H", "csi", "1;2 H"},
      {"\x1b[H", "csi", "H"},
      {"\x1b[?h", "csi", "?  h"},
      {"\x1b[4:3m", "csi", "4;3 m"},
      {"\x1b(B", "esc", "( B"},
      {"\x1b"
       "7",
       "esc", "7"},
      {"\x1b\n", "execute", "LF (0xA)"},
      {"\x1b\x18", "execute", "? (0x18)"},
      {"\x1b]0;title\x07", "osc", "change_window_title "},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.description);
    clearEvents(ring_, alloc_);
    feed(c.bytes);
    // An assertion rather than an expectation, because newest() is dereferenced next and would be
    // null on an empty ring.
    ASSERT_EQ(ring_.len(), 1u);
    EXPECT_EQ(kindName(newest()->kind), c.kind);
    EXPECT_EQ(newest()->descriptionText(), c.description);
  }
}

TEST_F(RecorderTest, TextInTheGroundStateIsNeverOffered) {
  feed("hello\r\n");
  EXPECT_TRUE(ring_.empty());
  EXPECT_EQ(handler().next_seq, 1u);
}

TEST_F(RecorderTest, DcsAndApcStringsRecordTheirEndsButNoDataBytes) {
  // The $ is intermediate 36 and q is final 113. The m is a data byte and leaves no event. The ESC
  // of the terminator ends the string, and the backslash after it arrives as an escape sequence of
  // its own, which is the third entry.
  feed("\x1bP1$qm\x1b\\");
  EXPECT_EQ(descriptions(),
            (std::vector<std::string>{
                "terminal.Parser.Action{ .dcs_hook = .{ .intermediates = { 36 }, .params = "
                "{ 1 }, .final = 113 } }",
                "terminal.Parser.Action{ .dcs_unhook = void }", "\\"}));
  clearEvents(ring_, alloc_);
  handler().excluded_actions = 0;  // even with nothing excluded
  feed("\x1b_Gdata\x1b\\");
  EXPECT_EQ(descriptions(),
            (std::vector<std::string>{"terminal.Parser.Action{ .apc_start = void }",
                                      "terminal.Parser.Action{ .apc_end = void }", "\\"}));
}

TEST_F(RecorderTest, EventsCarryTheCursorAndScrollRegionOfTheirMoment) {
  // Printed straight to the terminal, past the stream, so it moves the cursor to column 2 without
  // making an event.
  ASSERT_TRUE(terminal_.printString("ab"));
  feed("\x1b[5;10r");
  const VTEvent* e = newest();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cursor.x, 2);
  EXPECT_EQ(e->kind, VTEvent::Kind::csi);
  // The full 24 rows, counted from 0 to 23, and not the rows 5 to 10 that the recorded sequence
  // asks for: the snapshot does not show the sequence's own effect.
  EXPECT_EQ(e->scroll_region.top, 0);
  EXPECT_EQ(e->scroll_region.bottom, 23);
}

struct OscCase {
  const char* bytes;
  const char* description;
  std::vector<std::pair<std::string, std::string>> entries;
};

TEST_F(RecorderTest, OscEventsCarryTheirDetails) {
  // Optional values that were not sent read "(unset)". The clipboard kind is the character's
  // number, so c becomes 99, and its data stays in base64. An OSC 8 with an empty URI ends a link
  // and carries no entries.
  const OscCase cases[] = {
      {"\x1b]0;my title\x07", "change_window_title ", {{"data", "my title"}}},
      {"\x1b]8;;http://example.com\x1b\\",
       "hyperlink_start ",
       {{"id", "(unset)"}, {"uri", "http://example.com"}}},
      {"\x1b]8;id=x1;http://e.org\x07",
       "hyperlink_start ",
       {{"id", "x1"}, {"uri", "http://e.org"}}},
      {"\x1b]8;;\x07", "hyperlink_end ", {}},
      {"\x1b]7;file:///tmp\x07", "report_pwd ", {{"value", "file:///tmp"}}},
      {"\x1b]52;c;aGk=\x07", "clipboard_contents ", {{"kind", "99"}, {"data", "aGk="}}},
      {"\x1b]133;D;7\x07", "end_of_command ", {{"exit_code", "7"}}},
      {"\x1b]133;D\x07", "end_of_command ", {{"exit_code", "(unset)"}}},
      {"\x1b]133;A\x07",
       "prompt_start ",
       {{"aid", "(unset)"},
        {"kind", "primary"},
        {"redraw", "true"},
        {"special_key", "false"},
        {"click_events", "false"}}},
      {"\x1b]777;notify;Title;Body\x07",
       "show_desktop_notification ",
       {{"title", "Title"}, {"body", "Body"}}},
      {"\x1b]10;?\x07",
       "color_operation ",
       {{"op", "osc_10"}, {"requests", "terminal.vt.OscColorRequestList"}, {"terminator", "bel"}}},
      {"\x1b]9;4;1;50\x07", "conemu_progress_report ", {{"state", "set"}, {"progress", "50"}}},
  };
  for (const OscCase& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    clearEvents(ring_, alloc_);
    feed(c.bytes);
    ASSERT_GE(ring_.len(), 1u);
    auto it = ring_.iterator(VTEventRing::Direction::forward);
    const VTEvent* e = it.next();
    EXPECT_EQ(e->kind, VTEvent::Kind::osc);
    EXPECT_EQ(e->descriptionText(), c.description);
    // Together with the lookups by key this rules out extra entries, while their order stays free.
    ASSERT_EQ(e->metadata_len, c.entries.size());
    for (const auto& [key, value] : c.entries) {
      const char* found = e->find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(std::string(found), value) << key;
    }
  }
}

TEST_F(RecorderTest, TheRingGrowsToAHundredThenDropsTheOldest) {
  std::vector<size_t> capacities{ring_.capacity()};
  for (int i = 0; i < 101; ++i) {
    feed("\x1b[A");
    // Notes a capacity only when it changes. Doubling runs from 2 to 64, and the next step stops
    // at 100 instead of 128.
    if (ring_.capacity() != capacities.back()) capacities.push_back(ring_.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{2, 4, 8, 16, 32, 64, 100}));
  EXPECT_EQ(ring_.len(), 100u);
  auto it = ring_.iterator(VTEventRing::Direction::forward);
  EXPECT_EQ(it.next()->seq, 2u);  // the first one went
  EXPECT_EQ(newest()->seq, 101u);
}

TEST_F(RecorderTest, PausedOrExcludedActionsStillConsumeSequenceNumbers) {
  handler().recording = false;
  // These two take numbers 1 and 2 although nothing is stored, which leaves 3 as the next.
  feed("\x1b[A\x1b[B");
  EXPECT_TRUE(ring_.empty());
  EXPECT_EQ(handler().next_seq, 3u);
  handler().recording = true;
  handler().excluded_actions |= VTHandler::bit(Tag::csi_dispatch);
  // The excluded CSI takes number 3, so the escape sequence gets 4.
  feed("\x1b[C\x1b(B");
  EXPECT_EQ(descriptions(), std::vector<std::string>{"( B"});
  EXPECT_EQ(newest()->seq, 4u);  // the gap shows the lost actions
}

TEST_F(RecorderTest, TheFilterPassesDescriptionsKeysOrValues) {
  auto setFilter = [this](const char* text) {
    std::snprintf(filter_.InputBuf, sizeof filter_.InputBuf, "%s", text);
    // ImGui matches against the list that Build() parses from InputBuf, so changing the text alone
    // would have no effect.
    filter_.Build();
  };
  setFilter("data");  // a key of the title event, nothing of the CSI
  feed("\x1b[A\x1b]2;hello\x07");
  EXPECT_EQ(descriptions(), std::vector<std::string>{"change_window_title "});
  clearEvents(ring_, alloc_);
  // Excluding a word of the description still records the event when a key lacks it.
  setFilter("-title");
  feed("\x1b]2;hello\x07");
  EXPECT_EQ(ring_.len(), 1u);
  setFilter("-A");
  // The ring was not cleared, so the one event counted is still the title from before.
  feed("\x1b[A");
  EXPECT_EQ(ring_.len(), 1u);  // the CSI's only text is its description
}

TEST_F(RecorderTest, OutOfMemoryLosesTheEventAndKeepsTheRing) {
  feed("\x1b[A");
  testing::FailingAllocator failing(0);
  VTHandler& h = handler();
  // A second handler on the same ring whose every allocation fails.
  VTHandler starved(ring_, terminal_, filter_, failing.allocator());
  // Each handler counts for itself even on a shared ring, so the number is copied and h's own
  // counter stays put for the comparison below.
  starved.next_seq = h.next_seq;
  terminal::vt::Parser::Action a;
  a.tag = Tag::esc_dispatch;
  a.esc = {{}, '7'};
  // Called directly rather than through feed(), which would discard the error this test looks at.
  auto r = starved.handleActionManually(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AllocError::OutOfMemory);
  EXPECT_EQ(starved.next_seq, h.next_seq + 1);  // consumed
  EXPECT_EQ(ring_.len(), 1u);
  EXPECT_EQ(failing.live(), 0u);
}

TEST(CodepointLabel, ShowsTheCharacterAndItsNumber) {
  // The last two are a surrogate and a number past U+10FFFF, neither of which can be encoded: the
  // character becomes U+FFFD, while the label keeps the number that was given.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x41, "'A' (U+41)"},
      {0xe9, "'\xc3\xa9' (U+E9)"},
      {0x1f600, "'\xf0\x9f\x98\x80' (U+1F600)"},
      {0xd800, "'\xef\xbf\xbd' (U+D800)"},
      {0x110000, "'\xef\xbf\xbd' (U+110000)"},
  };
  for (const auto& [cp, text] : cases) {
    terminal::vt::TextBuffer<512> out;
    terminal::vt::formatCodepointLabel(out, cp);
    EXPECT_EQ(out.view(), text);
  }
}

}  // namespace
}  // namespace nuvix::inspector::termio
