/*
 * Checks how a page list turns points into pins and back, moves pins by rows, walks rows, cells
 * and page chunks, and keeps its set of tracked pins. A pin names a node, a row within that node's
 * page and a column, so its y restarts at 0 on the next page while a screen point's y keeps
 * counting. Each test first calls make to set up the fixture's list, then grows it if it needs
 * scrollback or a second page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "terminal/page/page_invariants.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal {
namespace {

using page::Point;
using PointTag = page::Tag;
using Pin = page::PageList::Pin;
using Direction = page::PageList::Direction;

class PinTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from this helper alone, so the helper must be void, and a failed init does
  // not end the calling test. Tests that grow the list pass room for ten standard pages as
  // max_size.
  void make(uint16_t cols, uint16_t rows, size_t max_size = 0) {
    ASSERT_TRUE(list_.init(Allocator::heap(), cols, rows, max_size));
  }
  page::PageList list_;
};

TEST_F(PinTest, PointsWithoutScrollback) {
  make(10, 5);
  // Columns run 0 to 9 here, so x = 10 is the first one out of range; likewise y = 5 below is one
  // past the last active row.
  EXPECT_FALSE(list_.pin(Point::active(10, 0)));
  auto last = list_.pin(Point::active(0, 4));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->node, list_.last());
  EXPECT_EQ(last->y, list_.last()->data.size.rows - 1);
  EXPECT_FALSE(list_.pin(Point::active(0, 5)));
  // History has no rows, but a history point is not checked against its end.
  auto h = list_.pin(Point::history(0, 2));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->eql(*list_.pin(Point::active(0, 2))));
  EXPECT_FALSE(list_.getBottomRight(PointTag::history));
}

TEST_F(PinTest, PointFromPinPerSpace) {
  make(10, 5, 10 * page::std_page_size);
  // Five rows plus 20 grown make 25: history is screen rows 0 to 19 and the active area starts at
  // screen row 20.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(list_.grow());
  list_.scroll(page::PageList::Scroll::toRow(6));
  EXPECT_EQ(list_.pointFromPin(PointTag::viewport, *list_.viewportPin()),
            std::optional(Point::viewport(0, 0)));
  // Screen row 5 lies just above the viewport, whose top is row 6, so it has no viewport point.
  EXPECT_FALSE(list_.pointFromPin(PointTag::viewport, *list_.pin(Point::screen(0, 5))));
  // Screen row 22 is active row 22 - 20 = 2.
  const Pin p = *list_.pin(Point::screen(3, 22));
  EXPECT_EQ(list_.pointFromPin(PointTag::active, p), std::optional(Point::active(3, 2)));
  EXPECT_EQ(list_.pointFromPin(PointTag::screen, p), std::optional(Point::screen(3, 22)));
  EXPECT_EQ(list_.getBottomRight(PointTag::history)->y, 19);
}

TEST_F(PinTest, OverflowingMoves) {
  make(10, 5);
  const Pin second_last = *list_.pin(Point::active(2, 3));
  // Only one row lies below active row 3, so the pin stops on row 4 and 10 - 1 = 9 rows are left
  // over. Upwards, 3 of the 7 rows can be taken and 4 remain.
  const auto down = second_last.downOverflow(10);
  EXPECT_EQ(down.overflow, 9u);
  EXPECT_EQ(down.pin.y, 4);
  EXPECT_EQ(down.pin.x, 2);
  // Unlike downOverflow, down gives no pin when the full distance does not fit.
  EXPECT_FALSE(second_last.down(2));
  const auto up = second_last.upOverflow(7);
  EXPECT_EQ(up.overflow, 4u);
  EXPECT_EQ(up.pin.y, 0);
  EXPECT_EQ(second_last.up(3)->y, 0);
}

TEST_F(PinTest, MovesCrossPages) {
  make(10, 5, 10 * page::std_page_size);
  const uint16_t per_page = list_.first()->data.capacity.rows;
  // Stops with the first page full and ten rows on the second.
  while (list_.totalRows() < per_page + 10u)
    ASSERT_TRUE(list_.grow());
  const Pin end_of_first{list_.first(), static_cast<uint16_t>(per_page - 1), 4, false};
  // The first step reaches row 0 of the second page, so three steps end on its row 2.
  const auto d = end_of_first.down(3);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->node, list_.last());
  EXPECT_EQ(d->y, 2);
  const auto u = d->up(3);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->eql(end_of_first));
}

TEST_F(PinTest, RowIteratorUpAcrossTwoPages) {
  make(10, 5, 10 * page::std_page_size);
  const uint16_t per_page = list_.first()->data.capacity.rows;
  while (list_.totalRows() < per_page + 10u)
    ASSERT_TRUE(list_.grow());
  const uint32_t top = per_page - 2;
  // The limits are given top first even when walking up. The five rows span the page boundary:
  // three on the last page, then two on the first.
  auto it = list_.rowIterator(Direction::left_up, Point::screen(0, top), Point::screen(0, top + 4));
  std::vector<std::pair<const page::PageList::Node*, uint16_t>> seen;
  while (auto r = it.next())
    seen.emplace_back(r->node, r->y);
  const std::vector<std::pair<const page::PageList::Node*, uint16_t>> want = {
      {list_.last(), 2},
      {list_.last(), 1},
      {list_.last(), 0},
      {list_.first(), static_cast<uint16_t>(per_page - 1)},
      {list_.first(), static_cast<uint16_t>(per_page - 2)}};
  EXPECT_EQ(seen, want);
}

TEST_F(PinTest, CellIteratorStartsAtTheGivenColumn) {
  make(10, 5);
  // The start column counts but the end column does not: row 0 yields columns 5 to 9, and row 1
  // yields all ten although the end point says 2.
  auto it = list_.cellIterator(Direction::right_down, Point::active(5, 0), Point::active(2, 1));
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  while (auto c = it.next())
    seen.emplace_back(c->y, c->x);
  std::vector<std::pair<uint16_t, uint16_t>> want;
  for (uint16_t x = 5; x < 10; ++x)
    want.emplace_back(0, x);
  for (uint16_t x = 0; x < 10; ++x)
    want.emplace_back(1, x);
  EXPECT_EQ(seen, want);
}

TEST_F(PinTest, PageIteratorCountsChunks) {
  make(10, 5);
  auto it = list_.pageIterator(Direction::right_down, Point::active(0, 1), Point::active(0, 3));
  auto chunk = it.next();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->start, 1);
  // The end is exclusive: rows 1 to 3 give the range 1 to 4.
  EXPECT_EQ(chunk->end, 4);
  EXPECT_FALSE(it.next());
}

TEST_F(PinTest, TrackAndUntrack) {
  make(10, 5);
  // The count already includes the list's own viewport pin, so the checks compare against this
  // base.
  const size_t base = list_.countTrackedPins();
  auto p = list_.trackPin(*list_.pin(Point::active(1, 1)));
  ASSERT_TRUE(p);
  EXPECT_EQ(list_.countTrackedPins(), base + 1);
  list_.untrackPin(const_cast<Pin*>(list_.viewportPin()));  // the list's own: stays
  EXPECT_EQ(list_.countTrackedPins(), base + 1);
  list_.untrackPin(*p);
  EXPECT_EQ(list_.countTrackedPins(), base);
  list_.untrackPin(*p);  // already untracked: nothing happens
  EXPECT_EQ(list_.countTrackedPins(), base);
  EXPECT_EQ(testing::checkList(list_), "");
}

// Untracking pins in any order leaves exactly the others tracked.
TEST_F(PinTest, UntrackingInAnyOrderKeepsTheOthersTracked) {
  make(10, 5);
  std::vector<Pin*> left;
  for (uint16_t i = 0; i < 40; ++i) {
    // The 40 pins cover only ten positions, four pins on each, so pins must be told apart by
    // address and not by where they point.
    auto p = list_.trackPin(*list_.pin(Point::active(i % 10, i % 5)));
    ASSERT_TRUE(p);
    left.push_back(*p);
  }
  // Leaves out the viewport pin and sorts by address, so the comparison does not depend on the
  // order in which the list stores its pins.
  auto trackedNow = [&] {
    std::vector<Pin*> t(list_.trackedPins().begin(), list_.trackedPins().end());
    t.erase(std::remove(t.begin(), t.end(), list_.viewportPin()), t.end());
    std::sort(t.begin(), t.end());
    return t;
  };
  // A fixed order that takes pins from the front, the middle and the back.
  for (size_t step = 0; !left.empty(); ++step) {
    // The size shrinks by one each step: step 1 takes index 7 of 39, and step 5 takes 35 % 35 = 0,
    // the front again.
    const size_t k = (step * 7) % left.size();
    list_.untrackPin(left[k]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<Pin*> want = left;
    std::sort(want.begin(), want.end());
    ASSERT_EQ(trackedNow(), want) << "after untracking " << step + 1;
  }
  EXPECT_EQ(list_.countTrackedPins(), 1u);  // the viewport pin
  EXPECT_EQ(testing::checkList(list_), "");
}

}  // namespace
}  // namespace nuvix::terminal
