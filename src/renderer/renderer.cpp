/*
 * Builds and tears down a surface's renderer, and takes in the state its frames are drawn from.
 * The setters draw nothing: each takes draw_mutex_, stores its values in the uniforms, cells,
 * atlas pointers or image lists, and where the picture is affected leaves a mark for the next
 * draw. That mark is either cells_rebuilt_, for a whole frame, or rows_rebuilt_ with row_damage_,
 * for a band of pixel rows. Helpers such as applyConfig, updateSizeUniforms and
 * addAtlasDamageLocked take no lock themselves, so once the renderer is shared their callers must
 * hold it.
 */
#include "renderer/renderer.h"

#include <algorithm>
#include <cmath>

#include "os/alt_stack.h"
#include "os/log.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

namespace {

constexpr log::Scoped kLog{"metal"};

// Clamps before scaling, so the cast cannot wrap, and rounds halves up: 0.5 gives 127.5 and so
// 128, and 1.7 gives 255.
uint8_t opacityByte(double opacity) {
  return static_cast<uint8_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
}

}  // namespace

DrawError fromGpu(gpu::Error e) {
  return e == gpu::Error::OutOfMemory ? DrawError::OutOfMemory : DrawError::GpuFailure;
}

std::string_view errorName(DrawError e) {
  switch (e) {
    case DrawError::Defunct:
      return "Defunct";
    case DrawError::GpuFailure:
      return "GpuFailure";
    case DrawError::OutOfMemory:
      return "OutOfMemory";
    case DrawError::Unsupported:
      return "Unsupported";
    case DrawError::Overflow:
      return "Overflow";
    case DrawError::WuffsError:
      return "WuffsError";
  }
  // Reached only by a value outside the enumeration. Without a default case the compiler can still
  // warn when a new error has no name here.
  return "unknown";
}

Result<std::unique_ptr<Renderer>, DrawError> Renderer::create(Host host,
                                                              const DerivedConfig& config,
                                                              Size size) {
  // Tested before anything is built, because the constructor dereferences the view to get the
  // queue for the layer.
  if (host.view == nullptr) return Err(DrawError::GpuFailure);
  // The completion thread is one the core starts: it gets its alternate signal stack.
  auto device = gpu::Device::create(host.display, host.share, &os::ensureAltStack);
  if (!device) return Err(fromGpu(device.error));
  // From here on r owns the device, so every early return below runs the destructor and releases
  // what has been made so far.
  std::unique_ptr<Renderer> r(new Renderer(std::move(host), config, std::move(device.value)));
  {
    // The swap chain and the shaders make GPU objects, which needs the device's context current on
    // this thread. The target format comes from config_, which the constructor has already filled.
    gpu::Context::Current current(r->device_->context());
    if (!current.ok()) return Err(DrawError::GpuFailure);
    if (gpu::Error e = SwapChain::init(r->swap_chain_, r->device_->shareGroup(), r->targetFormat());
        e != gpu::Error::none)
      return Err(fromGpu(e));
    if (auto shaders = r->initShaders(); !shaders) return Err(shaders.error());
  }
  r->cell_width_ = size.cell_width;
  r->cell_height_ = size.cell_height;
  r->padding_ = size.padding;
  r->updateSizeUniforms();
  // Runs after the block above has ended, so the context is no longer current here.
  if (auto bg = r->prepBackgroundImage(); !bg) {
    switch (bg.error()) {
      case image::ImageError::OutOfMemory:
        return Err(DrawError::OutOfMemory);
      case image::ImageError::Overflow:
        return Err(DrawError::Overflow);
      case image::ImageError::WuffsError:
        return Err(DrawError::WuffsError);
      case image::ImageError::MetalFailed:
        return Err(DrawError::GpuFailure);
    }
  }
  // The layer, handed to the host's view, which lays it out. From then on every change of
  // its bounds draws a frame at the new size at once.
  r->layer_->setContentsScale(r->host_.content_scale);
  r->host_.view->addSublayer(r->layer_);
  // Set last, when everything a draw reads is in place. The raw pointer stays good after the
  // return, since moving the unique_ptr does not move the renderer; the destructor takes it back.
  r->layer_->setDisplayCallback(&Renderer::displayCallback, r.get());
  return r;
}

