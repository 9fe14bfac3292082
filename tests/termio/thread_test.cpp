/*
 * Drives the I/O thread's logic on the test's own thread, with a loop whose time moves only when a
 * test advances it. Messages go through the real mailbox and are handled when the wake-up runs;
 * work that waits for a timer happens in advance. Results are read from the terminal, the recorded
 * pty writes, the renderer queue and the posted surface messages. Terminal output that queues a
 * reply or a mode change needs a wake-up after the feed before its effect can be seen. Further
 * tests cover entry: the configured input it writes, and the error text shown when it fails.
 */
#include "termio/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/terminal_check.h"
#include "terminal/terminal_kitty.h"
#include "termio/io_fixture.h"

namespace nuvix::termio {
namespace {

using terminal::ansi::Mode;
using testing::IoFixture;
using testing::ManualLoop;

// The I/O thread's logic on a manual loop, over a fixture whose mailbox it drains.
struct ThreadFixture {
  // The order of these members matters: the fixture takes the loop's wake-up and the thread refers
  // to both, so they are built in this order and destroyed in reverse.
  ManualLoop loop;
  IoFixture f{&loop.wakeup};
  Thread thread{loop, *f.io};

  ThreadFixture() { EXPECT_TRUE(thread.enter().ok()); }
  // Queues one message and handles it before returning. A test can therefore check direct effects
  // right away, but has to advance the loop for effects that wait for a timer.
  void send(Message m) {
    f.io->mailbox().send(m, nullptr);
    f.io->mailbox().notify();
    loop.runWakeup();
  }
  // Empties the renderer queue and keeps the resizes, dropping other messages. A second call thus
  // reports only what arrived since the first.
  std::vector<renderer::Size> rendererResizes() {
    std::vector<renderer::Size> out;
    while (auto m = f.renderer_queue.pop())
      if (m->tag == renderer::Message::Tag::resize) out.push_back(m->size);
    return out;
  }
};

// Sets the pixel size from whole cells of 8 x 17, so 99 x 30 cells become 792 x 510 pixels.
renderer::Size sizeOf(uint32_t cols, uint32_t rows) {
  renderer::Size s = testing::defaultSize();
  s.screen_width = cols * s.cell_width;
  s.screen_height = rows * s.cell_height;
  return s;
}

TEST(IoThreadTest, TenResizesWithin25msApplyOnceWithTheLastSize) {
  ThreadFixture t;
  for (uint32_t i = 0; i < 10; ++i) {
    t.send(Message::resize(sizeOf(90 + i, 30)));
    // Ten steps of 2 ms reach 20 ms, with the last size, 99 columns, sent at 18 ms. Applying it at
    // 25 ms shows that later resizes do not push the deadline back.
    t.loop.advance(2);
  }
  EXPECT_EQ(t.f.term.cols(), 80) << "nothing applied before the timer fires";
  t.loop.advance(5);  // 25 ms after the first resize
  EXPECT_EQ(t.f.term.cols(), 99);
  EXPECT_EQ(t.f.term.rows(), 30);
  EXPECT_EQ(t.f.term.widthPx(), 99u * 8);
  EXPECT_EQ(t.f.term.heightPx(), 30u * 17);
  const auto resizes = t.rendererResizes();
  ASSERT_EQ(resizes.size(), 1u);
  EXPECT_EQ(resizes[0], sizeOf(99, 30));
  t.loop.advance(100);
  // The timer does not come back by itself: without a new request nothing more is applied.
  EXPECT_TRUE(t.rendererResizes().empty());
}

TEST(IoThreadTest, AResizeEndsSynchronizedOutputAndSendsTheInBandReportFirst) {
  ThreadFixture t;
  t.f.feed("\x1b[?2026h\x1b[?2048h");
  t.loop.runWakeup();  // a start and an in-band report of the current size
  // Enabling in-band reports sends one for the current size at once, so the report of the resize
  // is a second write.
  ASSERT_EQ(t.f.recorder.taken(), std::vector<std::string>{"\x1b[48;24;80;408;640t"});
  t.send(Message::resize(sizeOf(100, 40)));
  t.loop.advance(25);
  EXPECT_FALSE(t.f.term.modes().get(Mode::synchronized_output));
  // Rows and columns come first, then the height and width in pixels: 40 x 17 = 680 and 100 x 8 =
  // 800.
  EXPECT_EQ(t.f.recorder.taken().back(), "\x1b[48;40;100;680;800t");
  EXPECT_EQ(t.rendererResizes().size(), 1u);
}

// The reset clears the mode only when its own deadline passes: a newer start replaces
// the arming (which ends `canceled`) and leaves the mode on.
TEST(IoThreadTest, SynchronizedOutputIsClearedOneSecondAfterTheLastStart) {
  ThreadFixture t;
  t.f.feed("\x1b[?2026h");
  t.loop.runWakeup();
  t.loop.advance(600);
  t.f.feed("\x1b[?2026h");
  t.loop.runWakeup();
  // The second start came at 600 ms, so its deadline is 1600 ms. One millisecond earlier the mode
  // must still be on, although the first deadline has passed.
  t.loop.advance(999);  // 1599 ms after the first start
  EXPECT_TRUE(t.f.term.modes().get(Mode::synchronized_output));
  t.loop.advance(1);
  EXPECT_FALSE(t.f.term.modes().get(Mode::synchronized_output));
}

TEST(IoThreadTest, SelectionScrollTicksUntilTurnedOffThenOnceMore) {
  ThreadFixture t;
  t.send(Message::selectionScroll(true));
  t.loop.advance(45);
  auto ticks = t.f.posted();
  // Three ticks in 45 ms fit a period of 15 ms.
  ASSERT_EQ(ticks.size(), 3u);
  for (const auto& m : ticks) {
    EXPECT_EQ(m.tag, SurfaceMessage::Tag::selection_scroll_tick);
    EXPECT_TRUE(m.flag);
  }
  t.send(Message::selectionScroll(false));
  t.loop.advance(100);
  ticks = t.f.posted();
  // The tick already armed still fires after the switch-off. It carries the flag false and does
  // not arm another.
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_FALSE(ticks[0].flag);
}

TEST(IoThreadTest, SizeReportsDescribeTheAppliedSize) {
  ThreadFixture t;
  t.f.feed("\x1b[14t\x1b[16t\x1b[18t");
  t.loop.runWakeup();
  // The replies keep the order of the questions: text area in pixels, cell in pixels, text area in
  // cells.
  EXPECT_EQ(t.f.recorder.taken(),
            (std::vector<std::string>{"\x1b[4;408;640t", "\x1b[6;17;8t", "\x1b[8;24;80t"}));
}

// The host's callback may need the renderer-state lock: size reports reach it with the
// lock released, like every other write.
TEST(IoThreadTest, SizeReportsAreWrittenWithTheLockReleased) {
  struct Probe {
    std::mutex* mutex;
    std::vector<bool> free;
    static void callback(void* self, const uint8_t*, size_t) {
      auto* p = static_cast<Probe*>(self);
      const bool got = p->mutex->try_lock();
      // The lock is given back at once, because the I/O code needs it again after the callback.
      if (got) p->mutex->unlock();
      p->free.push_back(got);
    }
  };
  ThreadFixture t;
  Probe probe{&t.f.mutex, {}};
  t.f.pty.set(&Probe::callback, &probe);
  t.f.feed("\x1b[?2048h\x1b[18t");
  t.loop.runWakeup();
  t.send(Message::resize(sizeOf(90, 30)));
  t.loop.advance(25);  // the in-band report of the applied resize
  // The three writes are the in-band report on enabling the mode, the answer to the size question
  // and the report after the resize.
  EXPECT_EQ(probe.free, (std::vector<bool>{true, true, true}));
}

TEST(SizeReportTest, FormatsAndGrid) {
  renderer::Size s = testing::defaultSize();
  char buf[64];
  struct Case {
    SizeReportStyle style;
    std::string text;
  };
  for (const Case& c : {Case{SizeReportStyle::in_band, "\x1b[48;24;80;408;640t"},
                        Case{SizeReportStyle::text_area_pixels, "\x1b[4;408;640t"},
                        Case{SizeReportStyle::cell_pixels, "\x1b[6;17;8t"},
                        Case{SizeReportStyle::text_area_cells, "\x1b[8;24;80t"}}) {
    const auto n = formatSizeReport(c.style, s, buf);
    ASSERT_TRUE(n.has_value());
    // The text is built from the returned count, so it does not depend on a terminator in the
    // buffer.
    EXPECT_EQ(std::string(buf, *n), c.text);
  }
  // 805 pixels, padding 2 + 2, cells 8 wide: 100 columns; padding wider than the
  // screen leaves 1 column.
  s.screen_width = 805;
  s.padding.left = 2;
  s.padding.right = 2;
  auto n = formatSizeReport(SizeReportStyle::text_area_cells, s, buf);
  EXPECT_EQ(std::string(buf, *n), "\x1b[8;24;100t");
  s.padding.left = 900;
  n = formatSizeReport(SizeReportStyle::text_area_cells, s, buf);
  EXPECT_EQ(std::string(buf, *n), "\x1b[8;24;1t");
  // A buffer too small for the reply reports it instead of cutting.
  char tiny[8];
  // The reply up to its second semicolon already fills the 8 bytes.
  EXPECT_FALSE(formatSizeReport(SizeReportStyle::in_band, s, tiny).has_value());
}

TEST(IoThreadTest, FocusReportsOnlyWithFocusEventsAndAlwaysDrivesThePoll) {
  ThreadFixture t;
  EXPECT_TRUE(t.thread.termiosRunning());
  t.send(Message::focused(false));
  EXPECT_TRUE(t.f.recorder.taken().empty());
  // Losing focus changes the flag immediately, but the armed timer stays until it fires and finds
  // that it should not continue.
  EXPECT_FALSE(t.thread.termiosRunning());
  t.loop.advance(200);  // the poll ends at its next tick
  EXPECT_FALSE(t.loop.armed(Loop::Timer::termios));
  t.send(Message::focused(true));
  EXPECT_TRUE(t.thread.termiosRunning());
  // Regaining focus has to arm the timer again, because the ended poll no longer does so itself.
  EXPECT_TRUE(t.loop.armed(Loop::Timer::termios));

  t.f.feed("\x1b[?1004h");  // reports the current focus at once
  t.loop.runWakeup();
  t.send(Message::focused(false));
  // The list holds nothing from the two focus changes made before the mode was on.
  EXPECT_EQ(t.f.recorder.taken(), (std::vector<std::string>{"\x1b[I", "\x1b[O"}));
}

TEST(IoThreadTest, LineFeedModeIsPassedWithWritesButTheCallbackGetsBytesUnchanged) {
  ThreadFixture t;
  t.f.feed("\x1b[20h");
  t.loop.runWakeup();
  EXPECT_TRUE(t.thread.linefeedConversion());
  // The carriage return is the byte that a line-feed conversion would expand, so it would show any
  // change made before the callback.
  t.send(*Message::writeReq(&t.f.io->allocator(), std::string_view("a\rb")));
  EXPECT_EQ(t.f.recorder.taken(), std::vector<std::string>{"a\rb"});
  t.f.feed("\x1b[20l");
  t.loop.runWakeup();
  EXPECT_FALSE(t.thread.linefeedConversion());
}

TEST(IoThreadTest, AllocatedWritesAreFreedAfterTheWrite) {
  nuvix::testing::FailingAllocator fa;
  ThreadFixture t;
  const Allocator alloc = fa.allocator();
  // With 300 bytes the text is too long to be stored inline, so the message owns a block that the
  // thread has to free.
  t.send(*Message::writeReq(&alloc, std::string(300, 'z')));
  t.f.pty.set(nullptr, nullptr);
  t.send(*Message::writeReq(&alloc, std::string(300, 'y')));  // dropped, still freed
  EXPECT_EQ(fa.total(), 2u);
  EXPECT_EQ(fa.live(), 0u);
  EXPECT_EQ(t.f.recorder.taken(), std::vector<std::string>{std::string(300, 'z')});
}

TEST(IoThreadTest, WithoutACallbackWritesAreDroppedAndLogged) {
  nuvix::testing::LogCapture logs;
  ThreadFixture t;
  t.f.pty.set(nullptr, nullptr);
  t.send(Message::writeStable("\x1b[0n"));
  // The four bytes are ESC, "[", "0" and "n".
  EXPECT_TRUE(logs.hasStderrLine("info(io_exec): iOS queueWrite called with 4 bytes"));
  EXPECT_TRUE(logs.hasStderrLine("info(io_exec): iOS queueWrite: no pty_input_callback set!"));
  EXPECT_TRUE(logs.hasStderrLine("warning(io_exec): no pty input callback, dropped 4 bytes"));
  // A zero-byte write reaches an installed callback as a count of 0.
  t.f.pty.set(&testing::PtyRecorder::callback, &t.f.recorder);
  t.send(Message::writeStable(""));
  // The empty string in the list is the zero-byte call; the write dropped earlier left no entry.
  EXPECT_EQ(t.f.recorder.taken(), std::vector<std::string>{""});
}

TEST(IoThreadTest, NothingReachesTheCallbackOnceTheChildHasExited) {
  ThreadFixture t;
  t.f.io->backend().setExited();
  t.send(Message::writeStable("late"));
  // One write comes directly as a message and the other as the answer to a query; both must be
  // held back after the exit.
  t.f.feed("\x1b[18t");
  t.loop.runWakeup();
  EXPECT_TRUE(t.f.recorder.taken().empty());
}

TEST(IoThreadTest, ClearScreenFollowsTheScreenAndThePrompt) {
  {
    ThreadFixture t;
    // The program switches to the alternate screen, whose contents belong to it, so a clear
    // request leaves them alone.
    t.f.feed("\x1b[?1049hALT");
    t.send(Message::clearScreen(false));
    EXPECT_EQ(terminal::testing::rowText(t.f.term.screen(), 0), "ALT");
  }
  {
    // At a prompt: the display is erased and one form feed asks the shell to redraw.
    ThreadFixture t;
    // OSC 133;A marks the start of a shell prompt, which is how the clear can tell that the cursor
    // is at one.
    t.f.feed("out\r\n\x1b]133;A\x07$ ");
    t.send(Message::clearScreen(false));
    EXPECT_EQ(terminal::testing::rowText(t.f.term.screen(), 0), "");
    EXPECT_EQ(terminal::testing::rowText(t.f.term.screen(), 1), "");
    // 0x0c is the form feed, the byte that Ctrl+L sends.
    EXPECT_EQ(t.f.recorder.taken(), std::vector<std::string>{"\x0c"});
  }
  {
    // Not at a prompt: the rows above the cursor go, the cursor row stays.
    ThreadFixture t;
    t.f.feed("one\r\ntwo\r\nthree");
    t.send(Message::clearScreen(false));
    // The cursor row moves up to the top, and no redraw is asked for since no shell is waiting at
    // a prompt.
    EXPECT_EQ(terminal::testing::rowText(t.f.term.screen(), 0), "three");
    EXPECT_TRUE(t.f.recorder.taken().empty());
  }
}

TEST(IoThreadTest, ConfigChangeKeepsPaletteEntriesSetByTheProgram) {
  ThreadFixture t;
  t.f.feed("\x1b]4;1;rgb:11/22/33\x07");
  // The program's set is told to the surface at once.
  const auto set = t.f.posted();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].tag, SurfaceMessage::Tag::color_change);
  DerivedConfig c;
  c.palette[1] = {1, 1, 1};
  c.palette[2] = {2, 2, 2};
  c.background = {9, 9, 9};
  c.enquiry_response = "new";
  const Allocator& alloc = t.f.io->allocator();
  // The message takes over the new record and frees it once handled, so the test keeps only its
  // own copy.
  t.send(Message::changeConfig(&alloc, *newDerivedConfig(alloc, c)));
  const auto& palette = t.f.term.colors().palette;
  // Entry 1 was set by the program and keeps its colour, while entry 2 was not and follows the new
  // configuration.
  EXPECT_EQ(palette.current[1], (terminal::ansi::RGB{0x11, 0x22, 0x33}));
  EXPECT_EQ(palette.current[2], (terminal::ansi::RGB{2, 2, 2}));
  EXPECT_EQ(t.f.term.colors().background.default_value, (terminal::ansi::RGB{9, 9, 9}));
  const auto posted = t.f.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].tag, SurfaceMessage::Tag::color_scheme_report);
  EXPECT_FALSE(posted[0].flag);
  // The byte 0x05 is the enquiry; its answer shows that the new response text is in use.
  t.f.feed("\x05");
  t.loop.runWakeup();
  EXPECT_EQ(t.f.recorder.taken(), std::vector<std::string>{"new"});
}

