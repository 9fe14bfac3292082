#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/alloc_counter.h"
#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/remote_log.h"
#include "termio/io_fixture.h"
#include "termio/termio.h"

namespace nuvix::termio {
namespace {

using testing::IoFixture;
using testing::text;

size_t blinkResets(IoFixture& f) {
  size_t n = 0;
  while (auto m = f.renderer_queue.pop())
    n += m->tag == renderer::Message::Tag::reset_cursor_blink;
  return n;
}

TEST(FeedTest, BlinkResetAtMostOncePerHalfSecond) {
  IoFixture f;
  f.clock.set(100, 0);
  f.feed("a");
  EXPECT_EQ(blinkResets(f), 1u) << "the first feed always resets";
  f.clock.set(100, 500'000'000);  // exactly 500 ms later
  f.feed("b");
  EXPECT_EQ(blinkResets(f), 0u);
  f.clock.set(100, 500'000'001);  // 500 ms and 1 ns after the last reset
  f.feed("c");
  EXPECT_EQ(blinkResets(f), 1u);
  // Across a second boundary.
  f.clock.set(101, 0);
  f.feed("d");
  EXPECT_EQ(blinkResets(f), 0u);
  f.clock.set(101, 2);
  f.feed("e");
  EXPECT_EQ(blinkResets(f), 1u);
  EXPECT_EQ(f.renderer_wakeup.count, 5) << "every feed wakes the renderer";
}

TEST(FeedTest, FullRendererMailboxLosesTheResetButTheInstantMovesOn) {
  IoFixture f;
  for (int i = 0; i < 64; ++i)
    f.renderer_queue.push(renderer::Message::focus(true), datastruct::Timeout::instant());
  f.clock.set(7, 0);
  f.feed("x");
  EXPECT_EQ(blinkResets(f), 0u);
  ASSERT_TRUE(f.io->lastBlinkReset().has_value());
  EXPECT_EQ(f.io->lastBlinkReset()->sec, 7);
  f.clock.set(7, 400'000'000);
  f.feed("y");
  EXPECT_EQ(blinkResets(f), 0u) << "still within 500 ms of the lost request";
}

TEST(FeedTest, UnreadableClockSkipsTheResetAndStillFeeds) {
  nuvix::testing::LogCapture logs;
  IoFixture f;
  f.clock.fail = true;
  f.feed("hi");
  EXPECT_TRUE(
      logs.hasStderrLine("warning(io_exec): failed to get current time err=error.Unsupported"));
  EXPECT_FALSE(f.io->lastBlinkReset().has_value());
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "hi");
}

TEST(FeedTest, EmptyFeedStillWakesTheRendererAndResetsTheBlink) {
  IoFixture f;
  f.io->writePtyOutput({});
  EXPECT_EQ(f.renderer_wakeup.count, 1);
  EXPECT_EQ(blinkResets(f), 1u);
  EXPECT_EQ(f.io_wakeup.count, 0);
}

TEST(FeedTest, WhileARenderIsDueOnlyABlinkResetWakesTheRenderer) {
  IoFixture f;
  f.renderer_wakeup.render_due = true;
  f.clock.set(5, 0);
  f.feed("a");
  EXPECT_EQ(blinkResets(f), 1u);
  EXPECT_EQ(f.renderer_wakeup.count, 1) << "the reset is a message the renderer must drain";
  f.clock.set(5, 100'000'000);
  f.feed("b");
  f.feed("c");
  EXPECT_EQ(f.renderer_wakeup.count, 1) << "the render on its way shows the bytes";
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "abc");
  f.renderer_wakeup.render_due = false;
  f.feed("d");
  EXPECT_EQ(f.renderer_wakeup.count, 2);
}

