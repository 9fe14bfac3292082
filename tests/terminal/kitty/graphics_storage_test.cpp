/*
 * Checks that an image store keeps its byte total, its placements and the page pins behind them in
 * step. The fixture puts images and placements on a real 10 x 5 page list. A pinned placement
 * holds a pin tracked by that list, so tests compare the tracked pin count before and after an
 * operation to find one kept too long or released wrongly. The store therefore has to be emptied
 * through deinit, with the same page list, before it is replaced or destroyed. The rectangle tests
 * work on placements directly, and the delete tests rebuild one fixed scene for each selector.
 */
#include "terminal/kitty/graphics_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal::kitty {
namespace {

using Key = ImageStorage::PlacementKey;
using Placement = ImageStorage::Placement;
using Delete = Delete;
using Selector = Delete::Selector;

// 10 x 5 cells of 10 x 20 pixels.
constexpr GridSize kGrid{10, 5, 100, 100};

// The data length is independent of the 1 x 1 dimensions, because the store counts bytes held and
// does not check them against the size in pixels. sec becomes the transmit time, which decides the
// eviction order and which image of a number is the newest.
Image makeImage(uint32_t id, size_t bytes, int64_t sec = 0, uint32_t number = 0) {
  Image img;
  img.id = id;
  img.number = number;
  img.width = 1;
  img.height = 1;
  img.format = Format::rgba;
  img.transmit_time = {sec, 0};
  std::vector<uint8_t> data(bytes, 0xAB);
  EXPECT_TRUE(img.data.append(data));
  return img;
}

class KittyStorageTest : public ::testing::Test {
 protected:
  // Ten columns and five rows, the same as kGrid, so cell coordinates in the tests agree with the
  // pages.
  void SetUp() override { ASSERT_TRUE(pages_.init(Allocator::heap(), 10, 5, 0)); }
  // Has to run while pages_ still exists, as the pins of the placements are handed back to it.
  void TearDown() override { store_.deinit(pages_); }

  // Images given without a number get 0. A failed ASSERT ends this helper but not the calling
  // test.
  void addImage(uint32_t id, size_t bytes, int64_t sec = 0, uint32_t number = 0) {
    ASSERT_TRUE(store_.putImage(makeImage(id, bytes, sec, number)));
  }
  // A placement at (x, y) of the active area covering columns x cells and rows cells.
  void placePinned(uint32_t image, uint32_t pid, uint16_t x = 1, uint32_t y = 1,
                   uint32_t columns = 1, uint32_t rows = 1, int32_t z = 0) {
    // The pin belongs to the placement from putPlacement on: the store untracks it when the
    // placement is replaced, deleted or evicted, so tests do not release it themselves.
    auto pin = pages_.trackPin(*pages_.pin(page::Point::active(x, y)));
    ASSERT_TRUE(pin);
    Placement p;
    p.location = *pin;
    p.columns = columns;
    p.rows = rows;
    p.z = z;
    ASSERT_TRUE(store_.putPlacement(pages_, Key{image, Key::Tag::external, pid}, p));
  }
  // A default Placement has no pin and counts as virtual: it has no position on the page, and adds
  // nothing to the tracked pins.
  void placeVirtual(uint32_t image, uint32_t pid) {
    ASSERT_TRUE(store_.putPlacement(pages_, Key{image, Key::Tag::external, pid}, Placement{}));
  }
  // How many tracked pins the store should be holding, since virtual placements have none.
  size_t pinnedCount() const {
    return static_cast<size_t>(std::count_if(store_.placements.begin(), store_.placements.end(),
                                             [](const auto& e) { return e.second.pinned(); }));
  }
  // Names each placement as image/placement, such as "3/2". The key's tag is left out, which loses
  // nothing here because the fixture creates external keys only.
  std::set<std::string> placementNames() const {
    std::set<std::string> out;
    for (const auto& [key, p] : store_.placements)
      out.insert(std::to_string(key.image_id) + "/" + std::to_string(key.id));
    return out;
  }
  std::set<uint32_t> imageIds() const {
    std::set<uint32_t> out;
    for (const auto& entry : store_.images)
      out.insert(entry.first);
    return out;
  }

