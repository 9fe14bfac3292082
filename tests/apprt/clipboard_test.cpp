// Pastes, OSC 52 reads and writes under their policies, copying the selection in each
// format and copy-on-select, through a headless surface.
#include <gtest/gtest.h>

#include <vector>

#include "apprt/clip_fixture.h"

namespace nuvix::apprt {
namespace {

using CopyFormat = input::Binding::Action::CopyFormat;

// Plays the host's side of clipboard requests. The core asks the recording host for text, the test
// answers through nuvix_surface_complete_clipboard_request with the state it was given, and
// receivedUpToMarker shows what went to the remote side.
class ClipboardTest : public testing::ClipSurfaceTest {
 protected:
  // The callback is set before the base SetUp, because that call makes the app from host_.runtime.
  // The lambda has to stay without captures to convert to a C function pointer.
  void SetUp() override {
    // Records the request kind the host is asked to confirm, besides the text.
    host_.runtime.confirm_read_clipboard_cb = [](void* userdata, const char* text, void* state,
                                                 nuvix_clipboard_request_e kind) {
      // The userdata is the address of a pointer to the recorder, not of the recorder itself,
      // hence the extra dereference.
      auto* self = *static_cast<testing::HostRecorder**>(userdata);
      self->confirmations.push_back({text, state});
      confirm_kinds().push_back(kind);
    };
    // The list is static and outlives each test, so kinds left by an earlier one are dropped
    // first.
    confirm_kinds().clear();
    ClipSurfaceTest::SetUp();
  }
  // Static because the callback without captures has no fixture object through which to reach a
  // member.
  static std::vector<nuvix_clipboard_request_e>& confirm_kinds() {
    static std::vector<nuvix_clipboard_request_e> kinds;
    return kinds;
  }