// A renderer that drains its mailbox the moment it is woken finds the blink reset there.
TEST(FeedTest, TheBlinkResetIsQueuedBeforeTheRendererIsWoken) {
  IoFixture f;
  size_t drained = 0;
  f.renderer_wakeup.on_notify = [&] { drained += blinkResets(f); };
  f.clock.set(5, 0);
  f.feed("a");
  EXPECT_EQ(f.renderer_wakeup.count, 1);
  EXPECT_EQ(drained, 1u);
}

TEST(FeedTest, ManyRepliesWakeTheIoThreadOnceAfterTheWholeBuffer) {
  DerivedConfig c;
  c.enquiry_response = "ok";
  IoFixture f(nullptr, c);
  f.feed("\x05one\x05two\x1b[18t\x05");
  EXPECT_EQ(f.io_wakeup.count, 1);
  const auto q = f.queued();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(text(q[0]), "ok");
  EXPECT_EQ(q[2].tag(), Message::Tag::size_report);
  EXPECT_EQ(q[2].sizeReportStyle(), SizeReportStyle::text_area_cells);
  EXPECT_FALSE(f.io->handler().replies_queued);

  f.feed("plain text, no replies\r\n");
  EXPECT_EQ(f.io_wakeup.count, 1) << "a feed without replies does not wake";
}

TEST(FeedTest, EnquiryWithEmptyResponseQueuesAnEmptyWrite) {
  IoFixture f;
  f.feed("\x05");
  const auto q = f.queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].tag(), Message::Tag::write_small);
  EXPECT_EQ(text(q[0]), "");
  EXPECT_EQ(f.io_wakeup.count, 1);
}

TEST(FeedTest, SplitUtf8AndEscapesCompleteInTheNextFeed) {
  IoFixture f;
  f.feed("\xe6\x97");
  f.feed("\xa5 \x1b[3");
  f.feed("1mX");
  const terminal::Screen& s = f.term.screen();
  EXPECT_EQ(terminal::testing::rowText(s, 0), "\xe6\x97\xa5 X");
  EXPECT_EQ(s.cursor().x, 4);
}

TEST(FeedTest, FeedingTextEscapesAndShortRepliesAllocatesNothing) {
  DerivedConfig c;
  c.enquiry_response = "short answer";
  IoFixture f(nullptr, c);
  std::string chunk;
  for (int i = 0; i < 50; ++i)
    chunk += "line \x1b[1;31mred\x1b[0m \xc3\xa9t\xc3\xa9\x1b[K\r\n";
  f.feed(chunk);  // warm up: scrollback pages and style sets exist
  f.queued();
  nuvix::testing::AllocationCounter count;
  f.feed(chunk);
  f.feed("\x05\x1b[18t");
  EXPECT_EQ(count.allocations(), 0u);
  EXPECT_EQ(f.queued().size(), 2u);
}

// The usual queries of a program are answered from the stack and travel inline.
TEST(FeedTest, AnsweringShortQueriesAllocatesNothing) {
  IoFixture f;
  f.term.setConfiguredColors(terminal::ansi::kDefaultPalette, terminal::ansi::RGB{1, 2, 3},
                             terminal::ansi::RGB{}, std::nullopt);
  const std::string queries =
      "\x1b[c\x1b[6n\x1b[?25$p\x1b[?u\x1b]4;1;?\x07\x1b]11;?\x1b\\\x1bP$qm\x1b\\";
  f.feed(queries);  // warm up
  f.queued();
  nuvix::testing::AllocationCounter count;
  f.feed(queries);
  EXPECT_EQ(count.allocations(), 0u);
  const auto q = f.queued();
  ASSERT_EQ(q.size(), 7u);
  for (const Message& m : q)
    EXPECT_NE(m.tag(), Message::Tag::write_alloc) << text(m);
}