TEST(IoThreadTest, ConfigChangeAppliesTheImageBudgetEvictingWhatNoLongerFits) {
  ThreadFixture t;
  const Allocator& alloc = t.f.io->allocator();
  DerivedConfig c;
  c.image_storage_limit = 1000;
  // The first limit is far above the 8 bytes used below, so nothing is evicted while the images
  // are added.
  t.send(Message::changeConfig(&alloc, *newDerivedConfig(alloc, c)));
  // Two 1 x 1 RGBA images (4 bytes each) on the primary screen.
  for (std::string_view body : {"a=t,i=1,s=1,v=1;f39/fw==", "a=t,i=2,s=1,v=1;f39/fw=="}) {
    terminal::kitty::CommandParser parser(Allocator::heap());
    for (char byte : body)
      ASSERT_TRUE(parser.feed(static_cast<uint8_t>(byte)));
    auto command = parser.complete();
    ASSERT_TRUE(command);
    terminal::executeKittyGraphics(Allocator::heap(), t.f.term, *command);
  }
  auto& store = t.f.term.screen().kitty_images;
  ASSERT_EQ(store.images.size(), 2u);
  // Two images of 4 bytes make 8, over the limit of 5; without the older one 4 remain, which fits.
  c.image_storage_limit = 5;  // room for one: the older image goes
  t.send(Message::changeConfig(&alloc, *newDerivedConfig(alloc, c)));
  EXPECT_EQ(store.total_limit, 5u);
  ASSERT_EQ(store.images.size(), 1u);
  EXPECT_TRUE(store.images.contains(2));
  c.image_storage_limit = 0;  // kitty graphics off: everything is freed
  t.send(Message::changeConfig(&alloc, *newDerivedConfig(alloc, c)));
  EXPECT_TRUE(store.images.empty());
  EXPECT_EQ(store.total_bytes, 0u);
}

