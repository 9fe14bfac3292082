/*
 * Checks how the direction pad's state turns into what is drawn. The first two tests call the
 * static functions of DirectionPadAppearance with plain values: chevron count, trail offset and
 * opacity. The last one drives a real DirectionalPadKeyButton with touches and takes a new
 * DirectionPadLook after each step, because a look is compared as a snapshot of the pad at that
 * moment.
 */
#include "keyboard/direction_pad_appearance.h"

#include <gtest/gtest.h>

#include "keyboard_fixture.h"

namespace velmoterm::keyboard {
namespace {

using Look = DirectionPadAppearance;
using Dir = DirectionPadDirection;

// Without an active direction there is one chevron even at full progress. A threshold value itself
// already counts for the longer trail, while 0.333 still falls short of the second chevron.
TEST(DirectionPadAppearanceTest, TrailLengthByDistanceProgress) {
  const struct {
    std::optional<Dir> active;
    double progress;
    int count;
  } cases[] = {
      {std::nullopt, 1, 1},   {Dir::right, 0, 1},
      {Dir::right, 0.333, 1}, {Dir::right, DirectionalPadKeyButton::secondChevronThreshold, 2},
      {Dir::up, 0.5, 2},      {Dir::left, DirectionalPadKeyButton::thirdChevronThreshold, 3},
      {Dir::down, 1, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Look::chevronCount(c.active, c.progress), c.count) << c.progress;
}

TEST(DirectionPadAppearanceTest, TrailsRunOutwardAndFade) {
  const struct {
    Dir direction;
    int index;
    Point offset;
  } cases[] = {
      {Dir::up, 1, {0, -16}},   {Dir::down, 2, {0, 32}}, {Dir::left, 1, {-16, 0}},
      {Dir::right, 2, {32, 0}}, {Dir::right, 0, {0, 0}},
  };
  // Each index step moves a chevron 16 points outward, so index 2 lies 32 away. An arm that is not
  // steered keeps its chevrons stacked at zero offset.
  for (const auto& c : cases) {
    EXPECT_EQ(Look::chevronTrailOffset(c.direction, c.index, true), c.offset) << c.index;
    EXPECT_EQ(Look::chevronTrailOffset(c.direction, c.index, false), (Point{0, 0})) << c.index;
  }
  EXPECT_DOUBLE_EQ(Look::chevronOpacity(0, true), 1);
  EXPECT_DOUBLE_EQ(Look::chevronOpacity(1, true), 0.8);
  EXPECT_DOUBLE_EQ(Look::chevronOpacity(2, true), 0.6);
  // Opacity drops by 0.2 per index and stops at 0.6, so index 5 looks like index 2.
  EXPECT_DOUBLE_EQ(Look::chevronOpacity(5, true), 0.6);
  EXPECT_DOUBLE_EQ(Look::chevronOpacity(2, false), 1);
  // The second chevron of a steered arm: 16 pt out, stretched by the active scale.
  EXPECT_NEAR(Look::armSpread + Look::chevronTrailOffset(Dir::right, 1, true).x * Look::activeScale,
              80.4, 1e-9);
}

class DirectionPadLookTest : public testing::KeyboardFixture {
 protected:
  // The frame puts the centre at (100 + 40 / 2, 45 / 2) = (120, 22.5), the point c used below.
  DirectionPadLookTest() { pad.setFrame({100, 0, 40, 45}); }
  DirectionalPadKeyButton pad{KeyDefinition{"key-dpad", KeyAction::Kind::directionPad, "dpad", 1,
                                            KeyDefinition::KeyStyle::modifier},
                              services()};
};

TEST_F(DirectionPadLookTest, FollowsThePadsState) {
  const DirectionPadLook rest = DirectionPadLook::of(pad);
  EXPECT_EQ(rest.pressed, 0);
  EXPECT_EQ(rest.expansion, Look::collapsedScale);
  EXPECT_EQ(rest.activity, (std::array<double, 4>{}));
  const Point c{120, 22.5};
  pad.touchDown(c);
  const DirectionPadLook deadZone = DirectionPadLook::of(pad);
  EXPECT_EQ(deadZone.pressed, 1);
  EXPECT_EQ(deadZone.expansion, 1);
  EXPECT_EQ(deadZone.activity, (std::array<double, 4>{}));
  EXPECT_EQ(deadZone.chevronCount, 1);
  // Progress runs from 30 to 280 points from the centre: (155 - 30) / 250 = 0.5, and for the 260
  // points below 230 / 250 = 0.92.
  pad.touchMoved({c.x + 155, c.y});  // progress 0.5
  const DirectionPadLook steered = DirectionPadLook::of(pad);
  // The last of the four activity slots belongs to right.
  EXPECT_EQ(steered.activity, (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(steered.trailDirection, Dir::right);
  EXPECT_EQ(steered.chevronCount, 2);
  pad.touchMoved({c.x, c.y - 260});  // up, progress 0.92
  EXPECT_EQ(DirectionPadLook::of(pad).chevronCount, 3);
  EXPECT_EQ(DirectionPadLook::of(pad).trailDirection, Dir::up);
  pad.touchUp({c.x, c.y - 260});
  EXPECT_EQ(DirectionPadLook::of(pad).pressed, 0);
  EXPECT_FALSE(DirectionPadLook::of(pad).trailDirection);
}

}  // namespace
}  // namespace velmoterm::keyboard