// Members are initialised in the order the class declares them, so host_ is filled before layer_
// and health_ read from it. Keep host_ declared first.
Renderer::Renderer(Host host, const DerivedConfig& config, std::unique_ptr<gpu::Device> device)
    : host_(std::move(host)),
      layer_(std::make_shared<gpu::Layer>(host_.view->mainQueue())),
      device_(std::move(device)),
      health_(std::make_shared<HealthReporter>(host_.messages)) {
  applyConfig(config);
  // applyConfig has just compared the configuration with default members and may have asked for a
  // shader rebuild and a new target version. Both are undone, because create builds the shaders
  // and the swap chain from this configuration right away.
  reinitialize_shaders_ = false;
  cells_rebuilt_ = false;
  target_version_ = 0;
}

Renderer::~Renderer() {
  // A layer the host keeps must not call into this renderer any more; this waits for a
  // display callback that is running.
  layer_->setDisplayCallback(nullptr, nullptr);
  // Taken only after the callback is cleared. That call waits for a running draw, and a draw needs
  // this mutex, so the other order could deadlock.
  std::lock_guard lock(draw_mutex_);
  {
    // GPU objects have to be deleted with the context current. The block ends before device_ is
    // reset, so that the context is let go while the device still exists.
    gpu::Context::Current current(device_->context());
    if (!swap_chain_.deinit()) kLog.warn("frames still in flight at teardown, released anyway");
    shaders_ = {};
    for (auto& state : custom_states_)
      state.reset();
    // Their textures go to the share group, which the device empties as it ends.
    image_map_.clear();
    bg_image_state_.reset();
    bg_image_.reset();
    placement_draws_ = {};
    images_ = {};
  }
  // Runs the completions still queued; they hold only shared state.
  device_.reset();
}

gpu::PixelFormat Renderer::targetFormat() const {
  // With an sRGB target the GPU decodes the stored colour, blends in linear light and encodes the
  // result again. A plain target blends the encoded values as they are, which is what native means
  // here.
  return config_.alpha_blending == AlphaBlending::native ? gpu::PixelFormat::rgba8
                                                         : gpu::PixelFormat::rgba8_srgb;
}