TEST(IoThreadTest, DrainingDiscardsMessagesAndFreesThem) {
  nuvix::testing::FailingAllocator fa;
  ThreadFixture t;
  const Allocator alloc = fa.allocator();
  // From here on messages are taken from the mailbox and freed but have no effect, so that
  // producers still find room.
  t.thread.startDraining();
  t.send(*Message::writeReq(&alloc, std::string(100, 'q')));
  t.send(Message::resize(sizeOf(10, 10)));
  EXPECT_TRUE(t.f.recorder.taken().empty());
  // A discarded resize must not leave a pending size that a timer would apply later.
  EXPECT_FALSE(t.thread.resizePending());
  EXPECT_EQ(fa.live(), 0u);
}

TEST(IoThreadTest, AFailedEntryShowsTheErrorText) {
  nuvix::testing::LogCapture logs;
  ManualLoop loop;
  IoFixture f(&loop.wakeup);
  // The clock has to fail before entry, which is why the thread is built here by hand: the shared
  // fixture expects entry to succeed.
  f.clock.fail = true;
  Thread thread(loop, *f.io);
  auto r = thread.enter();
  ASSERT_FALSE(r.ok());
  thread.showError(r.error());
  EXPECT_TRUE(logs.hasStderrLine("warning(io_thread): error in io thread err=error.Unsupported"));
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0),
            "error starting IO thread: error.Unsupported");
  // The error text replaces a working terminal, so the cursor is hidden.
  EXPECT_FALSE(f.term.modes().get(Mode::cursor_visible));
}

