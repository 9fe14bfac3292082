/*
 * Carries an image from raw pixels to a GPU texture and keeps the state that says which of the two
 * it holds. New pixels enter through pending or markForReplace, upload converts them with
 * prepForUpload and toRgba and then swaps in a texture from makeTexture, and markForUnload flags
 * the image for release. Each step that can fail runs before the image is changed, so a failed
 * upload can be tried again with the same pixels and the old texture still in place.
 */
#include "renderer/image.h"

#include <new>

#include "os/log.h"

namespace nuvix::renderer::image {

namespace gpu = platform::gpu;

uint32_t bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::gray:
      return 1;
    case PixelFormat::gray_alpha:
      return 2;
    case PixelFormat::rgb:
    case PixelFormat::bgr:
      return 3;
    case PixelFormat::rgba:
    case PixelFormat::bgra:
      return 4;
  }
  return 4;
}

std::string_view errorName(ImageError e) {
  switch (e) {
    case ImageError::OutOfMemory:
      return "OutOfMemory";
    case ImageError::Overflow:
      return "Overflow";
    case ImageError::WuffsError:
      return "WuffsError";
    case ImageError::MetalFailed:
      return "MetalFailed";
  }
  return "WuffsError";
}

gpu::Made<std::shared_ptr<gpu::Texture>> makeTexture(const std::shared_ptr<gpu::ShareGroup>& group,
                                                     uint32_t width, uint32_t height,
                                                     const uint8_t* rgba) {
  auto made = gpu::Texture::create(gpu::PixelFormat::rgba8_srgb, width, height, rgba);
  if (!made) return made.error;
  // The deleter holds a reference to the share group, so the group outlives its textures. It hands
  // the GL name to the group before it deletes the wrapper, so no GL call is needed on the thread
  // that drops the last reference.
  return std::shared_ptr<gpu::Texture>(made.value.release(), [group](gpu::Texture* t) {
    group->discard(t->release());
    delete t;
  });
}

Image Image::pending(Pending pixels) {
  return Image(State::pending, std::move(pixels));
}

bool Image::unloading() const {
  return state_ == State::unload_pending || state_ == State::unload_replace ||
         state_ == State::unload_ready;
}

const Pending* Image::pendingPixels() const {
  switch (state_) {
    case State::pending:
    case State::replace:
    case State::unload_pending:
    case State::unload_replace:
      return &pending_;
    case State::ready:
    case State::unload_ready:
      return nullptr;
  }
  return nullptr;
}

void Image::markForReplace(Pending pixels) {
  pending_ = std::move(pixels);  // frees the pixels that were waiting
  // The texture, not the previous state, decides the new one, which is how an unloading image
  // returns to use: unload_ready becomes replace, and unload_pending becomes pending.
  state_ = texture_ ? State::replace : State::pending;
}

void Image::markForUnload() {
  switch (state_) {
    case State::pending:
      state_ = State::unload_pending;
      break;
    case State::replace:
      state_ = State::unload_replace;
      break;
    case State::ready:
      state_ = State::unload_ready;
      break;
    default:
      break;
  }
}

Result<std::vector<uint8_t>, ImageError> toRgba(const Pending& p) {
  const size_t count = size_t{p.width} * p.height;
  const uint32_t bpp = bytesPerPixel(p.format);
  // Checked before the loop, which reads through a raw pointer with no bounds of its own. A 2x2
  // rgb image needs 4 x 3 = 12 bytes and yields 16; surplus input bytes are ignored by the loop.
  if (p.data.size() < count * bpp) return Err(ImageError::WuffsError);
  if (p.format == PixelFormat::rgba) return p.data;
  std::vector<uint8_t> out;
  try {
    out.resize(count * 4);
  } catch (const std::bad_alloc&) {
    return Err(ImageError::OutOfMemory);
  }
  const uint8_t* s = p.data.data();
  uint8_t* d = out.data();
  // The source advances by its own pixel size and the target by 4, so one loop serves every
  // format. Formats without alpha become opaque.
  for (size_t i = 0; i < count; ++i, s += bpp, d += 4) {
    switch (p.format) {
      case PixelFormat::gray:
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
        break;
      case PixelFormat::gray_alpha:
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
        break;
      case PixelFormat::rgb:
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        break;
      case PixelFormat::bgr:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
        break;
      case PixelFormat::bgra:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        break;
      case PixelFormat::rgba:
        break;
    }
  }
  return out;
}

Result<void, ImageError> Image::prepForUpload() {
  if (pendingPixels() == nullptr) return ok();
  if (pending_.format == PixelFormat::rgba) {
    // RGBA skips toRgba and its length check, so the check is repeated here; upload passes only a
    // pointer and the dimensions on, not the buffer's length.
    if (pending_.data.size() < size_t{pending_.width} * pending_.height * 4)
      return Err(ImageError::WuffsError);
    return ok();
  }
  auto rgba = toRgba(pending_);
  if (!rgba) {
    if (rgba.error() == ImageError::WuffsError)
      log::scoped("wuffs_swizzler").warn("pixel data shorter than its size");
    return Err(rgba.error());
  }
  // Data and format change together, and only after success, so a second call finds RGBA and
  // converts nothing.
  pending_.data = std::move(*rgba);
  pending_.format = PixelFormat::rgba;
  return ok();
}

Result<void, ImageError> Image::upload(const std::shared_ptr<gpu::ShareGroup>& group) {
  if (pendingPixels() == nullptr) return ok();
  if (auto r = prepForUpload(); !r) return r;
  // A texture cannot be empty: an image of no pixels gets one transparent texel.
  static constexpr uint8_t kTransparent[4] = {};
  // One zero side is enough: a 0x5 image also becomes a 1x1 texture, and its possibly empty buffer
  // is not passed on.
  const bool empty = pending_.width == 0 || pending_.height == 0;
  auto made = makeTexture(group, empty ? 1 : pending_.width, empty ? 1 : pending_.height,
                          empty ? kTransparent : pending_.data.data());
  if (!made) {
    return Err(made.error == gpu::Error::OutOfMemory ? ImageError::OutOfMemory
                                                     : ImageError::MetalFailed);
  }
  // From here nothing can fail. The pixels are freed, and the assignment below drops this image's
  // hold on the previous texture.
  pending_ = {};
  texture_ = std::move(made.value);
  state_ = State::ready;
  return ok();
}

}  // namespace nuvix::renderer::image