// Derives the projection and the padding around the grid from the screen, cell and padding sizes.
// It leaves the grid_size uniform alone: that follows the cells, in setCells and rebuildCells.
void Renderer::updateSizeUniforms() {
  const uint32_t w = screen_.width;
  const uint32_t h = screen_.height;
  const Padding& p = padding_;
  const GridSize grid = Size{w, h, cell_width_, cell_height_, p}.grid();

  const auto available = [](uint32_t total, uint32_t a, uint32_t b) -> uint64_t {
    // The sum is made in 64 bits so that large paddings cannot wrap, and a screen smaller than its
    // padding gives 0 instead of a huge unsigned difference.
    return uint64_t{a} + b >= total ? 0 : total - (uint64_t{a} + b);
  };
  const double tw = static_cast<double>(available(w, p.left, p.right));
  const double th = static_cast<double>(available(h, p.top, p.bottom));
  // The origin is the grid's top left corner, so the padding lies at negative coordinates. For a
  // width of 800 with 4 on each side, left is -4 and right is 792 + 4 = 796.
  const double left = -static_cast<double>(p.left);
  const double right = tw + p.right;
  const double bottom = th + p.bottom;
  const double top = -static_cast<double>(p.top);
  float* m = uniforms_.projection_matrix;
  std::fill(m, m + 16, 0.0f);
  // A screen without extent and without padding would divide by zero; the matrix then stays all
  // zero.
  if (right != left && top != bottom) {
    // Column-major orthographic projection. With the 800 wide example m[0] is 2 / 800 = 0.0025 and
    // m[12] is -792 / 800 = -0.99, so x = -4 lands on -1 and x = 796 on 1. m[5] is negative,
    // because y grows downwards in the grid and upwards in clip space.
    m[0] = static_cast<float>(2 / (right - left));
    m[5] = static_cast<float>(2 / (top - bottom));
    m[10] = -1;
    m[12] = static_cast<float>(-(right + left) / (right - left));
    m[13] = static_cast<float>(-(top + bottom) / (top - bottom));
    m[15] = 1;
  }

  const uint64_t grid_w = uint64_t{grid.columns} * cell_width_;
  const uint64_t grid_h = uint64_t{grid.rows} * cell_height_;
  // The blank at the right is the padding plus what is left over from whole cells: a width of 805
  // with 4 on each side and 79 columns of 10 leaves 805 - 4 - 790 = 11. When the grid does not
  // fit, the plain padding is used, as the subtraction could wrap.
  const uint64_t right_blank =
      w < p.left + uint64_t{p.right} + grid_w ? p.right : w - p.left - grid_w;
  const uint64_t bottom_blank =
      h < p.top + uint64_t{p.bottom} + grid_h ? p.bottom : h - p.top - grid_h;
  // In the order top, right, bottom, left.
  uniforms_.grid_padding[0] = static_cast<float>(p.top);
  uniforms_.grid_padding[1] = static_cast<float>(right_blank);
  uniforms_.grid_padding[2] = static_cast<float>(bottom_blank);
  uniforms_.grid_padding[3] = static_cast<float>(p.left);
  uniforms_.screen_size[0] = static_cast<float>(w);
  uniforms_.screen_size[1] = static_cast<float>(h);
  uniforms_.cell_size[0] = static_cast<float>(cell_width_);
  uniforms_.cell_size[1] = static_cast<float>(cell_height_);
}

void Renderer::setCells(CellBuffers cells) {
  std::lock_guard lock(draw_mutex_);
  cells_ = std::move(cells);
  row_spans_.clear();  // the next rebuild is drawn whole
  uniforms_.grid_size[0] = cells_.size.columns;
  uniforms_.grid_size[1] = cells_.size.rows;
  cells_rebuilt_ = true;
}

Result<void, font::Error> Renderer::rebuildCells(CellBuilder& builder,
                                                 terminal::render::RenderState& snapshot,
                                                 const CellFrame& frame) {
  std::lock_guard lock(draw_mutex_);
  // The grid size and the padding bits are handed in with their present values because they are
  // copied back below even when the builder fails.
  CellUniforms u;
  u.grid_size[0] = uniforms_.grid_size[0];
  u.grid_size[1] = uniforms_.grid_size[1];
  u.padding_extend = uniforms_.padding_extend;
  // The cursor's row and lists and the padding bits are noted before the builder overwrites them:
  // the pixels the old cursor covered must be redrawn too.
  const uint16_t old_cursor_row = uniforms_.cursor_pos[1];
  const uint8_t old_extend = uniforms_.padding_extend;
  std::pair<int64_t, int64_t> old_cursor{0, 0};
  if (cells_.text_lists.size() >= 2) {
    const auto a = listSpan(cells_.blockCursor());
    const auto b = listSpan(cells_.otherCursor());
    old_cursor = {std::min(a.first, b.first), std::max(a.second, b.second)};
  }
  auto result = builder.rebuildCells(snapshot, cells_, u, frame);
  cells_resets_ = builder.atlasResets();
  // Also after a failure: the glyphs placed before it stay in the memo.
  addAtlasDamageLocked(builder.takeAtlasDamage(font::Presentation::text),
                       builder.takeAtlasDamage(font::Presentation::emoji));
  uniforms_.grid_size[0] = u.grid_size[0];
  uniforms_.grid_size[1] = u.grid_size[1];
  uniforms_.padding_extend = u.padding_extend;
  uniforms_.cursor_pos[0] = u.cursor.pos[0];
  uniforms_.cursor_pos[1] = u.cursor.pos[1];
  uniforms_.cursor_wide = u.cursor.wide;
  std::copy(u.cursor.color, u.cursor.color + 4, uniforms_.cursor_color);
  if (result) {
    const RebuildStats& rebuilt = builder.lastRebuild();
    // Damage by rows needs each row's span from an earlier rebuild of the same grid. When setCells
    // has cleared the spans, the number of rows has changed or the padding bits differ, all spans
    // are measured anew and the frame is drawn whole.
    if (rebuilt.full || old_extend != uniforms_.padding_extend ||
        row_spans_.size() != cells_.size.rows) {
      row_spans_.resize(cells_.size.rows);
      for (uint16_t y = 0; y < cells_.size.rows; ++y)
        row_spans_[y] = rowSpan(y);
      cells_rebuilt_ = true;
    } else {
      addRowDamage(rebuilt, old_cursor, old_cursor_row);
    }
  }
  return result;
}

