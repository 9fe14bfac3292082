// The background image: the configured picture file loaded, recognised and decoded into
// the renderer's background image, which the frame draw uploads and draws. A file that
// cannot be had (missing, no regular file, larger than kMaxFileSize, of an unknown type,
// corrupt, truncated, or whose header claims more than image::kMaxDecodedBytes or
// image::kMaxSide pixels a side) costs only the picture: it is logged, the picture loaded
// before (if any) stays, and the renderer goes on.
#include "os/log.h"
#include "renderer/image_decode.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// The largest picture file read (128 MiB: a losslessly compressed picture of the largest
// decodable size is well below it).
constexpr size_t kMaxFileSize = 134'217'728;

}  // namespace

Result<void, image::ImageError> Renderer::prepBackgroundImage() {
  std::lock_guard lock(draw_mutex_);
  if (!config_.background_image) {
    if (bg_image_state_) {
      bg_image_state_->markForUnload();
      cells_rebuilt_ = true;
    }
    bg_loaded_path_.reset();
    return ok();
  }
  const std::string& path = *config_.background_image;
  const FileStamp stamp = FileStamp::of(path);
  // Each configuration carries its own copy of the path: the file is read again only
  // when the path or the file itself changed.
  if (bg_image_state_ && !bg_image_state_->unloading() && bg_loaded_path_ == path && stamp.exists &&
      stamp == bg_loaded_stamp_)
    return ok();
  return loadBackgroundImage(path);
}

Result<void, image::ImageError> Renderer::loadBackgroundImage(const std::string& path) {
  const FileStamp stamp = FileStamp::of(path);
  auto data = readWholeFile(path, kMaxFileSize);
  if (!data) {
    const char* what = data.error().stage == FileFailure::Stage::open ? "opening" : "reading";
    kLog.warn("error {} background image file \"{}\": {}", what, path, data.error().error);
    return ok();
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data()),
                                       data->size());
  const std::optional<image::FileType> type = image::detectType(bytes, path);
  if (!type) {
    kLog.warn("Cannot determine file type for background image file \"{}\"!", path);
    return ok();
  }
  if (*type != image::FileType::png && *type != image::FileType::jpeg) {
    kLog.warn("Unsupported file type .{} for background image file \"{}\"!", image::tag(*type),
              path);
    return ok();
  }
  auto pixels = image::decode(*type, bytes);
  if (!pixels) {
    kLog.warn("error decoding background image file \"{}\": {}", path, pixels.error());
    return ok();
  }
  if (bg_image_state_)
    bg_image_state_->markForReplace(std::move(*pixels));
  else
    bg_image_state_ = image::Image::pending(std::move(*pixels));
  bg_loaded_path_ = path;
  bg_loaded_stamp_ = stamp;
  cells_rebuilt_ = true;
  return ok();
}

std::optional<image::Image::State> Renderer::backgroundImageState() const {
  if (!bg_image_state_) return std::nullopt;
  return bg_image_state_->state();
}

}  // namespace nuvix::renderer
