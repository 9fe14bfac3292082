// The frame draw's image sweep: uploads the images waiting for it, frees those marked for
// unload, and turns the kitty placements into the draws of their three layers.
#include "os/log.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// Folds every error but exhausted memory into GpuFailure. syncImages calls it for OutOfMemory
// alone, since it answers other upload errors by dropping the image.
DrawError fromImage(image::ImageError e) {
  return e == image::ImageError::OutOfMemory ? DrawError::OutOfMemory : DrawError::GpuFailure;
}

}  // namespace

// The draw lists are rebuilt last, so a texture uploaded in this call can be drawn in the same
// frame. Running out of memory returns before that point and leaves the three lists as they were.
Result<void, DrawError> Renderer::syncImages() {
  using State = image::Image::State;
  for (auto it = image_map_.begin(); it != image_map_.end();) {
    image::Image& img = it->second.image;
    // Tested before the upload, so that no texture is made for an image that is about to go.
    if (img.unloading()) {
      it = image_map_.erase(it);
      continue;
    }
    if (img.state() == State::pending || img.state() == State::replace) {
      if (auto r = img.upload(device_->shareGroup()); !r) {
        if (r.error() == image::ImageError::OutOfMemory) return Err(fromImage(r.error()));
        // An image the GPU cannot hold (too large for a texture) would fail every later
        // frame too: it is dropped and the terminal goes on drawing without it.
        kLog.warn("error uploading image, dropped image_id={} err={}", it->first, r.error());
        it = image_map_.erase(it);
        continue;
      }
    }
    ++it;
  }

  if (bg_image_state_) {
    image::Image& img = *bg_image_state_;
    if (img.unloading()) {
      bg_image_state_.reset();
      bg_image_.reset();
      ++bg_image_version_;
    } else if (img.state() == State::pending || img.state() == State::replace) {
      if (auto r = img.upload(device_->shareGroup()); !r) {
        if (r.error() == image::ImageError::OutOfMemory) return Err(fromImage(r.error()));
        kLog.warn("error uploading background image, dropped err={}", r.error());
        bg_image_state_.reset();
        bg_image_.reset();
      } else {
        // The record pairs the new texture with bg_record_. The version below moves after a drop
        // as well as after an upload, because both change what is shown.
        bg_image_ = BackgroundImage{img.texture(), bg_record_};
      }
      ++bg_image_version_;
    }
  }

  // The three half-open ranges rely on the order and bounds set by sortAndSplit. With five
  // placements and bounds 1 and 3 they are 0..1, 1..3 and 3..5.
  placementDraws(0, image_bg_end_, placement_draws_[0]);
  placementDraws(image_bg_end_, image_text_end_, placement_draws_[1]);
  placementDraws(image_text_end_, static_cast<uint32_t>(image_placements_.size()),
                 placement_draws_[2]);
  return ok();
}

void Renderer::placementDraws(uint32_t begin, uint32_t end, std::vector<ImageDraw>& out) {
  out.clear();
  // A bound past the list is cut to its size, and a begin at or past the end yields no draws.
  end = std::min<uint32_t>(end, static_cast<uint32_t>(image_placements_.size()));
  for (uint32_t i = begin; i < end; ++i) {
    const image::Placement& p = image_placements_[i];
    auto found = image_map_.find(p.image_id);
    if (found == image_map_.end()) {
      kLog.warn("image not found for placement image_id={}", p.image_id);
      continue;
    }
    const image::Image& img = found->second.image;
    // An image without a usable texture costs only its own placement; the rest of the layer is
    // still drawn.
    if (!img.texture() || (img.state() != image::Image::State::ready &&
                           img.state() != image::Image::State::unload_ready)) {
      kLog.warn("image not ready for placement image_id={}", p.image_id);
      continue;
    }
    ImageDraw draw;
    draw.texture = img.texture();
    draw.instance.grid_pos[0] = static_cast<float>(p.x);
    // The row is negative for a placement that starts above the viewport, so the sign has to
    // survive the conversion.
    draw.instance.grid_pos[1] = static_cast<float>(p.y);
    draw.instance.cell_offset[0] = static_cast<float>(p.cell_offset_x);
    draw.instance.cell_offset[1] = static_cast<float>(p.cell_offset_y);
    draw.instance.source_rect[0] = static_cast<float>(p.source_x);
    draw.instance.source_rect[1] = static_cast<float>(p.source_y);
    draw.instance.source_rect[2] = static_cast<float>(p.source_width);
    draw.instance.source_rect[3] = static_cast<float>(p.source_height);
    draw.instance.dest_size[0] = static_cast<float>(p.width);
    draw.instance.dest_size[1] = static_cast<float>(p.height);
    out.push_back(std::move(draw));
  }
}

}  // namespace nuvix::renderer