  page::PageList pages_;
  // Declared after pages_, so it is destroyed first. The limit is far above what the tests store,
  // so images are not evicted by accident.
  ImageStorage store_{320'000'000};
};

TEST_F(KittyStorageTest, FreshStore) {
  EXPECT_EQ(store_.total_bytes, 0u);
  EXPECT_TRUE(store_.images.empty());
  EXPECT_TRUE(store_.placements.empty());
  EXPECT_FALSE(store_.loading);
  EXPECT_FALSE(store_.dirty);
  EXPECT_EQ(store_.total_limit, 320'000'000u);
  // 2147483647 is 2^31 - 1. The SetLimit test uses this start value to recognise a store that has
  // been reset.
  EXPECT_EQ(store_.next_image_id, 2147483647u);
  EXPECT_EQ(store_.next_internal_placement_id, 0u);
}

TEST_F(KittyStorageTest, DeleteAllKeepsVirtualPlacements) {
  addImage(1, 100);
  addImage(2, 50);
  addImage(3, 10);
  placePinned(1, 1);
  placeVirtual(2, 1);
  // The page list may track pins of its own, so the tests compare differences and not absolute
  // counts.
  const size_t pins = pages_.countTrackedPins();
  store_.dirty = false;
  store_.deleteAll(pages_, false);
  EXPECT_EQ(store_.placements.size(), 1u);
  EXPECT_EQ(store_.images.size(), 3u);
  // Two placements existed but one was virtual, so a single pin comes back.
  EXPECT_EQ(pages_.countTrackedPins(), pins - 1);
  EXPECT_TRUE(store_.dirty);

  // The first call removed the placement of image 1, and image 3 never had one. Both are freed
  // now, leaving the 50 bytes of image 2, which its virtual placement still uses.
  store_.deleteAll(pages_, true);  // images only shown virtually stay
  EXPECT_EQ(store_.images.size(), 1u);
  EXPECT_TRUE(store_.images.count(2));
  EXPECT_EQ(store_.total_bytes, 50u);
}

TEST_F(KittyStorageTest, TeardownUntracksPinsAndFreesLoading) {
  addImage(1, 100);
  placePinned(1, 1);
  placePinned(1, 2);
  placeVirtual(1, 3);
  // Stands for a transmission still in progress, which deinit has to drop as well.
  store_.loading.emplace();
  const size_t pins = pages_.countTrackedPins();
  // TearDown calls deinit once more, so it must also work on a store that is already empty.
  store_.deinit(pages_);
  // Three placements go, but the virtual one had no pin to release.
  EXPECT_EQ(pages_.countTrackedPins(), pins - 2);
  EXPECT_TRUE(store_.images.empty());
  EXPECT_FALSE(store_.loading);
  EXPECT_EQ(store_.total_bytes, 0u);
}

TEST_F(KittyStorageTest, PutImageReplacesSameIdAndKeepsItsPlacements) {
  addImage(1, 100);
  addImage(2, 30);
  placePinned(1, 1);
  store_.dirty = false;
  ASSERT_TRUE(store_.putImage(makeImage(1, 40)));
  // 100 + 30 bytes, less the replaced 100, plus the new 40. Forgetting to subtract the old data
  // would give 170.
  EXPECT_EQ(store_.total_bytes, 70u);
  EXPECT_EQ(store_.images.at(1).data.size(), 40u);
  EXPECT_EQ(store_.placements.size(), 1u);
  EXPECT_TRUE(store_.dirty);
}

TEST_F(KittyStorageTest, PlacingUnderTheSameKeyReleasesTheOldPin) {
  addImage(1, 10);
  const size_t pins = pages_.countTrackedPins();
  placePinned(1, 5, 0, 0);
  placePinned(1, 5, 3, 2);
  EXPECT_EQ(store_.placements.size(), 1u);
  // One pin more, not two: the pin of the first placement must be released when the second takes
  // over its key.
  EXPECT_EQ(pages_.countTrackedPins(), pins + 1);
  // Column 3 belongs to the second call, so the newer placement is the one that was kept.
  EXPECT_EQ(store_.placements.begin()->second.pin()->x, 3);
}

// ---- eviction ----

TEST_F(KittyStorageTest, EvictionFreesUnplacedImagesFirstOldestFirst) {
  // Eviction goes on until more than the required bytes are freed. 200 is met by B alone. 300 is
  // not exceeded by B's 300, so C goes too. 600 is not exceeded by B and C, so the placed A goes
  // as well. For 1000 the store is emptied, yet the 1000 bytes freed do not exceed the request,
  // and the result is false.
  struct Case {
    size_t required;
    bool enough;
    std::set<uint32_t> left;
  };
  // A (400 bytes, placed, oldest), B (300, unplaced, newer), C (300, unplaced, newest).
  for (const Case& c : {Case{200, true, {1, 3}}, Case{300, true, {1}}, Case{600, true, {}},
                        Case{1000, false, {}}}) {
    SCOPED_TRACE(c.required);
    // Hands the last case's pins back to pages_ before the store is overwritten; otherwise they
    // would distort the pin counts of the next case.
    store_.deinit(pages_);
    store_ = ImageStorage(320'000'000);
    addImage(1, 400, 1);
    addImage(2, 300, 2);
    addImage(3, 300, 3);
    placePinned(1, 1);
    const size_t pins = pages_.countTrackedPins();
    nuvix::testing::LogCapture logs;
    auto r = store_.evictImage(pages_, c.required);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.enough);
    EXPECT_EQ(imageIds(), c.left);
    // Image 1 owns the one pin, so the count drops exactly when that image was evicted.
    EXPECT_EQ(pages_.countTrackedPins(), c.left.count(1) ? pins : pins - 1);
    // B is the oldest image without a placement, so it goes first whatever amount is asked for.
    EXPECT_TRUE(logs.hasStderrLine("info(kitty_gfx): evicting image id=2 bytes=300"));
  }
}

