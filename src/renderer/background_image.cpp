// The background image: the configured picture file loaded, recognised and decoded on a
// thread of its own (BackgroundDecode), then taken by the next frame as the renderer's
// background image, which the frame draw uploads and draws. A file that
// cannot be had (missing, no regular file, larger than kMaxFileSize, of an unknown type,
// corrupt, truncated, or whose header claims more than image::kMaxDecodedBytes or
// image::kMaxSide pixels a side) costs only the picture: it is logged, the picture loaded
// before (if any) stays, and the renderer goes on.
#include "os/log.h"
#include "renderer/background_decode.h"
#include "renderer/image_decode.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// The largest picture file read (128 MiB: a losslessly compressed picture of the largest
// decodable size is well below it).
constexpr size_t kMaxFileSize = 134'217'728;

// Reads and decodes the picture; none (logged) when it cannot be had.
std::optional<image::Pending> loadPicture(const std::string& path,
                                          const std::atomic<bool>& cancel) {
  auto data = readWholeFile(path, kMaxFileSize);
  if (!data) {
    const char* what = data.error().stage == FileFailure::Stage::open ? "opening" : "reading";
    kLog.warn("error {} background image file \"{}\": {}", what, path, data.error().error);
    return std::nullopt;
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data()),
                                       data->size());
  const std::optional<image::FileType> type = image::detectType(bytes, path);
  if (!type) {
    kLog.warn("Cannot determine file type for background image file \"{}\"!", path);
    return std::nullopt;
  }
  if (*type != image::FileType::png && *type != image::FileType::jpeg) {
    kLog.warn("Unsupported file type .{} for background image file \"{}\"!", image::tag(*type),
              path);
    return std::nullopt;
  }
  auto pixels = image::decode(*type, bytes, image::kMaxDecodedBytes, &cancel);
  if (!pixels) {
    if (cancel.load()) return std::nullopt;
    kLog.warn("error decoding background image file \"{}\": {}", path, pixels.error());
    return std::nullopt;
  }
  return std::move(*pixels);
}

}  // namespace

// ---- the decoding thread ----

void BackgroundDecode::start(const std::string& path, const FileStamp& stamp) {
  cancel();
  std::lock_guard lock(mutex_);
  cancelled_.store(false);
  running_ = true;
  path_ = path;
  stamp_ = stamp;
  done_.reset();
  thread_ = std::thread(&BackgroundDecode::run, this, path, stamp);
}

void BackgroundDecode::run(std::string path, FileStamp stamp) {
  std::optional<image::Pending> pixels = loadPicture(path, cancelled_);
  std::lock_guard lock(mutex_);
  running_ = false;
  if (!cancelled_.load()) done_ = Done{std::move(path), stamp, std::move(pixels)};
  done_cv_.notify_all();
  if (!cancelled_.load() && ready_) ready_();
}

void BackgroundDecode::cancel() {
  cancelled_.store(true);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
  path_.reset();
  done_.reset();
}

bool BackgroundDecode::loading(const std::string& path, const FileStamp& stamp) const {
  std::lock_guard lock(mutex_);
  return path_ == path && stamp_ == stamp && (running_ || done_);
}

std::optional<BackgroundDecode::Done> BackgroundDecode::take() {
  std::lock_guard lock(mutex_);
  if (!done_) return std::nullopt;
  std::optional<Done> out = std::move(done_);
  done_.reset();
  path_.reset();
  return out;
}

bool BackgroundDecode::wait(std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return done_cv_.wait_for(lock, bound, [&] { return !running_; });
}

void BackgroundDecode::setReady(std::function<void()> ready) {
  std::lock_guard lock(mutex_);
  ready_ = std::move(ready);
}

// ---- the renderer's side ----

Result<void, image::ImageError> Renderer::prepBackgroundImage() {
  std::lock_guard lock(draw_mutex_);
  if (!config_.background_image) {
    bg_decode_.cancel();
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
      stamp == bg_loaded_stamp_) {
    bg_decode_.cancel();
    return ok();
  }
  if (!bg_decode_.loading(path, stamp)) bg_decode_.start(path, stamp);
  return ok();
}

void Renderer::takeBackgroundImage() {
  std::optional<BackgroundDecode::Done> done = bg_decode_.take();
  if (!done || !done->pixels) return;
  if (bg_image_state_)
    bg_image_state_->markForReplace(std::move(*done->pixels));
  else
    bg_image_state_ = image::Image::pending(std::move(*done->pixels));
  bg_loaded_path_ = std::move(done->path);
  bg_loaded_stamp_ = done->stamp;
  cells_rebuilt_ = true;
}

bool Renderer::waitBackgroundImage(std::chrono::milliseconds bound) {
  if (!bg_decode_.wait(bound)) return false;
  std::lock_guard lock(draw_mutex_);
  takeBackgroundImage();
  return true;
}

void Renderer::setBackgroundImageReady(std::function<void()> ready) {
  bg_decode_.setReady(std::move(ready));
}

std::optional<image::Image::State> Renderer::backgroundImageState() const {
  if (!bg_image_state_) return std::nullopt;
  return bg_image_state_->state();
}

}  // namespace nuvix::renderer
