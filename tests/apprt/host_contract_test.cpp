// What a host may rely on: a feed that does not wait for the tick where the outcome is
// the same, no host callback under the renderer-state lock, what a freed surface leaves
// behind (nothing, under LeakSanitizer), the bounds on what a host or a remote program
// can make a surface do, and the read-back calls of the input method and lookup panel.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "nuvix.h"
#include "support/log_capture.h"
#include "terminal/kitty/kitty_image_support.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::apprt {
namespace {

using namespace std::chrono_literals;

size_t linesWith(const testing::LogCapture& logs, const std::string& part) {
  size_t n = 0;
  for (const auto& line : logs.systemLines())
    if (line.text.find(part) != std::string::npos) ++n;
  return n;
}

class HostContractTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  void SetUp() override {
    openView();
    makeApp("");
  }
  void TearDown() override { closeApp(); }

  // Feeds `bytes` on a thread of its own; false when the feed did not return within 10 s
  // (the test's thread then ticks until it does, so that nothing stays blocked).
  bool feedReturnsWithoutTick(nuvix_surface_t s, const std::string& bytes) {
    auto done = std::async(std::launch::async, [&] { feed(s, bytes); });
    const bool returned = done.wait_for(10s) == std::future_status::ready;
    while (done.wait_for(10ms) != std::future_status::ready)
      nuvix_app_tick(app_);
    return returned;
  }
  nuvix_surface_t surfaceWith(const std::string& config) {
    makeApp(config);
    return newSurface();
  }
};

// A remote `yes $'\a'` or a title flood in one write, with no tick meanwhile: the feed
// returns, and the host then sees one bell and the newest title.
TEST_F(HostContractTest, BellAndTitleFloodsDoNotWaitForTheTick) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  std::string flood(65, '\a');
  for (int i = 0; i < 70; ++i)
    flood += "\x1b]2;title " + std::to_string(i) + "\x07";
  ASSERT_TRUE(feedReturnsWithoutTick(s, flood));
  nuvix_app_tick(app_);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RING_BELL).size(), 1u);
  const auto titles = host_.ofTag(NUVIX_ACTION_SET_TITLE);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back().text, "title 69");
}

// A title report between two titles sees the first one: titles merge only up to it.
TEST_F(HostContractTest, ATitleReportSeesTheTitleBeforeIt) {
  nuvix_surface_t s = surfaceWith("title-report = true\n");
  ASSERT_NE(s, nullptr);
  feed(s, "\x1b]2;first\x07\x1b[21t\x1b]2;second\x07");
  nuvix_app_tick(app_);
  EXPECT_TRUE(receivedExactly("\x1b]lfirst\x1b\\")) << received();
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_SET_TITLE).back().text, "second");
}

// Events that own bytes and were never ticked, and key writes held back while a key
// sequence is pending, go with the surface (LeakSanitizer checks at exit).
TEST_F(HostContractTest, FreeingASurfaceFreesUntickedEventsAndHeldKeyWrites) {
  nuvix_surface_t s = surfaceWith("keybind = a>n=new_window\n");
  ASSERT_NE(s, nullptr);
  const std::string path(400, 'p');
  feed(s, "\x1b]52;c;" + std::string(4000, 'A') + "\x07");
  feed(s, "\x1b]7;file:///" + path + "\x07");
  // The leader's text is too long for a message's inline bytes: its held write owns a
  // copy.
  const std::string text(60, 'a');
  nuvix_input_key_s leader{};
  leader.action = NUVIX_ACTION_PRESS;
  leader.keycode = 0x00;  // a
  leader.text = text.c_str();
  leader.unshifted_codepoint = 'a';
  EXPECT_TRUE(nuvix_surface_key(s, leader));
  ASSERT_TRUE(s->core->keySequencePending());
  nuvix_surface_free(s);
}

// Each path that copies calls write_clipboard_cb; a callback that asks the surface for
// its selection (which takes the renderer-state lock) must not wait.
struct CopyPath {
  const char* name;
  const char* config;
  void (*run)(nuvix_surface_t s);
};