TEST_F(KittyStorageTest, EvictionOfEqualTimesGoesByLowerId) {
  addImage(9, 10, 5);
  addImage(4, 10, 5);
  addImage(6, 10, 5);
  // With equal times the lower id goes first, whatever the order of insertion. Image 4 frees 10
  // bytes, which is below 15; image 6 brings it to 20, and image 9 stays.
  auto r = store_.evictImage(pages_, 15);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(imageIds(), (std::set<uint32_t>{9}));
  EXPECT_EQ(store_.total_bytes, 10u);
}

TEST_F(KittyStorageTest, SetLimit) {
  addImage(1, 400, 1);
  addImage(2, 300, 2);
  placePinned(1, 1);
  placeVirtual(2, 1);
  // An arbitrary mark: it lets the last step tell a store that was reset from one that was merely
  // emptied.
  store_.next_image_id = 7;

  ASSERT_TRUE(store_.setLimit(pages_, 800));  // above what is stored: nothing goes
  EXPECT_EQ(store_.total_limit, 800u);
  EXPECT_EQ(store_.images.size(), 2u);

  {
    nuvix::testing::LogCapture logs;
    // 700 bytes are stored, so 200 have to go. The virtual placement makes image 2 count as placed
    // too, so age decides between the two: image 1 leaves with its 400 bytes, and 300 remain.
    ASSERT_TRUE(store_.setLimit(pages_, 500));  // evicts down to it, placed images last
    EXPECT_TRUE(
        logs.hasStderrLine("info(kitty_gfx): evicting images to lower limit, evicting=200"));
    EXPECT_FALSE(
        logs.hasStderrLine("warning(kitty_gfx): failed to evict enough images for required bytes"));
    EXPECT_EQ(store_.total_limit, 500u);
    EXPECT_EQ(imageIds(), (std::set<uint32_t>{2}));
  }

  // Counted before the pinned placement is added, so the equality after the reset proves that its
  // pin was released.
  const size_t pins = pages_.countTrackedPins();
  placePinned(2, 2);
  ASSERT_TRUE(store_.setLimit(pages_, 0));  // kitty graphics off: a fresh, empty store
  EXPECT_EQ(pages_.countTrackedPins(), pins);
  EXPECT_TRUE(store_.images.empty());
  EXPECT_TRUE(store_.placements.empty());
  EXPECT_EQ(store_.total_bytes, 0u);
  EXPECT_EQ(store_.total_limit, 0u);
  EXPECT_EQ(store_.next_image_id, 2147483647u);
  EXPECT_FALSE(store_.dirty);
}