// An answer that cannot be copied is lost alone: the output after it is applied.
TEST(FeedTest, AReplyThatCannotBeCopiedDropsOnlyThatReply) {
  nuvix::testing::LogCapture logs;
  terminal::vt::RemoteLog::resetForTesting();
  nuvix::testing::FailingAllocator fa(0);
  DerivedConfig c;
  c.enquiry_response = std::string(100, 'r');
  IoFixture f(nullptr, c, fa.allocator());
  f.feed(
      "A\x05"
      "B\x1b[16t");
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "AB");
  const auto q = f.queued();
  ASSERT_EQ(q.size(), 1u) << "the size report after the lost answer is still queued";
  EXPECT_EQ(q[0].tag(), Message::Tag::size_report);
  EXPECT_TRUE(
      logs.hasStderrLine("error(io_exec): error processing terminal data: error.OutOfMemory"));
}

// Fixed answers and capability replies point at static bytes: they are queued even when
// nothing can be allocated, while a composed long answer (the version) needs a copy.
TEST(FeedTest, StaticAnswersNeedNoAllocation) {
  nuvix::testing::FailingAllocator fa(0);
  IoFixture f(nullptr, {}, fa.allocator());
  f.feed("\x1b[c\x1b[>c\x1bP+q544E;436F\x1b\\");
  const auto q = f.queued();
  ASSERT_EQ(q.size(), 4u);
  for (const Message& m : q)
    EXPECT_EQ(m.tag(), Message::Tag::write_stable);
  EXPECT_EQ(text(q[0]), "\x1b[?62;22;52c");
  EXPECT_EQ(text(q[2]).substr(0, 10), "\x1bP1+r544E=");
  f.feed("\x1b_Ga=p,i=9,p=2\x1b\\");
  const auto kitty = f.queued();
  ASSERT_EQ(kitty.size(), 1u);
  EXPECT_EQ(text(kitty[0]), "\x1b_Gi=9,p=2;ENOENT: image not found\x1b\\");
}

// A feed whose replies meet a full I/O mailbox releases the renderer-state lock while
// it waits, so a stalled I/O thread can take the lock and drain.
TEST(FeedTest, TheLockIsFreeWhileAReplyWaitsOnAStalledIoThread) {
  IoFixture f;
  for (int i = 0; i < 64; ++i)
    f.io->mailbox().send(Message::focused(true), nullptr);
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    f.feed("\x05tail");
    fed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool took = false;
  while (!took && std::chrono::steady_clock::now() < deadline) {
    if (f.io_wakeup.count > 0 && f.mutex.try_lock()) {
      took = true;
      // The feed is parked inside the reply, before the text after it.
      EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "");
      f.mutex.unlock();
    }
  }
  EXPECT_TRUE(took);
  EXPECT_FALSE(fed);
  f.io->mailbox().queue().pop();
  feeder.join();
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "tail");
  EXPECT_EQ(f.queued().size(), 64u);
}

// The same for the app mailbox: a bell that finds it full waits without the lock.
TEST(FeedTest, ABellWaitsForTheAppMailboxWithoutTheLock) {
  IoFixture f;
  for (int i = 0; i < 64; ++i)
    f.surface_queue.push(SurfaceMessage::make(SurfaceMessage::Tag::report_title),
                         datastruct::Timeout::instant());
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    f.feed(
        "\x07"
        "after");
    fed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool took = false;
  while (!took && std::chrono::steady_clock::now() < deadline) {
    if (f.mutex.try_lock()) {
      // Either the feed has not started or it waits in the bell; wait for the latter.
      took = f.renderer_wakeup.count > 0;
      f.mutex.unlock();
    }
  }
  EXPECT_TRUE(took);
  EXPECT_FALSE(fed);
  f.surface_queue.pop();
  feeder.join();
  EXPECT_EQ(terminal::testing::rowText(f.term.screen(), 0), "after");
  const auto posted = f.posted();
  ASSERT_EQ(posted.size(), 64u);
  EXPECT_EQ(posted.back().tag, SurfaceMessage::Tag::ring_bell);
}

}  // namespace
}  // namespace nuvix::termio
