/*
 * Checks a message record that keeps its data in one of three forms: inline, in an allocated
 * block, or as a borrowed pointer to static data. init() chooses between the first two by element
 * count, slice() reads all forms alike, and deinit() releases what the record owns. The record is
 * copied by value through a queue, so exactly one copy may be deinitialized.
 */
#include "datastruct/message_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "datastruct/blocking_queue.h"
#include "support/failing_allocator.h"

namespace nuvix::datastruct {
namespace {

using MD = MessageData<uint8_t, 255>;
using testing::FailingAllocator;

// Neighbouring bytes differ and the pattern repeats only after 256, so shifted or truncated copies
// show up. Index 36 gives 253 and index 37 wraps to 4.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(i * 7 + 1);
  return out;
}

struct SizeCase {
  size_t length;
  MD::Form form;
  size_t allocated;  // bytes asked of the allocator, 0 for none
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.length << " bytes";
}

class MessageDataInit : public ::testing::TestWithParam<SizeCase> {};

// The allocator's total counts allocations, so the inline form must make none and the allocated
// form exactly one, of the data's own size.
TEST_P(MessageDataInit, ChoosesTheFormBySize) {
  const auto& c = GetParam();
  FailingAllocator fa;
  const auto data = bytes(c.length);
  auto md = MD::init(fa.allocator(), data);
  ASSERT_TRUE(md);
  EXPECT_EQ(md->form(), c.form);
  EXPECT_EQ(fa.total(), c.allocated ? 1u : 0u);
  if (c.allocated) {
    EXPECT_EQ(fa.lastSize(), c.allocated);
  }
  const auto slice = md->slice();
  EXPECT_EQ(std::vector<uint8_t>(slice.begin(), slice.end()), data);
  md->deinit();
  EXPECT_EQ(fa.live(), 0u);
  // After deinit() the record must no longer expose the storage it released.
  EXPECT_TRUE(md->slice().empty());
}

// 255 is the last length that fits inline and 256 the first that does not. Length 0 is inline too
// and needs no block.
INSTANTIATE_TEST_SUITE_P(Sizes, MessageDataInit,
                         ::testing::Values(SizeCase{0, MD::Form::small, 0},
                                           SizeCase{1, MD::Form::small, 0},
                                           SizeCase{255, MD::Form::small, 0},
                                           SizeCase{256, MD::Form::alloc, 256},
                                           SizeCase{5000, MD::Form::alloc, 5000}));

TEST(MessageData, OutOfMemoryBuildsNothing) {
  FailingAllocator fa(0);
  const auto data = bytes(256);
  auto md = MD::init(fa.allocator(), data);
  ASSERT_FALSE(md);
  EXPECT_EQ(md.error(), AllocError::OutOfMemory);
  EXPECT_EQ(fa.live(), 0u);
  // Inline data needs no allocation, so it still succeeds.
  EXPECT_TRUE(MD::init(fa.allocator(), bytes(255)));
}

TEST(MessageData, StableBorrowsAndNeverFrees) {
  static const uint8_t kText[] = "stable text";
  auto md = MD::stable(kText);
  EXPECT_EQ(md.form(), MD::Form::stable);
  EXPECT_EQ(md.slice().data(), kText);
  // The array includes its terminating zero, so the slice has 12 bytes for 11 visible characters.
  EXPECT_EQ(md.slice().size(), sizeof kText);
  md.deinit();  // nothing to free: the sanitizer would object to freeing static data
}

TEST(MessageData, TravelsThroughAMailboxByValue) {
  FailingAllocator fa;
  BlockingQueue<MD> queue;
  const auto long_data = bytes(300);
  const auto short_data = bytes(10);
  auto a = MD::init(fa.allocator(), long_data);
  auto b = MD::init(fa.allocator(), short_data);
  ASSERT_TRUE(a && b);
  // The queue receives copies of the records, and the 300-byte one still points to the same block.
  // From here the popped copy is the owner, so a and b are not deinitialized; doing both would
  // free the block twice.
  ASSERT_EQ(queue.push(*a, Timeout::instant()), 1u);
  ASSERT_EQ(queue.push(*b, Timeout::instant()), 2u);
  for (const auto* expected : {&long_data, &short_data}) {
    auto md = queue.pop();
    ASSERT_TRUE(md);
    const auto slice = md->slice();
    EXPECT_EQ(std::vector<uint8_t>(slice.begin(), slice.end()), *expected);
    md->deinit();  // the consumer frees, with the allocator the record kept
  }
  EXPECT_EQ(fa.live(), 0u);
}

// The inline limit counts elements, not bytes: 38 elements of 4 bytes stay inline, and the 39th
// forces a block of 156 bytes.
TEST(MessageData, WideElements) {
  FailingAllocator fa;
  const std::vector<uint32_t> small(38, 0x1F600);
  const std::vector<uint32_t> large(39, 0x1F601);
  auto s = MessageData<uint32_t, 38>::init(fa.allocator(), small);
  auto l = MessageData<uint32_t, 38>::init(fa.allocator(), large);
  ASSERT_TRUE(s && l);
  EXPECT_EQ(s->form(), (MessageData<uint32_t, 38>::Form::small));
  EXPECT_EQ(l->form(), (MessageData<uint32_t, 38>::Form::alloc));
  EXPECT_EQ(fa.lastSize(), 39 * sizeof(uint32_t));
  EXPECT_EQ(l->slice()[38], 0x1F601u);
  // Only the large record holds a block, so releasing it alone brings the live count to 0.
  l->deinit();
  EXPECT_EQ(fa.live(), 0u);
}

}  // namespace
}  // namespace nuvix::datastruct
