// The frame draw: decides whether a frame is needed, takes a frame of the swap chain,
// uploads uniforms, cells and atlases, encodes the render steps in order and commits.
#include <algorithm>
#include <array>
#include <cmath>
#include <shared_mutex>

#include "os/log.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

namespace {

constexpr log::Scoped kLog{"metal"};

}  // namespace

Result<void, DrawError> Renderer::drawFrame(bool sync) {
  std::lock_guard lock(draw_mutex_);
  health_->flush();  // a report the host's mailbox had no room for
  auto result = drawFrameLocked(sync);
  // On every way out: a changed scrollbar, never waiting for room in the mailbox.
  if (scrollbar_changed_ && host_.messages != nullptr && host_.messages->scrollbar(scrollbar_))
    scrollbar_changed_ = false;
  return result;
}

Result<void, DrawError> Renderer::drawFrameLocked(bool sync) {
  // Capped at the largest texture: the host scales such a frame up to its bounds.
  const gpu::PixelSize size = layer_->drawableSize(device_->maxTextureSize());
  if (size.width == 0 || size.height == 0) return ok();
  takeBackgroundImage();
  const bool resized = size != screen_;
  // Custom shaders may animate: each of their frames is drawn whole.
  if (!resized && !cells_rebuilt_ && !rows_rebuilt_ && !sync && shaders_.post.empty()) return ok();
  const gpu::PixelRect damage = frameDamage(resized, sync);
  cells_rebuilt_ = false;
  rows_rebuilt_ = false;
  // Rebuilt rows that came out as they were: the last image stands.
  if (damage.empty()) return ok();
  if (swap_chain_.defunct()) return Err(DrawError::Defunct);

  Frame& frame = swap_chain_.next();
  gpu::Context::Current current(device_->context());
  if (!current.ok()) {
    swap_chain_.releaseFrame();
    return Err(DrawError::GpuFailure);
  }
  if (resized) {
    screen_ = size;
    updateSizeUniforms();
  }
  auto encoded = encodeFrame(frame, sync, resized ? gpu::PixelRect::whole() : damage);
  if (!encoded || !encoded.value()) {
    swap_chain_.releaseFrame();
    // The next frame is drawn whole.
    last_drawn_.reset();
    if (!encoded) return Err(encoded.error());
    // Not drawn: the last image stays, and the frame is drawn once the cells are rebuilt.
    cells_rebuilt_ = true;
    return ok();
  }
  last_drawn_ = swap_chain_.index();
  return ok();
}

gpu::PixelRect Renderer::frameDamage(bool resized, bool sync) const {
  const bool images =
      bg_image_ || !shaders_.post.empty() ||
      std::any_of(images_.begin(), images_.end(), [](const auto& list) { return !list.empty(); }) ||
      std::any_of(placement_draws_.begin(), placement_draws_.end(),
                  [](const auto& list) { return !list.empty(); });
  if (resized || sync || cells_rebuilt_ || images || reinitialize_shaders_ || !last_drawn_)
    return gpu::PixelRect::whole();
  const auto [top, bottom] = row_damage_;
  if (top >= bottom) return {};
  // Grid rows to target rows: the grid starts below the top padding.
  const int64_t y0 = top == INT64_MIN ? 0 : std::max<int64_t>(0, top + padding_.top);
  const int64_t y1 = bottom == INT64_MAX ? int64_t{screen_.height}
                                         : std::min<int64_t>(screen_.height, bottom + padding_.top);
  if (y0 >= y1) return {};
  return {0, static_cast<uint32_t>(y0), screen_.width, static_cast<uint32_t>(y1 - y0)};
}