// An empty list gives INT64_MAX and INT64_MIN, which change nothing when merged by min and max.
// With cells 20 high, a glyph in row 2 with a bearing of 15 and a height of 18 starts at 20 * 3 -
// 15 = 45 and ends at 63, three pixels below its cell.
std::pair<int64_t, int64_t> Renderer::listSpan(const std::vector<CellText>& list) const {
  int64_t top = INT64_MAX;
  int64_t bottom = INT64_MIN;
  for (const CellText& t : list) {
    // As the text program places a glyph.
    const int64_t y = int64_t{cell_height_} * (int64_t{t.grid_pos[1]} + 1) - t.bearings[1];
    top = std::min(top, y);
    bottom = std::max(bottom, y + int64_t{t.glyph_size[1]});
  }
  return {top, bottom};
}

std::pair<int64_t, int64_t> Renderer::rowSpan(uint16_t row) const {
  // The text of row y is in list y + 1. The cell's own rows are merged in below, so a row without
  // glyphs still covers its background.
  const auto [top, bottom] = listSpan(cells_.text_lists[size_t{row} + 1]);
  const int64_t cell_top = int64_t{cell_height_} * row;
  return {std::min(top, cell_top), std::max(bottom, cell_top + cell_height_)};
}

void Renderer::addRowDamage(const RebuildStats& rebuilt, std::pair<int64_t, int64_t> old_cursor,
                            uint16_t old_cursor_row) {
  // Plain variables: clang 14 lambdas cannot capture structured bindings.
  int64_t top = rows_rebuilt_ ? row_damage_.first : INT64_MAX;
  // Damage that no frame has drawn yet is kept and widened, so several rebuilds between two draws
  // add up. Otherwise the band starts empty.
  int64_t bottom = rows_rebuilt_ ? row_damage_.second : INT64_MIN;
  const auto add = [&](std::pair<int64_t, int64_t> span) {
    top = std::min(top, span.first);
    bottom = std::max(bottom, span.second);
  };
  const uint16_t rows = cells_.size.rows;
  if (rebuilt.rows > 0) {
    // last_row is inclusive. Old and new spans both count: a tall glyph that has gone must be
    // erased where it stood, and its successor drawn where it stands.
    for (uint32_t y = rebuilt.first_row; y <= rebuilt.last_row && y < rows; ++y) {
      add(row_spans_[y]);  // what the row covered before
      row_spans_[y] = rowSpan(static_cast<uint16_t>(y));
      add(row_spans_[y]);
    }
    // The edge rows' backgrounds may extend into the padding.
    if (rebuilt.first_row == 0) top = INT64_MIN;
    // The infinite ends stand for everything above or below the grid.
    if (rebuilt.last_row + 1 >= rows) bottom = INT64_MAX;
  }
  // The cursor as it was and as it is, and the glyphs it colours in its row.
  add(old_cursor);
  add(listSpan(cells_.blockCursor()));
  add(listSpan(cells_.otherCursor()));
  // A hidden cursor has row 0xFFFF, which is never below the row count and so adds nothing. The
  // row loop has already refreshed the spans of rebuilt rows.
  for (const uint16_t y : {old_cursor_row, uniforms_.cursor_pos[1]})
    if (y < rows) add(row_spans_[y]);
  row_damage_ = {top, bottom};
  rows_rebuilt_ = true;
}

