// The renderer's GPU-side images: kitty graphics images (the image map) and the
// background image. An image starts as pending pixels, is converted to RGBA and uploaded
// at the start of the next frame draw, can take new pixels while its old texture stays
// on screen, and is freed by the frame draw once it is marked for unload.
//
//   Image img = Image::pending({pixels, w, h, PixelFormat::rgb});
//   img.upload(group);                   // in the frame draw: now ready, with a texture
//   img.markForReplace(newer);           // the old texture is drawn until the next upload
//   img.markForUnload();                 // the next frame draw frees it
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datastruct/result.h"
#include "platform/gpu/resources.h"

namespace nuvix::renderer::image {

enum class PixelFormat : uint8_t { gray, gray_alpha, rgb, bgr, rgba, bgra };
uint32_t bytesPerPixel(PixelFormat format);

// The decoders' failure is named after the decoder scopes it is logged in.
enum class ImageError : uint8_t { OutOfMemory, Overflow, WuffsError, MetalFailed };
std::string_view errorName(ImageError e);

// Pixels waiting for upload: rows top to bottom, no row padding, width x height x bytes
// per pixel bytes (none for an empty image).
struct Pending {
  std::vector<uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::rgba;
};

// A texture of straight-alpha, sRGB-encoded RGBA that may be dropped on any thread: its
// name is deleted by the share group's next collection. Needs a current context.
platform::gpu::Made<std::shared_ptr<platform::gpu::Texture>> makeTexture(
    const std::shared_ptr<platform::gpu::ShareGroup>& group, uint32_t width, uint32_t height,
    const uint8_t* rgba);

class Image {
 public:
  enum class State : uint8_t {
    pending,
    replace,
    ready,
    unload_pending,
    unload_replace,
    unload_ready
  };

  static Image pending(Pending pixels);

  State state() const { return state_; }
  bool unloading() const;
  // The texture of the states that hold one, else none.
  const std::shared_ptr<platform::gpu::Texture>& texture() const { return texture_; }
  // The pending pixels of the states that hold them, else none.
  const Pending* pendingPixels() const;

  // New pixels: an image with a texture becomes `replace` (the texture stays on screen),
  // one without becomes `pending`; an image marked for unload is thereby kept.
  void markForReplace(Pending pixels);
  // The matching unload state; an image already unloading stays as it is.
  void markForUnload();
  // Converts the pending pixels to RGBA; nothing to do for RGBA. On failure they stay.
  Result<void, ImageError> prepForUpload();
  // Converts, makes the texture and becomes `ready`, releasing what it held before.
  // Needs a current context of `group`. On failure the image keeps its state.
  Result<void, ImageError> upload(const std::shared_ptr<platform::gpu::ShareGroup>& group);

 private:
  Image(State state, Pending pixels) : state_(state), pending_(std::move(pixels)) {}

  State state_;
  Pending pending_;
  std::shared_ptr<platform::gpu::Texture> texture_;
};

// A kitty image's copy, with the transmit time of the storage image it was made from.
struct MapEntry {
  struct Instant {
    int64_t sec = 0;
    int64_t nsec = 0;
    bool operator==(const Instant&) const = default;
  };
  Image image;
  Instant transmit_time;
};
using ImageMap = std::unordered_map<uint32_t, MapEntry>;

// One draw of one kitty image.
struct Placement {
  uint32_t image_id = 0;
  uint32_t x = 0;  // grid column of the top-left cell
  int32_t y = 0;   // grid row of the top-left cell from the viewport's top; negative above it
  int32_t z = 0;   // stacking order
  uint32_t width = 0, height = 0;                 // on screen, pixels
  uint32_t cell_offset_x = 0, cell_offset_y = 0;  // inside the top-left cell
  uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;  // image pixels
  bool operator==(const Placement&) const = default;
};

// RGBA of `pixels` (their bytes as they are when already RGBA).
Result<std::vector<uint8_t>, ImageError> toRgba(const Pending& pixels);

}  // namespace nuvix::renderer::image
