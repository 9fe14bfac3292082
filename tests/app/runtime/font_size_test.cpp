// The font-size setting's normal form, steps, text form and stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/defaults/user_defaults.h"
#include "runtime/font_size.h"

namespace velmoterm::runtime {
namespace {

using F = TerminalFontSizeSetting;

TEST(FontSize, QuantiseRoundsToTenthsThenClamps) {
  struct Case {
    double in;
    double out;
  };
  // Halves go up: 12.25 gives 12.3, where rounding a half to the even digit would give 12.2.
  // Values outside 4.0 to 24.0, infinities included, end at the nearer bound.
  const Case cases[] = {{12.25, 12.3},
                        {3.96, 4.0},
                        {23.95, 24.0},
                        {2, 4.0},
                        {30, 24.0},
                        {7.04, 7.0},
                        {7.05, 7.1},
                        {-3, 4.0},
                        {4.0, 4.0},
                        {24.0, 24.0},
                        {std::numeric_limits<double>::infinity(), 24.0},
                        {-std::numeric_limits<double>::infinity(), 4.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(F::quantized(c.in), c.out) << c.in;
  // NaN is not below the upper bound: it becomes 24.0.
  EXPECT_DOUBLE_EQ(F::clamped(std::nan("")), 24.0);
  EXPECT_DOUBLE_EQ(F::quantized(std::nan("")), 24.0);
}

TEST(FontSize, StepsAddToTheValueBeforeClamping) {
  EXPECT_DOUBLE_EQ(F::increment(24.0), 24.0);
  EXPECT_FALSE(F::canIncrement(24.0));
  EXPECT_DOUBLE_EQ(F::decrement(4.0), 4.0);
  EXPECT_FALSE(F::canDecrement(4.0));
  EXPECT_DOUBLE_EQ(F::increment(7.0), 7.1);
  // 7.04 less one step of 0.1 is 6.94, which rounds to 6.9.
  EXPECT_DOUBLE_EQ(F::decrement(7.04), 6.9);
  // The step is taken from the raw value: 2.0 becomes 2.1 and is then raised to 4.0. Clamping
  // first would give 4.1 here and 23.9 for the 30.0 below.
  EXPECT_DOUBLE_EQ(F::increment(2.0), 4.0);
  EXPECT_DOUBLE_EQ(F::decrement(30.0), 24.0);
  EXPECT_TRUE(F::canIncrement(23.9));
  EXPECT_TRUE(F::canDecrement(4.1));
}

TEST(FontSize, TextFormHasOneDecimalAndApproximateEquality) {
  EXPECT_EQ(F::formattedValue(7.0), "7.0");
  // The number is quantised before it is printed; printing the exact half 12.25 directly with one
  // decimal would usually give 12.2.
  EXPECT_EQ(F::formattedValue(12.25), "12.3");
  EXPECT_EQ(F::formattedValue(4), "4.0");
  EXPECT_EQ(F::formattedValue(24.04), "24.0");
  EXPECT_EQ(F::formattedValue(std::nan("")), "24.0");
  // The tolerance absorbs 0.00005 but must stay below one step of 0.1, or neighbouring sizes would
  // count as equal.
  EXPECT_TRUE(F::approximatelyEqual(7.1, 7.10005));
  EXPECT_FALSE(F::approximatelyEqual(7.1, 7.2));
}

TEST(FontSize, StoredValuesAreReadInNormalForm) {
  platform::defaults::MemoryDefaults d;
  EXPECT_DOUBLE_EQ(F::persistedValue(d), 7.0);
  struct Case {
    platform::defaults::Value stored;
    double read;
  };
  // An absent value reads as 7.0, but text that is no number, the empty text included, reads as
  // the lower bound 4.0. Spaces around a number do not matter.
  const Case cases[] = {{7.04, 7.0},
                        {true, 4.0},
                        {std::string("12.5"), 12.5},
                        {std::string(" 9.25 "), 9.3},
                        {std::string("big"), 4.0},
                        {std::string(""), 4.0},
                        {100.0, 24.0}};
  for (const Case& c : cases) {
    d.set(F::storageKey, c.stored);
    EXPECT_DOUBLE_EQ(F::persistedValue(d), c.read);
  }
}

}  // namespace
}  // namespace velmoterm::runtime
