#include "input/byte_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/failing_allocator.h"

namespace nuvix::input {
namespace {

TEST(ByteWriter, Numbers) {
  char buf[64];
  ByteWriter w(buf);
  w.decimal(0);
  w.put(' ');
  w.decimal(UINT64_MAX);
  w.put(' ');
  w.signedDecimal(-7);
  w.put(' ');
  w.signedDecimal(INT64_MIN);
  ASSERT_TRUE(w.status());
  EXPECT_EQ(w.bytes(), "0 18446744073709551615 -7 -9223372036854775808");
}

// A fixed writer stops at its end, and the first failure sticks even when a later,
// shorter write would fit.
TEST(ByteWriter, FixedFailsWithoutWritingPastTheEnd) {
  char buf[8] = {};
  ByteWriter w(std::span(buf, 4));
  w.write("abc");
  w.write("de");
  w.put('f');
  auto r = w.status();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), WriteError::NoSpaceLeft);
  EXPECT_EQ(w.bytes(), "abc");
  EXPECT_EQ(buf[3], '\0');
  w.clear();
  w.write("wxyz");
  EXPECT_TRUE(w.status());
  EXPECT_EQ(w.bytes(), "wxyz");
}

TEST(ByteWriter, GrowingKeepsEverythingAndFreesItsBuffer) {
  testing::FailingAllocator alloc;
  std::string expected;
  {
    char buf[4];
    ByteWriter w(buf, alloc.allocator());
    for (int i = 0; i < 200; ++i) {
      w.decimal(static_cast<uint64_t>(i));
      expected += std::to_string(i);
    }
    ASSERT_TRUE(w.status());
    EXPECT_TRUE(w.grown());
    EXPECT_EQ(w.bytes(), expected);
    EXPECT_EQ(alloc.live(), 1u);
  }
  EXPECT_EQ(alloc.live(), 0u);

  // Out of memory on the second growth: the error sticks and what was there stays.
  testing::FailingAllocator once(1);
  char buf[4];
  ByteWriter w(buf, once.allocator());
  w.write(std::string(50, 'a'));
  w.write(std::string(100, 'b'));
  auto r = w.status();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), WriteError::OutOfMemory);
  EXPECT_EQ(w.bytes(), std::string(50, 'a'));
}

}  // namespace
}  // namespace nuvix::input