void dragOverHello(nuvix_surface_t s) {
  nuvix_surface_mouse_pos(s, 1, 1, NUVIX_MODS_NONE);
  nuvix_surface_mouse_button(s, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT, NUVIX_MODS_NONE);
  nuvix_surface_mouse_pos(s, 40, 5, NUVIX_MODS_NONE);
  nuvix_surface_mouse_button(s, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT, NUVIX_MODS_NONE);
}

const CopyPath kCopyPaths[] = {
    {"copy", "copy-on-select = false\n",
     [](nuvix_surface_t s) {
       nuvix_surface_binding_action(s, "select_all", 10);
       nuvix_surface_binding_action(s, "copy_to_clipboard", 17);
     }},
    {"select_all", "copy-on-select = true\n",
     [](nuvix_surface_t s) { nuvix_surface_binding_action(s, "select_all", 10); }},
    {"mouse release", "copy-on-select = true\n", dragOverHello},
    {"right click", "copy-on-select = false\nright-click-action = copy\n",
     [](nuvix_surface_t s) {
       nuvix_surface_binding_action(s, "select_all", 10);
       nuvix_surface_mouse_pos(s, 5, 5, NUVIX_MODS_NONE);
       nuvix_surface_mouse_button(s, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_RIGHT, NUVIX_MODS_NONE);
     }},
    {"copy url", "copy-on-select = false\n",
     [](nuvix_surface_t s) {
       // The pointer on the URL (column 10 of row 0) with super held: the default link
       // pattern applies to it.
       const nuvix_surface_size_s size = nuvix_surface_size(s);
       const auto padding = s->core->size().padding;
       nuvix_surface_mouse_pos(s, padding.left + 10.5 * size.cell_width_px,
                               padding.top + 0.5 * size.cell_height_px, NUVIX_MODS_SUPER);
       ASSERT_TRUE(s->core->hoveringLink());
       ASSERT_TRUE(nuvix_surface_binding_action(s, "copy_url_to_clipboard", 21));
     }},
};

nuvix_surface_t g_asking = nullptr;
std::future<bool>* g_answer = nullptr;
bool g_answered_in_time = true;

size_t g_calls = 0;

TEST_F(HostContractTest, NoClipboardCallbackRunsUnderTheRendererStateLock) {
  // Each app copies the callbacks when it is made: this one holds for every app below.
  host_.runtime.write_clipboard_cb = [](void*, nuvix_clipboard_e, const nuvix_clipboard_content_s*,
                                        size_t, bool) {
    ++g_calls;
    // Asked from another thread, so that a held lock shows as a wait, not a hang.
    *g_answer =
        std::async(std::launch::async, [] { return nuvix_surface_has_selection(g_asking); });
    if (g_answer->wait_for(2s) != std::future_status::ready) g_answered_in_time = false;
  };
  for (const CopyPath& path : kCopyPaths) {
    SCOPED_TRACE(path.name);
    nuvix_surface_t s = surfaceWith(path.config);
    ASSERT_NE(s, nullptr);
    std::future<bool> answer;
    g_asking = s;
    g_answer = &answer;
    g_answered_in_time = true;
    g_calls = 0;
    feed(s, "hello https://example.com/x\r\n");
    path.run(s);
    EXPECT_GT(g_calls, 0u);
    EXPECT_TRUE(g_answered_in_time);
    if (answer.valid()) answer.get();
    nuvix_surface_free(s);
  }
}

TEST_F(HostContractTest, AHugeViewGetsTheLargestGrid) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const auto started = std::chrono::steady_clock::now();
  nuvix_surface_set_size(s, 100000, 100000);
  const nuvix_surface_size_s size = nuvix_surface_size(s);
  EXPECT_LE(size.columns, 1000u);
  EXPECT_LE(size.rows, 500u);
  EXPECT_GT(size.columns, 100u);
  EXPECT_LE(size.width_px, 100000u);
  nuvix_surface_free(s);
  (void)started;
}

