/*
 * Checks a type that holds either a value or an error, using helpers that return both outcomes,
 * with a value and with void. The result is tested as a bool before either side is read.
 */
#include "datastruct/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nuvix {
namespace {

enum class E { bad, worse };

Result<int, E> half(int v) {
  if (v % 2) return Err(E::bad);
  return v / 2;
}

Result<void, E> check(bool good) {
  if (!good) return Err(E::worse);
  return ok();
}

TEST(Result, ValueAndError) {
  auto good = half(8);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 4);
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), E::bad);
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, VoidResult) {
  EXPECT_TRUE(check(true));
  ASSERT_FALSE(check(false));
  EXPECT_EQ(check(false).error(), E::worse);
}

TEST(Result, OwnsMoveOnlyValues) {
  Result<std::unique_ptr<std::string>, E> r = std::make_unique<std::string>("held");
  ASSERT_TRUE(r);
  auto moved = std::move(r);
  EXPECT_EQ(**moved, "held");
  Result<std::unique_ptr<std::string>, E> e = Err(E::bad);
  // Assigning over an error must replace it with the moved pointer, so e then reads as a value.
  e = std::move(moved);
  EXPECT_EQ(**e, "held");
}

}  // namespace
}  // namespace nuvix
