/*
 * Exercises a ring buffer by building a known layout with resize, append and deleteOldest, then
 * checking what growth, shrinking, deletion or failure leaves behind. Two helpers give the two
 * views the tests compare: elements() follows the iterator from oldest to newest or back, while
 * slots() copies raw storage, wrap and vacant places included. Growth must unwrap the run so that
 * the oldest element lands in slot 0. Where memory matters, an allocator with counters and a
 * budget shows how many blocks were taken and are still held.
 */
#include "datastruct/circ_buf.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/failing_allocator.h"

namespace nuvix::datastruct {
namespace {

using testing::FailingAllocator;
using Text = CircBuf<uint8_t, 0>;
using Ints = CircBuf<int>;

// Drains an iterator until it returns null, so the result holds only live elements, in the order
// of dir. An empty buffer gives an empty vector.
template <class B>
auto elements(const B& buf, typename B::Direction dir = B::Direction::forward) {
  std::vector<std::remove_cvref_t<decltype(buf.storage()[0])>> out;
  auto it = buf.iterator(dir);
  while (auto* v = it.next())
    out.push_back(*v);
  return out;
}

// Copies storage in slot order, whatever the tail is. Slots without an element are included, so
// compare them only when their content is defined, as in Text, which fills them with 0.
template <class B>
auto slots(const B& buf) {
  return std::vector<std::remove_cvref_t<decltype(buf.storage()[0])>>(buf.storage().begin(),
                                                                      buf.storage().end());
}

TEST(CircBuf, CapacityZero) {
  FailingAllocator fa;
  Ints buf(fa.allocator());
  EXPECT_EQ(buf.len(), 0u);
  EXPECT_EQ(buf.capacity(), 0u);
  EXPECT_TRUE(elements(buf).empty());
  EXPECT_TRUE(elements(buf, Ints::Direction::reverse).empty());
  // With no storage there is no slot to step through, so deleting nothing must be accepted at
  // capacity 0.
  buf.deleteOldest(0);
  ASSERT_TRUE(buf.ensureUnusedCapacity(5));
  EXPECT_EQ(buf.capacity(), 5u);
  EXPECT_EQ(fa.lastSize(), 5 * sizeof(int));
  EXPECT_EQ(fa.live(), 1u);
}

TEST(CircBuf, GrowingAFullWrappedBufferRotatesOldestToSlotZero) {
  Ints buf;
  ASSERT_TRUE(buf.resize(4));
  for (int v : {1, 2, 3, 4})
    buf.append(v);
  // Dropping 1 and 2 moves the tail to slot 2. The appends of 5 and 6 then wrap into slots 0 and
  // 1, so the head meets the tail at 2 and only full() tells this state from an empty one.
  buf.deleteOldest(2);
  buf.append(5);
  buf.append(6);
  ASSERT_TRUE(buf.full());
  ASSERT_EQ(buf.tail(), 2u);
  ASSERT_EQ(slots(buf), (std::vector<int>{5, 6, 3, 4}));

  ASSERT_TRUE(buf.ensureUnusedCapacity(1));
  EXPECT_EQ(buf.capacity(), 5u);
  // Only four slots are compared, because the fifth holds no element yet and Ints names no fill
  // value.
  EXPECT_EQ(std::vector<int>(buf.storage().begin(), buf.storage().begin() + 4),
            (std::vector<int>{3, 4, 5, 6}));
  // The head is the next slot to write: after four unwrapped elements it is 4, still inside the
  // new capacity of 5.
  EXPECT_EQ(buf.head(), 4u);
  EXPECT_EQ(buf.tail(), 0u);
  EXPECT_FALSE(buf.full());
  buf.append(7);
  EXPECT_EQ(elements(buf), (std::vector<int>{3, 4, 5, 6, 7}));
}

// Every layout of small buffers: growth keeps the elements in order, oldest in slot 0,
// and grows to exactly what was asked.
TEST(CircBuf, GrowthKeepsOrderForEveryLayout) {
  for (size_t cap = 1; cap <= 6; ++cap) {
    for (size_t start = 0; start < cap; ++start) {
      for (size_t len = 0; len <= cap; ++len) {
        for (size_t extra = 1; extra <= 3; ++extra) {
          Ints buf;
          ASSERT_TRUE(buf.resize(cap));
          // Move the tail to `start`, then fill `len` elements.
          for (size_t i = 0; i < start; ++i)
            buf.append(-1);
          // The fillers are all removed again, which leaves an empty buffer whose tail is at
          // start. Since start is below cap, the fillers themselves never overflow it.
          buf.deleteOldest(start);
          std::vector<int> expected;
          for (size_t i = 0; i < len; ++i) {
            buf.append(static_cast<int>(i));
            expected.push_back(static_cast<int>(i));
          }
          ASSERT_EQ(buf.len(), len);
          // Growth happens only when the free room is too small. Capacity 4 with 3 elements and 2
          // extra gives 5; capacity 6 with 2 elements and 3 extra needs 5 and stays at 6.
          const size_t want = std::max(cap, len + extra);
          ASSERT_TRUE(buf.ensureUnusedCapacity(extra));
          SCOPED_TRACE(::testing::Message() << "cap " << cap << " start " << start << " len " << len
                                            << " extra " << extra);
          EXPECT_EQ(buf.capacity(), want);
          EXPECT_EQ(elements(buf), expected);
          // Without growth the run stays where it was, possibly wrapped, so the slot positions are
          // fixed only when the capacity changed.
          if (want != cap) {
            EXPECT_EQ(buf.tail(), 0u);
            EXPECT_EQ(buf.head(), len);
            EXPECT_EQ(std::vector<int>(buf.storage().begin(), buf.storage().begin() + len),
                      expected);
          }
        }
      }
    }
  }
}

TEST(CircBuf, EnoughRoomChangesNothing) {
  FailingAllocator fa;
  Ints buf(fa.allocator());
  ASSERT_TRUE(buf.resize(8));
  for (int v : {1, 2, 3})
    buf.append(v);
  buf.deleteOldest(1);
  const auto* before = buf.storage().data();
  // Two elements in eight slots leave exactly six free, the largest request that must not
  // allocate.
  ASSERT_TRUE(buf.ensureUnusedCapacity(6));
  ASSERT_TRUE(buf.ensureUnusedCapacity(0));
  EXPECT_EQ(buf.storage().data(), before);
  EXPECT_EQ(buf.capacity(), 8u);
  EXPECT_EQ(buf.tail(), 1u);
  EXPECT_EQ(buf.head(), 3u);
  // The one allocation is the resize, so neither request went to the allocator.
  EXPECT_EQ(fa.total(), 1u);
}

TEST(CircBuf, TextBufferFillsFreedAndNewSlotsWithZero) {
  Text buf;
  ASSERT_TRUE(buf.ensureUnusedCapacity(5));
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  const uint8_t text[] = {'a', 'b', 'c', 'd', 'e'};
  buf.appendSlice(text);
  buf.deleteOldest(3);
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{0, 0, 0, 'd', 'e'}));
  // A run that wraps: the freed slots are in two pieces.
  const uint8_t more[] = {'f', 'g', 'h'};
  // The tail is at slot 3 with two elements, so f, g and h go into slots 0 to 2 and the buffer is
  // full again.
  buf.appendSlice(more);
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{'f', 'g', 'h', 'd', 'e'}));
  // Removes d, e, f and g, which are slots 3 and 4 and then 0 and 1. Both pieces must be zeroed
  // while h in slot 2 stays.
  buf.deleteOldest(4);
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{0, 0, 'h', 0, 0}));
  EXPECT_EQ(elements(buf), (std::vector<uint8_t>{'h'}));
  // One element plus six gives capacity 7. h moves from slot 2 to slot 0, and the slots behind it
  // must read 0, with no copy of old text.
  ASSERT_TRUE(buf.ensureUnusedCapacity(6));
  EXPECT_EQ(buf.capacity(), 7u);
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{'h', 0, 0, 0, 0, 0, 0}));
}

