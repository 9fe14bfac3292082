#include "terminal/kitty/graphics_storage.h"

#include "terminal/wyhash.h"

namespace nuvix::terminal::kitty {

size_t ImageStorage::IdHash::operator()(uint32_t id) const {
  const uint8_t b[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                        static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
  return Wyhash::hash(0, b, sizeof b);
}

size_t ImageStorage::KeyHash::operator()(const PlacementKey& k) const {
  Wyhash h(0);
  const uint8_t b[9] = {static_cast<uint8_t>(k.image_id),
                        static_cast<uint8_t>(k.image_id >> 8),
                        static_cast<uint8_t>(k.image_id >> 16),
                        static_cast<uint8_t>(k.image_id >> 24),
                        static_cast<uint8_t>(k.tag),
                        static_cast<uint8_t>(k.id),
                        static_cast<uint8_t>(k.id >> 8),
                        static_cast<uint8_t>(k.id >> 16),
                        static_cast<uint8_t>(k.id >> 24)};
  h.update(b, sizeof b);
  return h.final();
}

ImageStorage::ImageStorage(size_t limit) : total_limit(limit) {
  images.max_load_factor(0.8f);
  placements.max_load_factor(0.8f);
}

void ImageStorage::deleteAll(PageList& pages, bool delete_data) {
  for (auto it = placements.begin(); it != placements.end();) {
    if (auto* pin = std::get_if<PageList::Pin*>(&it->second.location)) {
      pages.untrackPin(*pin);
      it = placements.erase(it);
    } else {
      ++it;
    }
  }
  if (delete_data) {
    for (auto it = images.begin(); it != images.end();) {
      bool shown = false;
      for (const auto& [key, placement] : placements) {
        if (key.image_id == it->first) {
          shown = true;
          break;
        }
      }
      if (shown) {
        ++it;
        continue;
      }
      total_bytes -= it->second.data.size();
      it = images.erase(it);
    }
  }
  dirty = true;
}

void ImageStorage::deinit(PageList& pages) {
  images.clear();
  total_bytes = 0;
  for (auto& [key, placement] : placements)
    if (auto* pin = std::get_if<PageList::Pin*>(&placement.location)) pages.untrackPin(*pin);
  placements.clear();
}

}  // namespace nuvix::terminal::kitty
