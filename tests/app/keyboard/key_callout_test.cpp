#include "keyboard/key_callout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmoterm::keyboard {
namespace {

using PathKind = PathElement::Kind;

TEST(KeyCalloutTest, BubbleWidthFollowsTheKeyWithinItsBounds) {
  const struct {
    double key, bubble;
  } cases[] = {{0, 58}, {20, 58}, {28, 58}, {35, 65}, {41.625, 71.625}, {46, 76}, {80, 76}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(KeyPressCallout::bubbleWidth(c.key), c.bubble) << c.key;
}

// A 35 by 45 pt key: the outline's corners and arcs, step by step.
TEST(KeyCalloutTest, PathOfTheWorkedExample) {
  const KeyPressCallout callout{"q", 35, 45};
  const Rect frame = callout.frameInKey();
  EXPECT_EQ(frame, (Rect{-15, -78, 65, 123}));
  const std::vector<PathElement> path = callout.shape().path({0, 0, frame.width, frame.height});
  const struct {
    PathKind kind;
    Point end;
    double radius;
  } want[] = {
      {PathKind::move, {12, 0}, 0},  {PathKind::line, {53, 0}, 0},   {PathKind::arc, {65, 12}, 12},
      {PathKind::line, {65, 62}, 0}, {PathKind::line, {50, 78}, 0},  {PathKind::line, {50, 118}, 0},
      {PathKind::arc, {45, 123}, 5}, {PathKind::line, {20, 123}, 0}, {PathKind::arc, {15, 118}, 5},
      {PathKind::line, {15, 78}, 0}, {PathKind::line, {0, 62}, 0},   {PathKind::line, {0, 12}, 0},
      {PathKind::arc, {12, 0}, 12},  {PathKind::close, {0, 0}, 0},
  };
  ASSERT_EQ(path.size(), std::size(want));
  Point previous;
  for (size_t i = 0; i < path.size(); ++i) {
    const PathElement& e = path[i];
    EXPECT_EQ(e.kind, want[i].kind) << i;
    if (e.kind == PathKind::close) continue;
    EXPECT_NEAR(e.end().x, want[i].end.x, 1e-9) << i;
    EXPECT_NEAR(e.end().y, want[i].end.y, 1e-9) << i;
    if (e.kind == PathKind::arc) {
      EXPECT_DOUBLE_EQ(e.radius, want[i].radius) << i;
      // A quarter circle through increasing angles, starting where the last step ended.
      EXPECT_DOUBLE_EQ(e.endDegrees - e.startDegrees, 90) << i;
      const double a = e.startDegrees * M_PI / 180;
      EXPECT_NEAR(e.center.x + e.radius * std::cos(a), previous.x, 1e-9) << i;
      EXPECT_NEAR(e.center.y + e.radius * std::sin(a), previous.y, 1e-9) << i;
    }
    previous = e.end();
  }
  EXPECT_EQ(callout.labelCenter(), (Point{32.5, 31}));
}

TEST(KeyCalloutTest, WideAndTallKeys) {
  // An 80 pt key: a 76 pt bubble whose key part is 74 pt wide, narrower than the key.
  const KeyPressCallout wide{"x", 80, 45};
  const Rect f = wide.frameInKey();
  EXPECT_DOUBLE_EQ(f.width, 76);
  EXPECT_DOUBLE_EQ(f.x, 2);
  const std::vector<PathElement> path = wide.shape().path({0, 0, f.width, f.height});
  EXPECT_DOUBLE_EQ(path[4].end().x - path[9].end().x, 74);
  // A 48 pt key of the bottom row: 126 pt tall, its text still 31 pt below the top.
  const KeyPressCallout tall{"x", 37.861, 48};
  EXPECT_DOUBLE_EQ(tall.frameInKey().height, 126);
  EXPECT_DOUBLE_EQ(tall.frameInKey().y, -78);
  EXPECT_DOUBLE_EQ(tall.labelCenter().y, 31);
}

TEST(KeyCalloutTest, RadiiShrinkToFitSmallShapes) {
  // A shape narrower than its bubble radius and a key lower than its corner radius.
  const KeyPressCalloutShape shape{20, 4, 6, 16, 62, 12, 5};
  const std::vector<PathElement> path = shape.path({0, 0, 20, 84});
  EXPECT_DOUBLE_EQ(path[2].radius, 10);  // r = min(12, 31, W / 2)
  EXPECT_DOUBLE_EQ(path[6].radius, 2);   // k = min(5, 3, h = min(2, 9))
}

}  // namespace
}  // namespace velmoterm::keyboard