  // Starts a paste and answers it with `text`; returns the request state.
  void* paste(const char* text, bool confirmed) {
    // Emptied so that the single read expected below is the one this call started.
    host_.clipboard_reads.clear();
    EXPECT_TRUE(
        core().startClipboardRequest(NUVIX_CLIPBOARD_REQUEST_PASTE, NUVIX_CLIPBOARD_STANDARD));
    EXPECT_EQ(host_.clipboard_reads.size(), 1u);
    if (host_.clipboard_reads.empty()) return nullptr;
    void* state = host_.clipboard_reads.back().state;
    nuvix_surface_complete_clipboard_request(surface_, text, state, confirmed);
    // The state can be completed again only while its request is pending, as after a refused
    // paste. Once the request is finished it serves for comparison at most.
    return state;
  }
  void osc52Read(uint32_t clipboard) {
    // The message goes straight to the core's handler, so the parsing of the escape sequence is
    // not part of these tests.
    surface::Message m =
        surface::Message::withValue(surface::Message::Tag::clipboard_read, clipboard);
    ASSERT_TRUE(core().handleMessage(m));
  }
  void osc52Write(std::string_view base64, uint32_t clipboard) {
    // The payload is handed over still encoded. Decoding is the core's work: "aGVsbG8=" has to
    // reach the host as "hello".
    auto data = surface::Message::Data::init(
        Allocator::heap(), {reinterpret_cast<const uint8_t*>(base64.data()), base64.size()});
    ASSERT_TRUE(data);
    surface::Message m =
        surface::Message::withData(surface::Message::Tag::clipboard_write, *data, clipboard);
    ASSERT_TRUE(core().handleMessage(m));
  }
};

TEST_F(ClipboardTest, PasteSafetyAndEncoding) {
  // A sentinel compared by content, so no case can expect these literal characters to be sent.
  constexpr const char* kUnsafe = "<unsafe>";
  // Without bracketed paste a line break makes a text unsafe, since a shell would run the line.
  // With it, "ls\n" is sent between ESC[200~ and ESC[201~ and keeps its line feed. The end marker
  // inside the text is unsafe in both modes, because it would close the bracket early and leave
  // the rest to be read as typed input.
  const struct {
    const char* config;
    bool bracketed;
    std::string data;
    bool confirmed;
    std::string sent;  // kUnsafe: refused until confirmed, nothing sent
  } cases[] = {
      {"", false, "echo hi", false, "echo hi"},
      {"", false, "ls\n", false, kUnsafe},
      {"", false, "ls\n", true, "ls\r"},
      {"", true, "ls\n", false, "\x1b[200~ls\n\x1b[201~"},
      {"clipboard-paste-bracketed-safe = false", true, "ls\n", false, kUnsafe},
      {"", false, "abc\x1b[201~def", false, kUnsafe},
      {"", true, "abc\x1b[201~def", false, kUnsafe},
      {"", true, "abc\x1b[201~def", true, "\x1b[200~abc\x1b[201~def\x1b[201~"},
      // A carriage return runs a command line as a line feed does.
      {"", false, "rm -rf x\rls", false, kUnsafe},
      // Line endings are sent as the Enter key sends them: CR LF and LF each become CR.
      {"", false, "a\r\nb", true, "a\rb"},
      {"", false, "a\nb", true, "a\rb"},
      {"", false, "a\r\n\nb\n", true, "a\r\rb\r"},
      {"clipboard-paste-protection = false", false, "ls\n", false, "ls\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data) + " " + c.config);
    makeApp(c.config);
    // The mode is switched on by terminal output, as a program in the terminal would do it.
    if (c.bracketed) feed("\x1b[?2004h");
    host_.confirmations.clear();
    // The log capture lives through the whole loop. The mark keeps a line logged by an earlier
    // case from satisfying this one.
    const size_t mark = logMark();
    void* state = paste(c.data.c_str(), c.confirmed);
    if (c.sent == kUnsafe) {
      ASSERT_EQ(host_.confirmations.size(), 1u);
      EXPECT_EQ(host_.confirmations[0].text, c.data);
      // The confirmation carries the state of the original read, which lets the host answer the
      // same request a second time.
      EXPECT_EQ(host_.confirmations[0].state, state);
      EXPECT_EQ(confirm_kinds().back(), NUVIX_CLIPBOARD_REQUEST_PASTE);
      EXPECT_EQ(core().pendingClipboardRequests(), 1u);  // kept for the confirmed answer
      EXPECT_TRUE(
          loggedSince(mark, "potentially unsafe paste detected, rejecting until confirmation"));
      // An empty result means that the marker arrived with nothing before it. A stalled I/O thread
      // would give "<timeout>" instead and fail here.
      EXPECT_EQ(receivedUpToMarker(), "");
    } else {
      EXPECT_TRUE(host_.confirmations.empty());
      EXPECT_EQ(core().pendingClipboardRequests(), 0u);
      EXPECT_EQ(receivedUpToMarker(), c.sent);
    }
  }
}

TEST_F(ClipboardTest, AConfirmedAnswerToARefusedPasteSendsIt) {
  void* state = paste("make\n", false);
  ASSERT_EQ(host_.confirmations.size(), 1u);
  // The second answer reuses the state of the refused one. Being confirmed, it skips the refusal,
  // and the line feed goes out as a carriage return.
  nuvix_surface_complete_clipboard_request(surface_, "make\n", state, true);
  EXPECT_EQ(core().pendingClipboardRequests(), 0u);
  EXPECT_EQ(receivedUpToMarker(), "make\r");
}

TEST_F(ClipboardTest, AnEmptyPasteSendsNothingAndFreesItsState) {
  paste("", false);
  // With no bytes to send the request must still be closed, or it would stay pending with nobody
  // left to answer it.
  EXPECT_EQ(core().pendingClipboardRequests(), 0u);
  EXPECT_EQ(receivedUpToMarker(), "");
}

TEST_F(ClipboardTest, APasteScrollsTheViewportToTheBottom) {
  // Enough lines to push rows into the history. Otherwise top and bottom would be the same row and
  // the test would prove nothing, which the check on bottom guards against.
  for (int i = 0; i < 200; ++i)
    feed("line\r\n");
  {
    // The terminal is touched under the core's lock, and the block ends the lock before the calls
    // that follow.
    std::lock_guard lock(core().lock());
    core().terminalLocked().scrollViewport(terminal::Terminal::ScrollViewport::toTop());
  }
  ASSERT_EQ(nuvix_surface_scrollback_offset(surface_), 0u);  // the first history row
  // The row of the active area's first line, counted from the first history row, which is the
  // scale the scrollback offset uses. The 200 lines and the cursor's row make 201 rows, so a grid
  // of 24 rows would give 177.
  const size_t bottom = [&] {
    std::lock_guard lock(core().lock());
    const auto& pages = core().terminalLocked().screen().pages();
    return terminal::page::screenCoordinate(pages, pages.getTopLeft(terminal::page::Tag::active)).y;
  }();
  ASSERT_GT(bottom, 0u);
  paste("x", false);
  EXPECT_EQ(nuvix_surface_scrollback_offset(surface_), bottom);
}

TEST_F(ClipboardTest, HostTextIsPastedWithoutTheSafetyTest) {
  // The same kind of text is refused when it comes as an unconfirmed paste. Here it goes out at
  // once, though its line feed still becomes a carriage return.
  nuvix_surface_text(surface_, "one\ntwo", 7);
  EXPECT_TRUE(host_.confirmations.empty());
  EXPECT_EQ(receivedUpToMarker(), "one\rtwo");
}

TEST_F(ClipboardTest, AReadOnlySurfaceSendsNoPaste) {
  ASSERT_TRUE(nuvix_surface_binding_action(surface_, "toggle_readonly", 15));
  ASSERT_TRUE(core().readonly());
  paste("hi", false);
  // The request is finished although nothing is written, so a read-only surface does not pile up
  // pending requests.
  EXPECT_EQ(core().pendingClipboardRequests(), 0u);
  // Made writable again before the marker is queued, so that the check does not hang on how a
  // read-only surface treats queued writes.
  ASSERT_TRUE(nuvix_surface_binding_action(surface_, "toggle_readonly", 15));
  EXPECT_EQ(receivedUpToMarker(), "");
}

TEST_F(ClipboardTest, Osc52ReadPolicies) {
  // With "deny" the host is never asked for the clipboard. With "ask" the host is read first, and
  // the confirmation comes only once the text is there to be shown.
  const struct {
    const char* policy;
    bool read_started;
    bool asks;
  } cases[] = {
      {"allow", true, false},
      {"ask", true, true},
      {"deny", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    makeApp(std::string("clipboard-read = ") + c.policy);
    const size_t mark = logMark();
    host_.clipboard_reads.clear();
    host_.confirmations.clear();
    osc52Read(NUVIX_CLIPBOARD_SELECTION);
    if (!c.read_started) {
      EXPECT_TRUE(host_.clipboard_reads.empty());
      EXPECT_TRUE(loggedSince(
          mark, "application attempted to read clipboard, but 'clipboard-read' is set to deny"));
      continue;
    }
    ASSERT_EQ(host_.clipboard_reads.size(), 1u);
    // The program asked for the selection clipboard, but the host is asked for the standard one.
    // The reply below still names the selection, as "s".
    EXPECT_EQ(host_.clipboard_reads[0].clipboard, NUVIX_CLIPBOARD_STANDARD);
    void* state = host_.clipboard_reads[0].state;
    // An unconfirmed answer is enough under "allow". Under "ask" it only leads to the
    // confirmation, and the request stays pending until the confirmed answer below.
    nuvix_surface_complete_clipboard_request(surface_, "secret", state, false);
    if (c.asks) {
      ASSERT_EQ(host_.confirmations.size(), 1u);
      EXPECT_EQ(confirm_kinds().back(), NUVIX_CLIPBOARD_REQUEST_OSC_52_READ);
      EXPECT_EQ(core().pendingClipboardRequests(), 1u);
      EXPECT_EQ(receivedUpToMarker(), "");
      nuvix_surface_complete_clipboard_request(surface_, "secret", state, true);
    }
    EXPECT_EQ(core().pendingClipboardRequests(), 0u);
    // The reply repeats the OSC 52 form with the text in base64: "secret" becomes "c2VjcmV0".
    EXPECT_EQ(receivedUpToMarker(), "\x1b]52;s;c2VjcmV0\x1b\\");
  }
}

TEST_F(ClipboardTest, AnEmptyClipboardIsAnsweredWithAnEmptyPayload) {
  makeApp("clipboard-read = allow");
  osc52Read(NUVIX_CLIPBOARD_STANDARD);
  ASSERT_EQ(host_.clipboard_reads.size(), 1u);
  nuvix_surface_complete_clipboard_request(surface_, "", host_.clipboard_reads[0].state, false);
  // The program gets a reply even when there is nothing to give, so it is not left waiting. "c"
  // names the standard clipboard, and no base64 follows the last semicolon.
  EXPECT_EQ(receivedUpToMarker(), "\x1b]52;c;\x1b\\");
}

TEST_F(ClipboardTest, Osc52WritePolicies) {
  // Unlike a read, a write under "ask" goes to the host at once, with its confirm flag set, and
  // the question to the user is left to the host.
  const struct {
    const char* config;
    bool written;
    bool confirm;
  } cases[] = {
      {"", true, false},  // a program's clipboard write is allowed by default
      {"clipboard-write = ask", true, true},
      {"clipboard-write = allow", true, false},
      {"clipboard-write = deny", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    makeApp(c.config);
    const size_t mark = logMark();
    host_.clipboard_writes.clear();
    osc52Write("aGVsbG8=", NUVIX_CLIPBOARD_PRIMARY);
    if (!c.written) {
      EXPECT_TRUE(host_.clipboard_writes.empty());
      EXPECT_TRUE(loggedSince(
          mark, "application attempted to write clipboard, but 'clipboard-write' is set to deny"));
      continue;
    }
    ASSERT_EQ(host_.clipboard_writes.size(), 1u);
    EXPECT_EQ(host_.clipboard_writes[0].clipboard, NUVIX_CLIPBOARD_PRIMARY);
    EXPECT_EQ(host_.clipboard_writes[0].mime, "text/plain");
    EXPECT_EQ(host_.clipboard_writes[0].data, "hello");
    EXPECT_EQ(host_.clipboard_writes[0].confirm, c.confirm);
  }
}

TEST_F(ClipboardTest, CopyFormats) {
  // The text fills 18 columns with its trailing spaces, and the selection below runs on to column
  // 30, so blank cells are part of what gets trimmed.
  feed("\x1b[1;31mred\x1b[0m and <plain>   ");
  const struct {
    CopyFormat format;
    std::vector<std::string> mimes;
  } cases[] = {
      {CopyFormat::plain, {"text/plain"}},
      {CopyFormat::vt, {"text/plain"}},
      {CopyFormat::html, {"text/html"}},
      {CopyFormat::mixed, {"text/plain", "text/html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    host_.clipboard_writes.clear();
    {
      std::lock_guard lock(core().lock());
      const uint8_t clipboards[] = {NUVIX_CLIPBOARD_STANDARD, NUVIX_CLIPBOARD_SELECTION};
      ASSERT_TRUE(core().copySelectionToClipboards(selectionOf(0, 0, 30, 0), clipboards, c.format));
    }
    ASSERT_EQ(host_.clipboard_writes.size(), 2 * c.mimes.size());
    // The entries are grouped by clipboard. For the mixed format there are four: 0 and 1 go to the
    // standard clipboard, 2 and 3 to the selection, and i % 2 picks plain text or HTML.
    for (size_t i = 0; i < host_.clipboard_writes.size(); ++i) {
      const auto& w = host_.clipboard_writes[i];
      EXPECT_EQ(w.clipboard,
                i < c.mimes.size() ? NUVIX_CLIPBOARD_STANDARD : NUVIX_CLIPBOARD_SELECTION);
      EXPECT_EQ(w.mime, c.mimes[i % c.mimes.size()]);
      EXPECT_FALSE(w.confirm);
    }
    const std::string& first = host_.clipboard_writes[0].data;
    switch (c.format) {
      case CopyFormat::plain:
      case CopyFormat::mixed:
        EXPECT_EQ(first, "red and <plain>");  // trailing spaces trimmed
        break;
      case CopyFormat::vt:
        // The vt format is labelled text/plain as well, but its data keeps the escape sequences
        // for the styling.
        EXPECT_NE(first.find("\x1b["), std::string::npos) << first;
        EXPECT_NE(first.find("red"), std::string::npos) << first;
        break;
      case CopyFormat::html:
        // The angle brackets must be escaped, or the copied "<plain>" would be read as a tag.
        EXPECT_NE(first.find("&lt;plain&gt;"), std::string::npos) << first;
        EXPECT_NE(first.find("red"), std::string::npos) << first;
        break;
    }
    if (c.format == CopyFormat::mixed) {
      EXPECT_NE(host_.clipboard_writes[1].data.find("&lt;plain&gt;"), std::string::npos);
    }
  }
}

TEST_F(ClipboardTest, CopiesKeepTrailingSpacesOnRequestAndApplyTheCodepointMap) {
  makeApp(
      "clipboard-trim-trailing-spaces = false\n"
      "clipboard-codepoint-map = U+2500-U+257F=+\n");
  // Both box characters, U+250C and U+2500, lie in the mapped range and each becomes a plus sign,
  // while x is outside it and stays.
  feed("\xe2\x94\x8c\xe2\x94\x80x  ");  // ┌─x and two spaces
  {
    std::lock_guard lock(core().lock());
    const uint8_t one[] = {NUVIX_CLIPBOARD_STANDARD};
    // Both ends of the selection are included: columns 0 to 4 hold the two box characters, x and
    // the two spaces.
    ASSERT_TRUE(core().copySelectionToClipboards(selectionOf(0, 0, 4, 0), one, CopyFormat::plain));
  }
  ASSERT_EQ(host_.clipboard_writes.size(), 1u);
  EXPECT_EQ(host_.clipboard_writes[0].data, "++x  ");
}

TEST_F(ClipboardTest, CopyOnSelect) {
  // The value "true" picks one clipboard: the selection where the host supports it, the standard
  // one otherwise. The value "clipboard" writes to both, even on a host without a selection
  // clipboard.
  const struct {
    const char* config;
    bool selection_clipboard;  // the host's supports_selection_clipboard
    std::vector<nuvix_clipboard_e> clipboards;
  } cases[] = {
      {"", false, {}},
      {"copy-on-select = true", false, {NUVIX_CLIPBOARD_STANDARD}},
      {"copy-on-select = true", true, {NUVIX_CLIPBOARD_SELECTION}},
      {"copy-on-select = clipboard", false, {NUVIX_CLIPBOARD_STANDARD, NUVIX_CLIPBOARD_SELECTION}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.selection_clipboard ? " (selection)" : ""));
    // Set before makeApp, so that the new app is made from a runtime that already has this value.
    host_.runtime.supports_selection_clipboard = c.selection_clipboard;
    makeApp(c.config);
    feed("copied");
    host_.clipboard_writes.clear();
    select(0, 0, 5, 0);
    std::vector<nuvix_clipboard_e> got;
    for (const auto& w : host_.clipboard_writes) {
      // Each copy arrives as a plain and an HTML entry. Counting the plain ones alone lists each
      // clipboard once per copy.
      if (w.mime == "text/plain") {
        got.push_back(w.clipboard);
        EXPECT_EQ(w.data, "copied");
      }
    }
    EXPECT_EQ(got, c.clipboards);
    // Each write is the mixed format: text/plain then text/html.
    EXPECT_EQ(host_.clipboard_writes.size(), 2 * c.clipboards.size());

    // Clearing the selection copies nothing; setting it again copies again.
    host_.clipboard_writes.clear();
    {
      std::lock_guard lock(core().lock());
      ASSERT_TRUE(core().setSelection(std::nullopt));
    }
    EXPECT_TRUE(host_.clipboard_writes.empty());
    EXPECT_FALSE(nuvix_surface_has_selection(surface_));
    select(0, 0, 5, 0);
    // Setting an identical selection copies again. Two selections with two entries each make 4 per
    // clipboard, so 8 in the case with both clipboards.
    select(0, 0, 5, 0);
    EXPECT_EQ(host_.clipboard_writes.size(), 4 * c.clipboards.size());
  }
  host_.runtime.supports_selection_clipboard = false;
}

// Text set directly has no HTML partner, and the confirm flag reaches the host as it was passed
// in.
TEST_F(ClipboardTest, SetClipboardTextHandsOnePlainEntry) {
  core().setClipboardText(NUVIX_CLIPBOARD_PRIMARY, "title", true);
  ASSERT_EQ(host_.clipboard_writes.size(), 1u);
  EXPECT_EQ(host_.clipboard_writes[0].clipboard, NUVIX_CLIPBOARD_PRIMARY);
  EXPECT_EQ(host_.clipboard_writes[0].mime, "text/plain");
  EXPECT_EQ(host_.clipboard_writes[0].data, "title");
  EXPECT_TRUE(host_.clipboard_writes[0].confirm);
}

}  // namespace
}  // namespace nuvix::apprt