TEST(CircBuf, DeletingEverythingEmptiesAndAppendsContinueAfterTheNewest) {
  Ints buf;
  ASSERT_TRUE(buf.resize(5));
  for (int v : {1, 2, 3})
    buf.append(v);
  const size_t head = buf.head();
  buf.deleteOldest(buf.len());
  EXPECT_EQ(buf.len(), 0u);
  EXPECT_TRUE(buf.empty());
  buf.append(9);
  // Deleting everything moves the tail up to the head and does not restart at slot 0, so 9 lands
  // in slot 3.
  EXPECT_EQ(buf.storage()[head], 9);
  EXPECT_EQ(elements(buf), (std::vector<int>{9}));
}

// A count above the length is accepted here while it stays within the capacity: 3 against a length
// of 1 and a capacity of 4. The length stops at 0 and does not wrap below it.
TEST(CircBuf, DeletingMoreThanTheLengthEmptiesAndResetsTheRun) {
  Text buf;
  ASSERT_TRUE(buf.resize(4));
  const uint8_t text[] = {'a', 'b', 'c', 'd'};
  buf.appendSlice(text);
  buf.deleteOldest(3);  // tail 3, one element
  buf.deleteOldest(3);  // exceeds the length: slots 3, 0, 1 reset
  EXPECT_EQ(buf.len(), 0u);
  EXPECT_FALSE(buf.full());
  EXPECT_EQ(slots(buf), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(CircBuf, IteratesBothWaysAcrossTheWrap) {
  Ints buf;
  ASSERT_TRUE(buf.resize(4));
  for (int v : {0, 0, 1, 2})
    buf.append(v);
  buf.deleteOldest(2);
  buf.append(3);  // slots {3, 0, 1, 2}, tail 2
  EXPECT_EQ(elements(buf), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(elements(buf, Ints::Direction::reverse), (std::vector<int>{3, 2, 1}));
}

TEST(CircBuf, OutOfMemoryLeavesTheBufferValid) {
  // The budget of one allocation is spent by the first resize, so later growth fails until the
  // budget is set again.
  FailingAllocator fa(1);
  Ints buf(fa.allocator());
  ASSERT_TRUE(buf.resize(3));
  for (int v : {1, 2, 3})
    buf.append(v);
  buf.deleteOldest(1);
  buf.append(4);  // full, tail 1
  auto grown = buf.ensureUnusedCapacity(2);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error(), AllocError::OutOfMemory);
  // Capacity, order and fullness must be as before the failed call, so a caller can go on using
  // the buffer.
  EXPECT_EQ(buf.capacity(), 3u);
  EXPECT_TRUE(buf.full());
  EXPECT_EQ(elements(buf), (std::vector<int>{2, 3, 4}));
  EXPECT_FALSE(buf.resize(10));
  EXPECT_EQ(elements(buf), (std::vector<int>{2, 3, 4}));
  // A size no allocator can serve fails the same way.
  EXPECT_FALSE(buf.ensureUnusedCapacity(~size_t{0} / 2));
  // With one more allocation allowed, the same request succeeds on the same buffer. One live block
  // at the end shows that the old storage was released.
  fa.setBudget(1);
  ASSERT_TRUE(buf.ensureUnusedCapacity(2));
  EXPECT_EQ(elements(buf), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(fa.live(), 1u);
}

TEST(CircBuf, ResizeToExactCapacity) {
  FailingAllocator fa;
  Ints buf(fa.allocator());
  ASSERT_TRUE(buf.resize(6));
  for (int v : {0, 0, 0, 0, 1, 2})
    buf.append(v);
  buf.deleteOldest(4);
  buf.append(3);  // slots {3, _, _, _, 1, 2}, tail 4
  // Shrinking to the length leaves a full buffer in slot order.
  ASSERT_TRUE(buf.resize(3));
  EXPECT_EQ(buf.capacity(), 3u);
  EXPECT_TRUE(buf.full());
  EXPECT_EQ(slots(buf), (std::vector<int>{1, 2, 3}));
  // Frees slot 0 and refills it with 4, so the next resize starts from a full buffer that wraps.
  buf.deleteOldest(1);
  buf.append(4);
  EXPECT_EQ(elements(buf), (std::vector<int>{2, 3, 4}));
  // Growing a full buffer makes room after the newest element.
  ASSERT_TRUE(buf.resize(5));
  EXPECT_FALSE(buf.full());
  EXPECT_EQ(buf.head(), 3u);
  buf.append(5);
  EXPECT_EQ(elements(buf), (std::vector<int>{2, 3, 4, 5}));
  // The buffer is emptied first because a resize must not go below the length. Capacity 0 then
  // gives the block back.
  buf.deleteOldest(4);
  ASSERT_TRUE(buf.resize(0));
  EXPECT_EQ(buf.capacity(), 0u);
  EXPECT_EQ(fa.live(), 0u);
}

// The inspector's pattern: double up to 100 entries, then drop the oldest per new one.
TEST(CircBuf, BoundedEventRingKeepsTheNewestHundred) {
  Ints ring;
  for (int event = 0; event < 250; ++event) {
    if (ring.full()) {
      // Capacity runs 2, 4, 8, 16, 32, 64 and then 100, since min() cuts 128 down to the limit.
      // From there each new event first drops the oldest, so of 250 events the first 150 are gone.
      if (ring.capacity() < 100) {
        ASSERT_TRUE(ring.resize(std::min<size_t>(ring.capacity() * 2, 100)));
      } else {
        ring.deleteOldest(1);
      }
    } else if (ring.capacity() == 0) {
      // A buffer of capacity 0 does not count as full, and doubling 0 would stay 0, so the first
      // storage needs its own branch.
      ASSERT_TRUE(ring.resize(2));
    }
    ring.append(event);
  }
  EXPECT_EQ(ring.capacity(), 100u);
  EXPECT_EQ(ring.len(), 100u);
  std::vector<int> expected;
  for (int event = 150; event < 250; ++event)
    expected.push_back(event);
  EXPECT_EQ(elements(ring), expected);
}

}  // namespace
}  // namespace nuvix::datastruct