// ---- rectangles ----

TEST(KittyPlacementRect, CellSize) {
  // kGrid has cells of 100 / 10 = 10 by 100 / 5 = 20 pixels. The whole image takes 100 / 10 = 10
  // columns, and 50 / 20 = 2.5 rows rounded up to 3.
  struct Case {
    const char* name;
    // A zero in columns, rows or the source size means not given. With one of columns and rows
    // given, the other follows from the aspect ratio: 5 columns are 50 pixels wide, so the height
    // is 25 pixels, or 2 rows.
    uint32_t columns, rows, src_w, src_h, x_off, y_off;
    // A grid without a pixel size, or with fewer pixels than columns, has a cell size of 0. The
    // result in that direction is then 0 cells instead of a division by zero: 9 pixels over 10
    // columns give 0 columns, while the rows still come out as 3.
    GridSize grid;
    // Results beyond 32 bits are expected to stop at 0xFFFFFFFF. With 1 x 1 pixel cells, an offset
    // of 0xFFFFFFFF plus the 100-pixel width would otherwise wrap round to 99.
    uint32_t want_cols, want_rows;
  };
  // The image is 100 x 50 pixels.
  const Case cases[] = {
      {"whole image in 10x20 cells", 0, 0, 0, 0, 0, 0, kGrid, 10, 3},
      {"both given", 4, 7, 0, 0, 0, 0, kGrid, 4, 7},
      {"columns scale the height", 5, 0, 0, 0, 0, 0, kGrid, 5, 2},  // 50 x 25 px
      {"rows scale the width", 0, 2, 0, 0, 0, 0, kGrid, 8, 2},      // 80 x 40 px
      {"source rectangle", 0, 0, 15, 21, 0, 0, kGrid, 2, 2},
      {"offsets add pixels", 0, 0, 0, 0, 1, 10, kGrid, 11, 3},  // 101 x 60 px
      {"offset exactly one more cell", 0, 0, 0, 0, 0, 10, kGrid, 10, 3},
      {"no pixel size yet", 0, 0, 0, 0, 0, 0, {10, 5, 0, 0}, 0, 0},
      {"pixel width below the column count", 0, 0, 0, 0, 0, 0, {10, 5, 9, 100}, 0, 3},
      {"huge columns saturate",
       0xFFFFFFFF,
       0,
       0,
       0,
       0,
       0,
       {10, 5, 0xFFFFFFFF, 100},
       0xFFFFFFFF,
       0xFFFFFFFF},
      {"huge offsets saturate",
       0,
       0,
       0,
       0,
       0xFFFFFFFF,
       0xFFFFFFFF,
       {10, 5, 10, 5},
       0xFFFFFFFF,
       0xFFFFFFFF},
  };
  // The cell size depends on the dimensions alone, so no pixel data is needed.
  Image image;
  image.width = 100;
  image.height = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p;
    p.columns = c.columns;
    p.rows = c.rows;
    p.source_width = c.src_w;
    p.source_height = c.src_h;
    p.x_offset = c.x_off;
    p.y_offset = c.y_off;
    const auto cells = p.gridSize(image, c.grid);
    EXPECT_EQ(cells.columns, c.want_cols);
    EXPECT_EQ(cells.rows, c.want_rows);
  }
}