Result<bool, DrawError> Renderer::encodeFrame(Frame& frame, bool sync, gpu::PixelRect damage) {
  if (reinitialize_shaders_) {
    reinitialize_shaders_ = false;
    if (auto r = initShaders(); !r) return Err(r.error());
  }
  if (!frame.target || frame.target->width() != screen_.width ||
      frame.target->height() != screen_.height || frame.target->version() != target_version_) {
    frame.target.reset();  // its image is freed once the host lets go of it
    stale_[swap_chain_.index()] = gpu::PixelRect::whole();
    auto target = gpu::Target::create(device_->shareGroup(), targetFormat(), screen_.width,
                                      screen_.height, target_version_);
    if (!target) return Err(fromGpu(target.error));
    frame.target = std::move(target.value);
  }
  if (auto r = syncImages(); !r) return Err(r.error());
  // The frame's target still shows the frame it was drawn with last: what changed since
  // then and before the frame drawn last (the other frames' damage) is copied from that
  // frame, which shows it already, and what changed since is drawn; the rest stands. A
  // copy costs the software rasteriser a small part of a draw of the same pixels.
  const uint32_t slot = swap_chain_.index();
  gpu::PixelRect redraw = damage.united(stale_[slot]);
  if (redraw != damage && copyFromLastDrawn(frame, stale_[slot])) redraw = damage;
  const bool part = redraw.clipped(screen_) != gpu::PixelRect{0, 0, screen_.width, screen_.height};
  stale_[slot] = gpu::PixelRect::whole();  // until this frame is encoded
  if (auto r = upload(frame, part ? &redraw : nullptr); !r || !r.value()) return r;
  // With custom shaders the main pass draws into their state's texture, and they draw
  // the target.
  auto custom = prepareCustomShaders();
  if (!custom) return Err(custom.error());

  gpu::CommandBuffer commands = device_->commandBuffer();
  {
    // The background: the image once it is ready (drawn over a transparent target, which
    // shows until then), else the colour, which the clear itself stores: on the software
    // rasteriser a clear costs a fraction of a draw over every pixel.
    static constexpr std::array<float, 4> kTransparent = {0, 0, 0, 0};
    const std::array<float, 4> clear = bg_image_ ? kTransparent : backgroundClearColor();
    gpu::RenderPass pass(*custom != nullptr ? (*custom)->front() : *frame.target, &clear,
                         part ? &redraw : nullptr);
    size_t images_used = 0;

    if (bg_image_ && bg_image_->texture) {
      gpu::Step bg;
      bg.pipeline = pipeline(Program::bg_image);
      bg.uniforms = frame.uniforms.get();
      bg.buffers[0] = frame.bg_image.get();
      bg.textures[0] = bg_image_->texture.get();
      bg.vertex_count = 3;
      bg.instance_count = 1;
      pass.step(bg);
    }
    if (auto r = drawImages(pass, frame, ImageLayer::below_background, images_used); !r) {
      return Err(r.error());
    }

    // Opaque runs are stored without blending: the software rasteriser then neither
    // reads nor decodes what lies under them.
    gpu::Step cells;
    cells.pipeline = bg_runs_.empty() ? nullptr : pipeline(Program::cell_bg_opaque);
    cells.uniforms = frame.uniforms.get();
    cells.buffers[0] = frame.bg_runs.get();
    cells.primitive = gpu::Primitive::quads;
    cells.quads = &swap_chain_.quadIndices();
    cells.instance_count = static_cast<GLsizei>(bg_runs_.size());
    pass.step(cells);
    cells.pipeline = bg_runs_blended_.empty() ? nullptr : pipeline(Program::cell_bg);
    cells.buffers[0] = frame.bg_runs_blended.get();
    cells.instance_count = static_cast<GLsizei>(bg_runs_blended_.size());
    pass.step(cells);
    if (auto r = drawImages(pass, frame, ImageLayer::below_text, images_used); !r)
      return Err(r.error());

    gpu::Step text;
    text.pipeline = text_scratch_.empty()
                        ? nullptr
                        : pipeline(text_has_color_ ? Program::cell_text_color : Program::cell_text);
    text.uniforms = frame.uniforms.get();
    text.buffers[0] = frame.cells_text.get();
    text.buffers[2] = frame.cells_bg.get();
    text.textures = {swap_chain_.atlases().grayscale.get(), swap_chain_.atlases().color.get()};
    text.primitive = gpu::Primitive::quads;
    text.quads = &swap_chain_.quadIndices();
    text.instance_count = static_cast<GLsizei>(text_scratch_.size());
    pass.step(text);
    if (auto r = drawImages(pass, frame, ImageLayer::above_text, images_used); !r)
      return Err(r.error());
  }
  if (*custom != nullptr)
    if (auto r = drawCustomShaders(**custom, *frame.target); !r) return Err(r.error());

  for (gpu::PixelRect& stale : stale_)
    stale = stale.united(damage);
  stale_[slot] = {};

  // The completion touches only what it holds: the health, the semaphore, the layer and
  // the image. It may run after this renderer is gone.
  std::shared_ptr<gpu::SurfaceImage> image = frame.target->image();
  const uint64_t sequence = ++frame_sequence_;
  auto completed = [health = health_, semaphore = swap_chain_.semaphore(), layer = layer_, image,
                    max = device_->maxTextureSize(), sync, sequence,
                    damage](gpu::CommandStatus status) {
    const bool failed = status == gpu::CommandStatus::error;
    if (!failed) {
      if (sync) {
        layer->setContents(image, sequence, damage);
      } else if (layer->mainQueue().isCurrent()) {
        layer->presentIfCurrent(image, max, sequence, damage);
      } else {
        layer->mainQueue().post([layer, image, max, sequence, damage] {
          layer->presentIfCurrent(image, max, sequence, damage);
        });
      }
    }
    health->record(failed ? Health::unhealthy : Health::healthy);
    semaphore->release();
  };
  if (sync) {
    completed(commands.commitAndWait(image.get()));
  } else {
    commands.commit(std::move(completed), image.get());
  }
  return true;
}