void Renderer::setFrameBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::lock_guard lock(draw_mutex_);
  const uint8_t color[4] = {r, g, b, a};
  // An unchanged colour is left alone so that setting it again does not cost a whole redraw.
  if (!std::equal(color, color + 4, uniforms_.bg_color)) {
    std::copy(color, color + 4, uniforms_.bg_color);
    cells_rebuilt_ = true;
  }
}

// Keeps the pointers only: the atlases and their lock must outlive their use by the draws. The
// lock is stored here, not taken.
void Renderer::setAtlases(const font::Atlas* grayscale, const font::Atlas* color,
                          std::shared_mutex* lock) {
  std::lock_guard guard(draw_mutex_);
  grayscale_ = grayscale;
  color_ = color;
  atlas_lock_ = lock;
  // Clears the grid of an earlier call, so that the cells are not checked against a grid these
  // atlases do not belong to.
  atlas_grid_ = nullptr;
  // A new grid: the next frame uploads both atlases again.
  AtlasTextures& textures = swap_chain_.atlases();
  textures.grayscale_damage = textures.color_damage = AtlasDamage::whole();
  cells_rebuilt_ = true;
}

void Renderer::setAtlases(const font::SharedGrid& grid) {
  setAtlases(&grid.atlasGreyscale(), &grid.atlasColor(), &grid.lock);
  // The mutex is not recursive, so it is taken here only after the call above has released it.
  // That call also clears atlas_grid_, which is why the grid is set last.
  std::lock_guard guard(draw_mutex_);
  atlas_grid_ = &grid;
}

void Renderer::addAtlasDamage(const AtlasDamage& grayscale, const AtlasDamage& color) {
  std::lock_guard guard(draw_mutex_);
  addAtlasDamageLocked(grayscale, color);
}

// The caller holds draw_mutex_. rebuildCells already does, and would deadlock on the public
// addAtlasDamage.
void Renderer::addAtlasDamageLocked(const AtlasDamage& grayscale, const AtlasDamage& color) {
  AtlasTextures& textures = swap_chain_.atlases();
  textures.grayscale_damage.add(grayscale);
  textures.color_damage.add(color);
}

void Renderer::setCursor(uint16_t column, uint16_t row, const uint8_t (&color)[4], bool wide) {
  std::lock_guard lock(draw_mutex_);
  uniforms_.cursor_pos[0] = column;
  uniforms_.cursor_pos[1] = row;
  std::copy(color, color + 4, uniforms_.cursor_color);
  uniforms_.cursor_wide = wide;
  cells_rebuilt_ = true;
}

void Renderer::setPaddingExtend(uint8_t bits) {
  std::lock_guard lock(draw_mutex_);
  uniforms_.padding_extend = bits;
  cells_rebuilt_ = true;
}

void Renderer::setScrollbar(const Scrollbar& scrollbar) {
  std::lock_guard lock(draw_mutex_);
  // The scrollbar is not part of the picture, so a change sets only its own flag and asks for no
  // redraw.
  if (scrollbar == scrollbar_) return;
  scrollbar_ = scrollbar;
  scrollbar_changed_ = true;
}

void Renderer::resize(const Size& size) {
  std::lock_guard lock(draw_mutex_);
  padding_ = size.padding;
  updateSizeUniforms();
}

void Renderer::setCellSize(uint32_t width, uint32_t height) {
  std::lock_guard lock(draw_mutex_);
  cell_width_ = width;
  cell_height_ = height;
  updateSizeUniforms();
  // The cell height moves every row and glyph, so no band of rows can describe the change.
  cells_rebuilt_ = true;
}

void Renderer::changeConfig(const DerivedConfig& config) {
  // The renderer thread applies it while the host may be drawing.
  std::lock_guard lock(draw_mutex_);
  applyConfig(config);
}