TEST(KittyPlacementRect, RectIsClampedToTheGridAndFollowsPages) {
  page::PageList pages;
  // 300 rows of 200 columns span more than one page.
  ASSERT_TRUE(pages.init(Allocator::heap(), 200, 300, 0));
  // The rest of the test depends on a page boundary, so it stops here if the list fits in one
  // page.
  ASSERT_NE(pages.first(), pages.last());
  const uint32_t first_rows = pages.first()->data.size.rows;
  Image image;
  image.width = 100;
  image.height = 50;

  const GridSize grid{200, 300, 2000, 6000};
  // The last row of the first page, so a rectangle of more than one row has to continue on the
  // next page.
  auto pin = pages.trackPin(*pages.pin(page::Point::active(197, first_rows - 1)));
  ASSERT_TRUE(pin);
  Placement p;
  p.location = *pin;
  p.columns = 6;
  p.rows = 3;
  const auto r = p.rect(image, grid);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->top_left.eql(**pin));
  // Three rows starting on the last row of the first page take rows 0 and 1 of the next page, so
  // the end is a different node and a row counted within that node.
  EXPECT_EQ(r->bottom_right.node, pages.first()->next);
  EXPECT_EQ(r->bottom_right.y, 1);
  EXPECT_EQ(r->bottom_right.x, 199);  // 197 + 6 - 1 is past the last column

  // The largest row count also shows that adding it to the start row does not overflow into a
  // small, wrong rectangle.
  p.rows = 0xFFFFFFFF;  // clamped to the last row of the list
  const auto tall = p.rect(image, grid);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->bottom_right.node, pages.last());
  EXPECT_EQ(tall->bottom_right.y, pages.last()->data.size.rows - 1);

  // Without a pin there is no position to measure from, so the result is empty.
  EXPECT_FALSE(Placement{}.rect(image, kGrid));  // virtual
  // No store owns this placement, so the test releases the pin itself.
  pages.untrackPin(*pin);
}

// ---- delete selectors ----

class KittyDeleteTest : public KittyStorageTest {
 protected:
  // The base count is taken after the page list is set up but before the scene exists, so any pins
  // above it belong to placements.
  void SetUp() override {
    KittyStorageTest::SetUp();
    base_pins_ = pages_.countTrackedPins();
    populate();
  }
  // Builds the scene that the delete cases refer to; it can be called again once the store has
  // been reset. Image n holds 10 * n bytes and has time n, which makes image 6 the newest of
  // number 9. Image 3 has both a pinned and a virtual placement, so it can lose one and still be
  // in use.
  void populate() {
    for (uint32_t id = 1; id <= 6; ++id)
      addImage(id, 10 * id, id, id >= 5 ? 9 : 0);  // 5 and 6 are both number 9
    placePinned(1, 1, 0, 0, 5, 2);                 // columns 0-4, rows 0-1
    placePinned(2, 1, 5, 0, 5, 1, 5);              // columns 5-9, row 0, z 5
    placePinned(3, 1, 0, 3, 3, 2, -1);             // columns 0-2, rows 3-4, z -1
    placeVirtual(3, 2);
    placePinned(4, 7, 8, 4, 2, 1, 5);  // columns 8-9, row 4, z 5
    placePinned(5, 1, 6, 2);
    placePinned(6, 1, 7, 2);
    // Building the scene sets the flag, so it is cleared to let each case see what the deletion
    // alone does.
    store_.dirty = false;
  }
  // The cursor is at (1, 1) counted from 0, while the x and y of a delete command count from 1: x
  // 6, y 1 means column 5, row 0.
  void run(const Delete& d) { store_.delete_(ScreenView{pages_, {1, 1}, kGrid}, d); }
  size_t base_pins_ = 0;
};

