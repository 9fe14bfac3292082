/*
 * Checks who owns the bytes a message carries and what the mailbox does once its queue is full.
 * The message tests build from a counting allocator and look at its live blocks before and after
 * deinit. The mailbox tests fill the queue to its 64 entries with no consumer running and then
 * send one more message. That send either wakes the consumer and waits for room, or, when the wake
 * fails, frees the message and returns.
 */
#include "termio/message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "termio/derived_config.h"
#include "termio/io_fixture.h"
#include "termio/mailbox.h"

namespace nuvix::termio {
namespace {

using testing::CountingWakeup;
using testing::text;

TEST(MessageTest, WriteReqKeepsUpTo38BytesInlineAndCopiesLongerOnesExactly) {
  struct Case {
    size_t len;
    Message::Tag tag;
    size_t allocations;
  };
  // Lengths 38 and 39 sit on either side of the inline limit: 38 bytes take no allocation, 39 take
  // one.
  for (const Case c :
       {Case{0, Message::Tag::write_small, 0}, Case{1, Message::Tag::write_small, 0},
        Case{38, Message::Tag::write_small, 0}, Case{39, Message::Tag::write_alloc, 1},
        Case{4000, Message::Tag::write_alloc, 1}}) {
    nuvix::testing::FailingAllocator fa;
    const Allocator alloc = fa.allocator();
    std::string bytes(c.len, '\0');
    // The repeating alphabet makes a shifted, cut or reordered copy differ from the source, which
    // a run of one letter would hide.
    for (size_t i = 0; i < c.len; ++i)
      bytes[i] = static_cast<char>('a' + i % 26);
    auto m = Message::writeReq(&alloc, bytes);
    ASSERT_TRUE(m.ok()) << c.len;
    EXPECT_EQ(m->tag(), c.tag) << c.len;
    EXPECT_EQ(text(*m), bytes) << c.len;
    EXPECT_EQ(fa.total(), c.allocations) << c.len;
    if (c.allocations > 0) {
      // The block is exactly as long as the text, with no terminator or rounding added.
      EXPECT_EQ(fa.lastSize(), c.len);
    }
    m->deinit();
    EXPECT_EQ(fa.live(), 0u) << c.len;
  }
}

TEST(MessageTest, WriteReqOutOfMemoryBuildsNothing) {
  nuvix::testing::FailingAllocator fa(0);
  const Allocator alloc = fa.allocator();
  auto m = Message::writeReq(&alloc, std::string(39, 'x'));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), datastruct::AllocError::OutOfMemory);
  // An inline write needs no memory at all.
  EXPECT_TRUE(Message::writeReq(&alloc, std::string(38, 'x')).ok());
}

TEST(MessageTest, PayloadsSurviveTheCopyIntoTheQueue) {
  Mailbox::Queue q;
  renderer::Size size = testing::defaultSize();
  size.padding.left = 3;
  // With an instant timeout push does not wait for room, so a non-zero result is what shows the
  // message was queued.
  ASSERT_NE(q.push(Message::resize(size), datastruct::Timeout::instant()), 0u);
  ASSERT_NE(q.push(Message::jumpToPrompt(-3), datastruct::Timeout::instant()), 0u);
  ASSERT_NE(q.push(Message::writeStable("\x1b[0n"), datastruct::Timeout::instant()), 0u);
  EXPECT_EQ(q.pop()->size(), size);
  EXPECT_EQ(q.pop()->promptDelta(), -3);
  auto stable = *q.pop();
  EXPECT_EQ(stable.tag(), Message::Tag::write_stable);
  EXPECT_EQ(text(stable), "\x1b[0n");
  stable.deinit();  // borrowed bytes are not freed
  EXPECT_EQ(sizeof(Message), 40u);
}

TEST(MessageTest, ChangeConfigOwnsItsRecordUntilDeinit) {
  nuvix::testing::FailingAllocator fa;
  const Allocator alloc = fa.allocator();
  DerivedConfig c;
  c.enquiry_response = std::string(100, 'e');
  auto copy = newDerivedConfig(alloc, c);
  ASSERT_TRUE(copy.ok());
  Message m = Message::changeConfig(&alloc, *copy);
  EXPECT_EQ(m.changeConfigPayload().config->enquiry_response, c.enquiry_response);
  // The record is the single counted block; the 100 characters of the response are not counted
  // here.
  EXPECT_EQ(fa.live(), 1u);
  m.deinit();
  EXPECT_EQ(fa.live(), 0u);
}

// A full mailbox with a stalled consumer: the sender gives up the lock while it waits,
// and holds it again when send returns.
TEST(MailboxTest, SendOnAFullQueueWaitsWithoutTheLock) {
  Mailbox::Queue q;
  CountingWakeup wake;
  Mailbox mailbox(q, wake);
  for (int i = 0; i < 64; ++i)
    mailbox.send(Message::focused(true), nullptr);
  ASSERT_EQ(q.len(), 64u);
  EXPECT_EQ(wake.count, 0) << "sends do not wake while there is room";

  std::mutex lock;
  std::atomic<bool> returned{false};
  std::atomic<bool> release{false};
  std::thread sender([&] {
    // The lock is taken on this thread because a std::mutex must be released by its owner, and
    // send releases and retakes it here.
    lock.lock();
    mailbox.send(Message::linefeedMode(true), &lock);
    returned = true;
    // Holding the lock until told otherwise lets the main thread see that send came back with it.
    while (!release)
      std::this_thread::yield();
    lock.unlock();
  });

  // The sender woke the consumer and waits with the lock released.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool took_lock = false;
  while (!took_lock && std::chrono::steady_clock::now() < deadline) {
    // The wake count is tested first: before the sender starts, the lock is free anyway and taking
    // it would prove nothing.
    if (wake.count > 0 && lock.try_lock()) {
      took_lock = true;
      lock.unlock();
    }
  }
  EXPECT_TRUE(took_lock);
  EXPECT_FALSE(returned);
  EXPECT_EQ(wake.count, 1);

  ASSERT_TRUE(q.pop().has_value());  // the consumer makes room
  while (!returned && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(lock.try_lock()) << "send returned holding the lock";
  release = true;
  sender.join();
  // One message was popped and the waiting one took its place: 64 - 1 + 1 = 64.
  EXPECT_EQ(q.len(), 64u);
}

TEST(MailboxTest, AFailedWakeOnAFullQueueDropsTheMessageAndFreesIt) {
  nuvix::testing::LogCapture logs;
  nuvix::testing::FailingAllocator fa;
  const Allocator alloc = fa.allocator();
  Mailbox::Queue q;
  CountingWakeup wake;
  wake.fail = true;
  Mailbox mailbox(q, wake);
  for (int i = 0; i < 64; ++i)
    mailbox.send(Message::focused(true), nullptr);
  // At 100 bytes the text is allocated, so a dropped message that was not freed would show up in
  // the live count.
  mailbox.send(*Message::writeReq(&alloc, std::string(100, 'x')), nullptr);
  EXPECT_EQ(q.len(), 64u);
  EXPECT_EQ(fa.live(), 0u);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_writer): failed to wake up writer, data will be dropped err=error.Unexpected"));

  mailbox.notify();
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_writer): failed to notify writer, data will be dropped err=error.Unexpected"));
  EXPECT_EQ(q.len(), 64u) << "a failed notify keeps the messages";
}

}  // namespace
}  // namespace nuvix::termio