bool Renderer::copyFromLastDrawn(const Frame& frame, const gpu::PixelRect& rect) const {
  if (!last_drawn_ || *last_drawn_ == swap_chain_.index()) return false;
  const Frame& last = swap_chain_.frames()[*last_drawn_];
  if (!last.target || !frame.target || last.target->width() != frame.target->width() ||
      last.target->height() != frame.target->height() ||
      last.target->version() != frame.target->version())
    return false;
  return gpu::copyPixels(*last.target, *frame.target, rect) == gpu::Error::none;
}

std::array<float, 4> Renderer::backgroundClearColor() const {
  // As the programs load a colour: linear when blending is (the sRGB target encodes what
  // is stored), premultiplied by the background opacity.
  const bool linear = config_.alpha_blending != AlphaBlending::native;
  const float alpha = float(uniforms_.bg_color[3]) / 255.0f;
  std::array<float, 4> out{};
  for (size_t i = 0; i < 3; ++i) {
    float v = float(uniforms_.bg_color[i]) / 255.0f;
    if (linear) v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    out[i] = v * alpha;
  }
  out[3] = alpha;
  return out;
}

Result<void, DrawError> Renderer::drawImages(gpu::RenderPass& pass, Frame& frame, ImageLayer layer,
                                             size_t& used) {
  const auto& given = images_[static_cast<size_t>(layer)];
  const auto& placed = placement_draws_[static_cast<size_t>(layer)];
  for (size_t i = 0; i < given.size() + placed.size(); ++i) {
    const ImageDraw& draw = i < given.size() ? given[i] : placed[i - given.size()];
    if (!draw.texture) continue;
    const gpu::Pipeline* program = pipeline(Program::image);
    if (program == nullptr) return ok();  // logged when its build failed
    if (used == frame.images.size()) {
      auto buffer = gpu::Buffer::create(gpu::Buffer::Use::vertices, sizeof(ImageInstance));
      if (!buffer) return Err(fromGpu(buffer.error));
      frame.images.push_back(std::move(buffer.value));
    }
    gpu::Buffer& buffer = *frame.images[used++];
    if (gpu::Error e = buffer.upload(&draw.instance, sizeof(ImageInstance)); e != gpu::Error::none)
      return Err(fromGpu(e));
    gpu::Step step;
    step.pipeline = program;
    step.uniforms = frame.uniforms.get();
    step.buffers[0] = &buffer;
    step.textures[0] = draw.texture.get();
    step.primitive = gpu::Primitive::triangle_strip;
    step.vertex_count = 4;
    step.instance_count = 1;
    pass.step(step);
  }
  return ok();
}

bool Renderer::rowReaches(uint16_t row, const gpu::PixelRect& redraw) const {
  if (row >= row_spans_.size()) return true;
  auto [top, bottom] = row_spans_[row];
  // The edge rows' backgrounds may extend into the padding.
  if (row == 0) top = INT64_MIN;
  if (row + 1u >= row_spans_.size()) bottom = INT64_MAX;
  const int64_t y0 = top == INT64_MIN ? INT64_MIN : top + padding_.top;
  const int64_t y1 = bottom == INT64_MAX ? INT64_MAX : bottom + padding_.top;
  return y0 < int64_t{redraw.y} + redraw.height && int64_t{redraw.y} < y1;
}