// With `clipboard-read = ask` one program read waits for the host at a time.
TEST_F(HostContractTest, ProgramClipboardReadsWaitOneAtATime) {
  nuvix_surface_t s = surfaceWith("clipboard-read = ask\n");
  ASSERT_NE(s, nullptr);
  testing::LogCapture logs;
  std::string reads;
  for (int i = 0; i < 100; ++i)
    reads += "\x1b]52;c;?\x07";
  // Reads are not merged: past 64 the feed waits for ticks, which come meanwhile.
  auto done = std::async(std::launch::async, [&] { feed(s, reads); });
  while (done.wait_for(1ms) != std::future_status::ready)
    nuvix_app_tick(app_);
  nuvix_app_tick(app_);
  EXPECT_EQ(host_.clipboard_reads.size(), 1u);
  EXPECT_EQ(s->core->pendingClipboardRequests(), 1u);
  EXPECT_EQ(linesWith(logs, "a read is pending, refused"), 1u);
  // Once answered, the next read is asked for again.
  nuvix_surface_complete_clipboard_request(s, "x", host_.clipboard_reads[0].state, true);
  feed(s, "\x1b]52;c;?\x07");
  nuvix_app_tick(app_);
  EXPECT_EQ(host_.clipboard_reads.size(), 2u);
}

size_t imageCount(nuvix_surface_t s) {
  std::lock_guard lock(s->core->lock());
  return s->core->terminalLocked().screen().kitty_images.images.size();
}

// A PNG that takes a while to decode: meanwhile the renderer and the host get the lock
// (the feed itself waits for the image, so what follows still sees it).
TEST_F(HostContractTest, AnImageBeingDecodedLeavesTheLockToTheRendererAndTheHost) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  constexpr uint32_t kSide = 2048;
  const std::vector<uint8_t> pixels(size_t{kSide} * kSide * 4, 0x55);
  const std::string png = terminal::kitty::test::base64(
      terminal::kitty::test::encodePng(kSide, kSide, PNG_FORMAT_RGBA, pixels));
  ASSERT_FALSE(png.empty());
  auto done = std::async(std::launch::async,
                         [&] { feed(s, "started\x1b_Ga=t,f=100,i=9;" + png + "\x1b\\"); });
  // Seen with the lock held: the text before the image is printed, the image not yet
  // stored, and the feed has not returned.
  bool seen_mid_feed = false;
  while (!seen_mid_feed && done.wait_for(0ms) != std::future_status::ready) {
    std::lock_guard lock(s->core->lock());
    const terminal::Screen& screen = s->core->terminalLocked().screen();
    seen_mid_feed = screen.cursor().x == 7 && screen.kitty_images.images.empty() &&
                    done.wait_for(0ms) != std::future_status::ready;
  }
  done.get();
  EXPECT_TRUE(seen_mid_feed);
  EXPECT_EQ(imageCount(s), 1u);
}

TEST_F(HostContractTest, TheImageStorageLimitHoldsAfterAReset) {
  nuvix_surface_t s = surfaceWith("image-storage-limit = 0\n");
  ASSERT_NE(s, nullptr);
  const std::string image = "\x1b_Ga=t,f=24,s=1,v=1,i=7;AAAA\x1b\\";
  feed(s, image);
  EXPECT_EQ(imageCount(s), 0u);
  feed(s,
       "\x1b"
       "c" +
           image);
  EXPECT_EQ(imageCount(s), 0u);
}

TEST_F(HostContractTest, TheConfiguredInputAndTheInitialInputReachTheRemoteSide) {
  makeApp("input = raw:configured\n");
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(receivedExactly("configured")) << received();
  nuvix_surface_free(s);
  clearReceived();

  nuvix_surface_config_s c = surfaceConfig();
  c.initial_input = "from the record";
  s = nuvix_surface_new(app_, &c);
  ASSERT_NE(s, nullptr);
  nuvix_surface_set_pty_input_callback(s, &recordInput);
  EXPECT_TRUE(receivedExactly("from the record")) << received();
}