TEST(IoThreadDeathTest, TheCrashMessageEndsTheProcess) {
  // In this style the test binary is started again for the death test, so the crashing code does
  // not run in a plain fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        log::setDestinations(log::kStderr);
        ThreadFixture t;
        t.send(Message::crash());
      },
      "crash request, crashing intentionally");
}

// A file with `contents` in the temporary directory; removed with the record.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& contents) {
    // mkstemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char name[] = "/tmp/nuvix-input-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::close(fd);
    path = name;
  }
  ~TempFile() { ::unlink(path.c_str()); }
};

TEST(IoThreadTest, InputEntriesAreWrittenInOrderWhenTheThreadStarts) {
  TempFile file("from a file\n");
  InputEntries input;
  input.add(false, "echo one\r");
  // The flag true marks the text as a path whose contents are written; with false the text itself
  // is written.
  input.add(true, file.path);
  input.add(false, "");
  ManualLoop loop;
  IoFixture f(&loop.wakeup, {}, Allocator::heap(), std::move(input));
  Thread thread(loop, *f.io);
  ASSERT_TRUE(thread.enter().ok());
  // Each entry is a write of its own, and the empty one still reaches the callback with no bytes.
  EXPECT_EQ(f.recorder.taken(), (std::vector<std::string>{"echo one\r", "from a file\n", ""}));
  EXPECT_TRUE(f.io->input().empty()) << "the entries are forgotten once written";
}