// Checks what each selector leaves behind. Without delete_data the images stay even when nothing
// shows them. With it, an affected image is freed once its last placement is gone, virtual ones
// included, which is why Z=-1 keeps image 3.
TEST_F(KittyDeleteTest, Selectors) {
  using S = std::set<std::string>;
  using I = std::set<uint32_t>;
  const S all = {"1/1", "2/1", "3/1", "3/2", "4/7", "5/1", "6/1"};
  const I all_images = {1, 2, 3, 4, 5, 6};
  // placements and images list what is left after the command, not what was removed.
  struct Case {
    const char* name;
    Delete d;
    S placements;
    I images;
    // The flag tells that a valid command was carried out, not that something was hit: an empty
    // cell inside the screen still sets it, while a coordinate outside the screen or a missing
    // number does not.
    bool dirty = true;
  };
  const Case cases[] = {
      {"a", {.selector = Selector::all}, {"3/2"}, all_images},
      {"A", {.selector = Selector::all, .delete_data = true}, {"3/2"}, {3}},
      {"i without p: every placement of the image",
       {.selector = Selector::id, .image_id = 3},
       {"1/1", "2/1", "4/7", "5/1", "6/1"},
       all_images},
      {"I frees the image",
       {.selector = Selector::id, .delete_data = true, .image_id = 3},
       {"1/1", "2/1", "4/7", "5/1", "6/1"},
       {1, 2, 4, 5, 6}},
      {"i with p: that placement only",
       {.selector = Selector::id, .image_id = 3, .placement_id = 2},
       {"1/1", "2/1", "3/1", "4/7", "5/1", "6/1"},
       all_images},
      {"I with p keeps an image still shown",
       {.selector = Selector::id, .delete_data = true, .image_id = 3, .placement_id = 2},
       {"1/1", "2/1", "3/1", "4/7", "5/1", "6/1"},
       all_images},
      {"n: the newest image of the number",
       {.selector = Selector::newest, .image_number = 9},
       {"1/1", "2/1", "3/1", "3/2", "4/7", "5/1"},
       all_images},
      {"N",
       {.selector = Selector::newest, .delete_data = true, .image_number = 9},
       {"1/1", "2/1", "3/1", "3/2", "4/7", "5/1"},
       {1, 2, 3, 4, 5}},
      {"n of a missing number",
       {.selector = Selector::newest, .image_number = 4},
       all,
       all_images,
       false},
      {"c: under the cursor (1,1)",
       {.selector = Selector::intersect_cursor},
       {"2/1", "3/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"p at column 6, row 1",
       {.selector = Selector::intersect_cell, .x = 6, .y = 1},
       {"1/1", "3/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"P frees what is left unshown",
       {.selector = Selector::intersect_cell, .delete_data = true, .x = 9, .y = 5},
       {"1/1", "2/1", "3/1", "3/2", "5/1", "6/1"},
       {1, 2, 3, 5, 6}},
      {"p on the bottom right cell of a placement",
       {.selector = Selector::intersect_cell, .x = 5, .y = 2},
       {"2/1", "3/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"p on an empty cell",
       {.selector = Selector::intersect_cell, .x = 10, .y = 4},
       all,
       all_images},
      {"p outside the screen",
       {.selector = Selector::intersect_cell, .x = 11, .y = 1},
       all,
       all_images,
       false},
      {"p past the largest coordinate",
       {.selector = Selector::intersect_cell, .x = 70000, .y = 1},
       all,
       all_images,
       false},
      {"p x=0", {.selector = Selector::intersect_cell, .x = 0, .y = 1}, all, all_images, false},
      {"q with the matching z",
       {.selector = Selector::intersect_cell_z, .x = 9, .y = 5, .z = 5},
       {"1/1", "2/1", "3/1", "3/2", "5/1", "6/1"},
       all_images},
      {"q with another z",
       {.selector = Selector::intersect_cell_z, .x = 9, .y = 5, .z = 0},
       all,
       all_images},
      {"r 2..4, virtual ones too",
       {.selector = Selector::range, .first = 2, .last = 4},
       {"1/1", "5/1", "6/1"},
       all_images},
      {"R",
       {.selector = Selector::range, .delete_data = true, .first = 2, .last = 4},
       {"1/1", "5/1", "6/1"},
       {1, 5, 6}},
      {"r first above last",
       {.selector = Selector::range, .first = 5, .last = 3},
       all,
       all_images,
       false},
      {"r with 0", {.selector = Selector::range, .first = 0, .last = 3}, all, all_images, false},
      {"x=3: column 2",
       {.selector = Selector::column, .x = 3},
       {"2/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"x=6: column 5",
       {.selector = Selector::column, .x = 6},
       {"1/1", "3/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"x=0", {.selector = Selector::column, .x = 0}, all, all_images, false},
      {"y=1: row 0",
       {.selector = Selector::row, .y = 1},
       {"3/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"y=5: row 4",
       {.selector = Selector::row, .y = 5},
       {"1/1", "2/1", "3/2", "5/1", "6/1"},
       all_images},
      {"y=6: below the screen", {.selector = Selector::row, .y = 6}, all, all_images, false},
      {"y=0", {.selector = Selector::row, .y = 0}, all, all_images, false},
      {"z=5", {.selector = Selector::z, .z = 5}, {"1/1", "3/1", "3/2", "5/1", "6/1"}, all_images},
      {"Z=-1 keeps virtual placements",
       {.selector = Selector::z, .delete_data = true, .z = -1},
       {"1/1", "2/1", "3/2", "4/7", "5/1", "6/1"},
       all_images},
      {"f does nothing", {.selector = Selector::animation_frames}, all, all_images, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the complete scene. The old pins are released first, so that
    // base_pins_ stays the right reference.
    store_.deinit(pages_);
    store_ = ImageStorage(320'000'000);
    populate();
    run(c.d);
    EXPECT_EQ(placementNames(), c.placements);
    EXPECT_EQ(imageIds(), c.images);
    EXPECT_EQ(store_.dirty, c.dirty);
    // Finds a pin that outlives its placement as well as one released while its placement remains.
    EXPECT_EQ(pages_.countTrackedPins(), base_pins_ + pinnedCount());
    // Recounts the bytes from the images themselves, so the running total cannot drift unnoticed.
    // The complete scene holds 210 bytes; after "A" only the 30 of image 3 are left.
    size_t bytes = 0;
    for (const auto& entry : store_.images)
      bytes += entry.second.data.size();
    EXPECT_EQ(store_.total_bytes, bytes);
  }
}

// The scene is not rebuilt between these cases, as each command is refused and removes nothing.
TEST_F(KittyDeleteTest, BadValuesAreLogged) {
  struct Case {
    Delete d;
    const char* line;
  };
  // The range 0 to 3 is in the right order, so its message concerns the zero alone; 5 to 3 has no
  // zero and fails on the order.
  const Case cases[] = {
      {{.selector = Selector::intersect_cell, .x = 0, .y = 3},
       "warning(kitty_gfx): delete intersect cell coords must be at least 1"},
      {{.selector = Selector::intersect_cell_z, .x = 2, .y = 0},
       "warning(kitty_gfx): delete intersect cell coords must be at least 1"},
      {{.selector = Selector::range, .first = 5, .last = 3},
       "warning(kitty_gfx): delete range 'x' (5) must be less than or equal to 'y' (3)"},
      {{.selector = Selector::range, .first = 0, .last = 3},
       "warning(kitty_gfx): delete range values must be greater than zero"},
      {{.selector = Selector::column, .x = 0},
       "warning(kitty_gfx): delete column must be greater than zero"},
      {{.selector = Selector::row, .y = 0},
       "warning(kitty_gfx): delete row must be greater than zero"},
  };
  for (const Case& c : cases) {
    nuvix::testing::LogCapture logs;
    run(c.d);
    // Comparing the full list of lines also rules out a second message for the same command.
    EXPECT_EQ(logs.stderrLines(), std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace nuvix::terminal::kitty