// Every answer to a remote query is a write; their log lines are throttled.
TEST_F(HostContractTest, WritesAnsweringAQueryFloodAreLoggedThrottled) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  terminal::vt::RemoteLog::resetForTesting();
  testing::LogCapture logs;
  std::string queries;
  for (int i = 0; i < 1000; ++i)
    queries += "\x1b[5n";
  feed(s, queries);
  std::string expected;
  for (int i = 0; i < 1000; ++i)
    expected += "\x1b[0n";
  ASSERT_TRUE(receivedExactly(expected));
  EXPECT_LE(linesWith(logs, "iOS queueWrite called with"), size_t{terminal::vt::RemoteLog::kBurst});
}

TEST_F(HostContractTest, TheCandidateRectangleFollowsTheCursorAndTheComposition) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const nuvix_surface_size_s size = nuvix_surface_size(s);
  const double cw = size.cell_width_px, ch = size.cell_height_px;
  double x = -1, y = -1, w = -1, h = -1;
  nuvix_surface_ime_point(s, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(w, 0);  // no composition
  EXPECT_DOUBLE_EQ(h, ch);
  EXPECT_DOUBLE_EQ(x, cw / 2 + s->core->size().padding.left);
  EXPECT_DOUBLE_EQ(y, ch + s->core->size().padding.top);

  nuvix_surface_preedit(s, "日本語", std::strlen("日本語"));
  nuvix_surface_ime_point(s, &x, &y, &w, &h);
  EXPECT_DOUBLE_EQ(w, 6 * cw);

  // At the last column the rectangle stops at the grid's right edge.
  feed(s, "\x1b[1;" + std::to_string(size.columns) + "H");
  nuvix_surface_ime_point(s, &x, &y, &w, &h);
  const renderer::Padding& p = s->core->size().padding;
  EXPECT_DOUBLE_EQ(w, double(size.width_px) - p.left - p.right - cw * size.columns);
  EXPECT_DOUBLE_EQ(x, cw * (size.columns - 1) + p.left + cw / 2);
}

TEST_F(HostContractTest, TheLookupPanelGetsTheWordUnderThePointerAndTheFont) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  nuvix_text_s text{};
  EXPECT_FALSE(nuvix_surface_quicklook_word(s, &text));  // the pointer is outside
  feed(s, "hello world");
  const nuvix_surface_size_s size = nuvix_surface_size(s);
  const double cell = size.cell_width_px;
  nuvix_surface_mouse_pos(s, s->core->size().padding.left + 7 * cell + 1, 2, NUVIX_MODS_NONE);
  ASSERT_TRUE(nuvix_surface_quicklook_word(s, &text));
  EXPECT_EQ(std::string(text.text, text.text_len), "world");
  EXPECT_EQ(text.offset_start, 6u);
  nuvix_surface_free_text(s, &text);
  // On an empty cell there is no word.
  nuvix_surface_mouse_pos(s, 5, size.cell_height_px * 5 + 2, NUVIX_MODS_NONE);
  EXPECT_FALSE(nuvix_surface_quicklook_word(s, &text));

  auto* font = static_cast<FcPattern*>(nuvix_surface_quicklook_font(s));
  ASSERT_NE(font, nullptr);
  FcChar8* family = nullptr;
  double points = 0;
  EXPECT_EQ(FcPatternGetString(font, FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_EQ(FcPatternGetDouble(font, FC_SIZE, 0, &points), FcResultMatch);
  EXPECT_GT(points, 0);
  FcPatternDestroy(font);
}

// What a child would be given is prepared once per surface, with its log lines, though
// no child starts.
TEST_F(HostContractTest, EachSurfacePreparesTheChildSide) {
  testing::LogCapture logs;
  nuvix_surface_t s = surfaceWith("shell-integration = none\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(linesWith(logs, "shell integration disabled by configuration"), 1u);
}

}  // namespace
}  // namespace nuvix::apprt
