#include <gtest/gtest.h>

#include "terminal/kitty/graphics_storage.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal::kitty {
namespace {

using Key = ImageStorage::PlacementKey;

class KittyStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pages_.init(Allocator::heap(), 10, 5, 0)); }
  void addImage(uint32_t id, size_t bytes) {
    Image img;
    img.id = id;
    img.data.assign(bytes, 0xAB);
    store_.total_bytes += bytes;
    store_.images.emplace(id, std::move(img));
  }
  void placePinned(uint32_t image, uint32_t pid) {
    auto pin = pages_.trackPin(*pages_.pin(page::Point::active(1, 1)));
    ASSERT_TRUE(pin);
    ImageStorage::Placement p;
    p.location = *pin;
    store_.placements.emplace(Key{image, Key::Tag::external, pid}, p);
  }
  void placeVirtual(uint32_t image, uint32_t pid) {
    store_.placements.emplace(Key{image, Key::Tag::external, pid}, ImageStorage::Placement{});
  }
  PageList pages_;
  ImageStorage store_{320'000'000};
};

TEST_F(KittyStorageTest, FreshStore) {
  EXPECT_EQ(store_.total_bytes, 0u);
  EXPECT_TRUE(store_.images.empty());
  EXPECT_TRUE(store_.placements.empty());
  EXPECT_FALSE(store_.dirty);
  EXPECT_EQ(store_.total_limit, 320'000'000u);
  EXPECT_EQ(store_.next_image_id, 2147483647u);
  EXPECT_EQ(store_.next_internal_placement_id, 0u);
}

TEST_F(KittyStorageTest, DeleteAllKeepsVirtualPlacements) {
  addImage(1, 100);
  addImage(2, 50);
  addImage(3, 10);
  placePinned(1, 1);
  placeVirtual(2, 1);
  const size_t pins = pages_.countTrackedPins();
  store_.deleteAll(pages_, false);
  EXPECT_EQ(store_.placements.size(), 1u);
  EXPECT_EQ(store_.images.size(), 3u);
  EXPECT_EQ(pages_.countTrackedPins(), pins - 1);
  EXPECT_TRUE(store_.dirty);

  store_.deleteAll(pages_, true);  // images only shown virtually stay
  EXPECT_EQ(store_.images.size(), 1u);
  EXPECT_TRUE(store_.images.count(2));
  EXPECT_EQ(store_.total_bytes, 50u);
}

TEST_F(KittyStorageTest, TeardownUntracksPins) {
  addImage(1, 100);
  placePinned(1, 1);
  placePinned(1, 2);
  placeVirtual(1, 3);
  const size_t pins = pages_.countTrackedPins();
  store_.deinit(pages_);
  EXPECT_EQ(pages_.countTrackedPins(), pins - 2);
  EXPECT_TRUE(store_.images.empty());
}

}  // namespace
}  // namespace nuvix::terminal::kitty