Result<bool, DrawError> Renderer::upload(Frame& frame, const gpu::PixelRect* redraw) {
  // Drawing only `redraw`, the rows whose cells and glyphs lie elsewhere are left out.
  text_scratch_.clear();
  text_has_color_ = false;
  const size_t lists = cells_.text_lists.size();
  for (size_t i = 0; i < lists; ++i) {
    const auto& list = cells_.text_lists[i];
    // Most frames have no colour glyph and draw with the program that has no colour side.
    if (!text_has_color_)
      text_has_color_ = std::any_of(list.begin(), list.end(), [](const CellText& t) {
        return t.atlas == CellText::kColorAtlas;
      });
    const bool cursor = i == 0 || i + 1 == lists;
    if (redraw != nullptr && !cursor && !rowReaches(static_cast<uint16_t>(i - 1), *redraw))
      continue;
    text_scratch_.insert(text_scratch_.end(), list.begin(), list.end());
  }
  backgroundRuns(cells_, bg_runs_);
  if (redraw != nullptr)
    std::erase_if(bg_runs_,
                  [&](const CellBgRun& run) { return !rowReaches(run.grid_pos[1], *redraw); });
  splitOpaqueRuns(bg_runs_, bg_runs_blended_);
  // Runs and glyphs are quads, each record once per corner.
  const size_t quads = std::max({bg_runs_.size(), bg_runs_blended_.size(), text_scratch_.size()});
  const gpu::Error errors[] = {
      swap_chain_.quadIndices().reserve(quads),
      frame.uniforms->upload(&uniforms_, sizeof(uniforms_)),
      frame.cells_bg->upload(cells_.bg_colors.data(), cells_.bg_colors.size() * 4),
      frame.bg_runs->uploadQuads(bg_runs_.data(), bg_runs_.size(), sizeof(CellBgRun)),
      frame.bg_runs_blended->uploadQuads(bg_runs_blended_.data(), bg_runs_blended_.size(),
                                         sizeof(CellBgRun)),
      frame.cells_text->uploadQuads(text_scratch_.data(), text_scratch_.size(), sizeof(CellText)),
  };
  for (gpu::Error e : errors)
    if (e != gpu::Error::none) return Err(fromGpu(e));
  // The background image's record only when it changed since this frame last had it.
  if (bg_image_ && frame.bg_image_version != bg_image_version_) {
    if (gpu::Error e = frame.bg_image->upload(&bg_image_->instance, sizeof(BgImageInstance));
        e != gpu::Error::none)
      return Err(fromGpu(e));
    frame.bg_image_version = bg_image_version_;
  }
  if (grayscale_ != nullptr && color_ != nullptr) {
    // The grid's atlases change under its lock, on any renderer thread that shares it.
    std::shared_lock lock(*atlas_lock_);
    if (atlas_grid_ != nullptr && cells_resets_ && *cells_resets_ != atlas_grid_->resets())
      return false;
    AtlasTextures& textures = swap_chain_.atlases();
    if (auto r = syncAtlas(*grayscale_, textures.grayscale, textures.grayscale_damage); !r)
      return Err(r.error());
    // The colour atlas only once a frame has a colour glyph: the text program without a
    // colour side never reads it, and a session without one keeps no copy of it.
    if (text_has_color_)
      if (auto r = syncAtlas(*color_, textures.color, textures.color_damage); !r)
        return Err(r.error());
  }
  return true;
}

Result<void, DrawError> Renderer::syncAtlas(const font::Atlas& atlas,
                                            std::unique_ptr<gpu::Texture>& texture,
                                            AtlasDamage& damage) {
  const uint32_t size = atlas.size();
  if (size == 0) return ok();
  const gpu::PixelFormat format = atlas.format() == font::Atlas::Format::greyscale
                                      ? gpu::PixelFormat::r8
                                      : gpu::PixelFormat::bgra8_srgb;
  if (atlas.bytesPerPixel() != gpu::bytesPerPixel(format)) {
    kLog.warn("atlas format has no texture format, format={}", int(atlas.format()));
    return Err(DrawError::GpuFailure);
  }
  const uint8_t* pixels = atlas.data().data();
  // A texture of another size is made again from the whole atlas: the atlas grew, or a
  // new grid's atlas is smaller.
  if (!texture || texture->width() != size || texture->format() != format) {
    auto made = gpu::Texture::create(format, size, size, pixels);
    if (!made) return Err(fromGpu(made.error));
    texture = std::move(made.value);
    damage = {};
    return ok();
  }
  if (damage.empty()) return ok();
  gpu::Error e = gpu::Error::none;
  if (damage.all) {
    e = texture->replace(pixels);
  } else {
    // Glyphs lie inside the atlas; a rectangle from an atlas since grown is clipped.
    const uint32_t x1 = std::min(damage.x1, size), y1 = std::min(damage.y1, size);
    if (damage.x0 < x1 && damage.y0 < y1) {
      const size_t offset = (size_t{damage.y0} * size + damage.x0) * atlas.bytesPerPixel();
      e = texture->replaceRegion(damage.x0, damage.y0, x1 - damage.x0, y1 - damage.y0,
                                 pixels + offset, size);
    }
  }
  if (e != gpu::Error::none) return Err(fromGpu(e));
  damage = {};
  return ok();
}

}  // namespace nuvix::renderer