TEST(IoThreadTest, InputEntryFailuresFailTheEntryAndShowTheInputText) {
  struct Case {
    bool missing;
    std::string log;
    std::string error;
  };
  // One byte over the limit is the smallest file that has to be refused.
  const TempFile big(std::string(InputEntries::kMaxFileBytes + 1, 'b'));
  for (const Case& c :
       {Case{
            true,
            "warning(io_exec): failed to open input file=/nonexistent/input err=error.FileNotFound",
            "InputNotFound"},
        Case{false, "warning(io_exec): failed to read input file err=error.StreamTooLong",
             "InputFailed"}}) {
    nuvix::testing::LogCapture logs;
    InputEntries input;
    // This plain entry comes before the file, so a missing file that is noticed only while writing
    // would leave "before" in the recorder.
    input.add(false, "before");
    input.add(true, c.missing ? std::string("/nonexistent/input") : big.path);
    ManualLoop loop;
    IoFixture f(&loop.wakeup, {}, Allocator::heap(), std::move(input));
    Thread thread(loop, *f.io);
    auto r = thread.enter();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().name, c.error);
    EXPECT_TRUE(logs.hasStderrLine(c.log)) << logs.stderrText();
    thread.showError(r.error());
    // Both failures lead to the same explanation on the screen; the error name and the log line
    // tell them apart.
    EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0),
              "A configured `input` path was not found, was not readable,");
    if (c.missing) {
      EXPECT_TRUE(f.recorder.taken().empty()) << "nothing is written before a file is missing";
    }
  }
}

}  // namespace
}  // namespace nuvix::termio