void Renderer::applyConfig(const DerivedConfig& config) {
  // Read before config_ is overwritten, for the comparison at the end.
  const AlphaBlending old_blending = config_.alpha_blending;
  config_ = config;
  config_.background_opacity = std::clamp(config.background_opacity, 0.0, 1.0);
  uniforms_.min_contrast = config_.minimum_contrast;
  uniforms_.use_display_p3 = config_.window_colorspace == ColorSpace::display_p3;
  uniforms_.use_linear_blending = config_.alpha_blending != AlphaBlending::native;
  uniforms_.use_linear_correction = config_.alpha_blending == AlphaBlending::linear_corrected;
  uniforms_.bg_color[0] = config_.background.r;
  uniforms_.bg_color[1] = config_.background.g;
  uniforms_.bg_color[2] = config_.background.b;
  uniforms_.bg_color[3] = opacityByte(config_.background_opacity);
  BgImageInstance record;
  record.opacity = config_.background_image_opacity;
  record.info =
      BgImageInstance::packInfo(config_.background_image_position, config_.background_image_fit,
                                config_.background_image_repeat);
  // Only a real change raises the version. Without a picture in place the new record just waits in
  // bg_record_.
  if (record.opacity != bg_record_.opacity || record.info != bg_record_.info) {
    bg_record_ = record;
    if (bg_image_state_ && bg_image_) {
      bg_image_->instance = record;
      ++bg_image_version_;
    }
  }
  // The custom shaders are built again when the list or one of its files changed.
  if (config_.custom_shaders != custom_paths_ ||
      custom_shader::stamps(config_.custom_shaders) != custom_stamps_) {
    // The paths are compared first and the files are stamped only when the paths match, so a
    // shader edited under the same name is noticed too.
    reinitialize_shaders_ = true;
    // Until the next draw builds them, the thread's animation timer goes by the list.
    has_custom_shaders_.store(!config_.custom_shaders.empty(), std::memory_order_relaxed);
  }
  // The blending is compiled into the shader variants as well as deciding the target's format, so
  // both have to follow it.
  if (old_blending != config_.alpha_blending) {
    // Every frame's target is made again in the other pixel format.
    reinitialize_shaders_ = true;
    ++target_version_;
  }
  cells_rebuilt_ = true;
}

Result<std::shared_ptr<gpu::Texture>, DrawError> Renderer::makeImageTexture(uint32_t width,
                                                                            uint32_t height,
                                                                            const uint8_t* rgba) {
  // A context can be current on one thread only, so the mutex keeps this upload and a draw from
  // using it at the same time. The caller may wait for a frame to finish.
  std::lock_guard lock(draw_mutex_);
  gpu::Context::Current current(device_->context());
  if (!current.ok()) return Err(DrawError::GpuFailure);
  // The last reference may go on a thread without a context: the share group deletes the
  // texture at the device's next draw.
  auto made = image::makeTexture(device_->shareGroup(), width, height, rgba);
  if (!made) return Err(fromGpu(made.error));
  return std::move(made.value);
}

void Renderer::setImages(ImageLayer layer, std::vector<ImageDraw> draws) {
  std::lock_guard lock(draw_mutex_);
  // Replaces the layer's whole list; an empty vector clears it. The layer's value is the index
  // into the three lists.
  images_[static_cast<size_t>(layer)] = std::move(draws);
  cells_rebuilt_ = true;
}

void Renderer::setBackgroundImage(std::optional<BackgroundImage> image) {
  std::lock_guard lock(draw_mutex_);
  bg_image_ = std::move(image);
  ++bg_image_version_;
  cells_rebuilt_ = true;
}

void Renderer::displayCallback(void* renderer) {
  // The pointer is the one create registered and must be a Renderer. The host's callback has no
  // way to take an error, so a failed draw ends in the log.
  auto result = static_cast<Renderer*>(renderer)->drawFrame(true);
  if (!result) kLog.warn("Error drawing frame in display callback, err={}", result.error());
}

}  // namespace nuvix::renderer
