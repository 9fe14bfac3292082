// The per-surface renderer: its derived configuration, uniforms, cell data and atlases,
// the GPU device with its pipelines and swap chain, and the frame draw that turns them
// into a frame on the surface's layer.
//
//   auto r = Renderer::create({display, &hostContext, layer, &hostMessages}, config);
//   r.value->setCells(cells);         // the cell rebuild's output
//   r.value->drawFrame(false);        // presented through the layer's host queue
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "datastruct/result.h"
#include "font/atlas.h"
#include "platform/gpu/device.h"
#include "platform/gpu/layer.h"
#include "platform/gpu/pipeline.h"
#include "renderer/atlas_damage.h"
#include "renderer/background_decode.h"
#include "renderer/cell_buffers.h"
#include "renderer/cell_rebuild.h"
#include "renderer/custom_shader.h"
#include "renderer/custom_shader_state.h"
#include "renderer/file_read.h"
#include "renderer/health.h"
#include "renderer/image.h"
#include "renderer/link_search.h"
#include "renderer/shader_types.h"
#include "renderer/size.h"
#include "renderer/swap_chain.h"
#include "terminal/kitty/graphics_image.h"

namespace nuvix::terminal {
class Terminal;
}

namespace nuvix::renderer {

enum class DrawError : uint8_t {
  Defunct,
  GpuFailure,
  OutOfMemory,
  Unsupported,
  Overflow,
  WuffsError
};
std::string_view errorName(DrawError e);
// A GPU layer error as a draw error: out of memory stays, the rest is a GPU failure.
DrawError fromGpu(platform::gpu::Error e);

enum class ColorSpace : uint8_t { srgb = 0, display_p3 = 1 };
enum class AlphaBlending : uint8_t { native = 0, linear = 1, linear_corrected = 2 };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// The configuration values the frame draw uses.
struct DerivedConfig {
  Rgb background{};
  double background_opacity = 1.0;  // clamped to 0..1
  float minimum_contrast = 1.0f;
  ColorSpace window_colorspace = ColorSpace::srgb;
  AlphaBlending alpha_blending = AlphaBlending::native;
  // The cell rebuild's colours, cursor, padding and glyph settings.
  CellConfig cells;
  std::vector<std::string> font_features;
  // The link patterns (none when no pattern compiled).
  std::shared_ptr<const LinkPatterns> links;
  // The post-processing shaders, in order.
  std::vector<custom_shader::ShaderPath> custom_shaders;
  // The picture behind the terminal (none: no picture) and how it is drawn.
  std::optional<std::string> background_image;
  float background_image_opacity = 1.0f;
  uint8_t background_image_position = 4;  // BgImageInstance position code
  uint8_t background_image_fit = 0;       // BgImageInstance fit code
  bool background_image_repeat = false;

  // The renderer's copy of `config`'s values.
  static DerivedConfig init(const config::Config& config);
};

// Where an image is drawn in the frame.
enum class ImageLayer : uint8_t { below_background = 0, below_text = 1, above_text = 2 };

// An image ready to draw: its texture (straight-alpha RGBA, sRGB-encoded) and its record.
struct ImageDraw {
  std::shared_ptr<platform::gpu::Texture> texture;
  ImageInstance instance;
};

// The background image: drawn instead of the background colour once its texture is there;
// while it is not, the frame has no background at all.
struct BackgroundImage {
  std::shared_ptr<platform::gpu::Texture> texture;  // none: not ready yet
  BgImageInstance instance;
};

// The built-in programs. Each pipeline is built the first time a frame draws with it:
// cell backgrounds need a coloured cell or a block cursor (translucent ones also
// background-opacity-cells), colour glyphs an emoji, and images a kitty image or a
// background image, which a plain shell never has.
enum class Program : uint8_t {
  cell_bg,          // translucent runs, blended
  cell_bg_opaque,   // opaque runs, stored
  cell_text,        // frames without colour glyphs
  cell_text_color,  // frames with some
  image,
  bg_image,
};
inline constexpr size_t kPrograms = 6;
std::string_view programName(Program p);

struct Shaders {
  std::array<std::unique_ptr<platform::gpu::Pipeline>, kPrograms> built;
  // A build that failed, logged once; its draws are skipped until the shaders are made
  // again (a change of blending or of the custom shaders).
  std::array<bool, kPrograms> failed{};
  // One per custom shader, in order; none when any of them failed.
  std::vector<std::unique_ptr<platform::gpu::Pipeline>> post;
};

class Renderer {
 public:
  // The host's side. The view (its host queue) and `messages` must outlive the
  // renderer: frames still on the GPU at teardown complete while it ends, and post to them.
  struct Host {
    std::shared_ptr<platform::gpu::Display> display;
    const platform::gpu::Context* share = nullptr;  // the host's context
    platform::gpu::HostView* view = nullptr;        // receives the renderer's layer
    double content_scale = 1;
    HostMessages* messages = nullptr;
  };

  static Result<std::unique_ptr<Renderer>, DrawError> create(Host host, const DerivedConfig& config,
                                                             Size size);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws a frame if one is needed (a new size, rebuilt cells, or `sync`). Synchronous
  // frames wait for the GPU and are presented on the calling thread (the host's);
  // others are presented through the layer's host queue when they complete.
  Result<void, DrawError> drawFrame(bool sync);

  // The cell rebuild's result; the next draw uploads it.
  void setCells(CellBuffers cells);
  // Rebuilds the cells from the snapshot under the draw mutex, so a draw never sees half
  // a rebuild; the next draw uploads them when it succeeded.
  Result<void, font::Error> rebuildCells(CellBuilder& builder,
                                         terminal::render::RenderState& snapshot,
                                         const CellFrame& frame);
  // The frame's background colour and its alpha (the background opacity).
  void setFrameBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  const CellBuffers& cells() const { return cells_; }
  // The font grid's atlases and the lock that guards them (the grid's); the draw reads
  // them under it. Every frame then takes both atlases whole.
  void setAtlases(const font::Atlas* grayscale, const font::Atlas* color, std::shared_mutex* lock);
  // The same for a font grid's atlases; the draw then also checks that the cells were
  // built for the atlas as it is (another surface sharing the grid may have started it
  // afresh since), and keeps the last image instead of drawing glyphs from other places.
  void setAtlases(const font::SharedGrid& grid);
  // Atlas pixels the frames' textures lack (the cell rebuild's damage), added to what
  // each frame has still to upload.
  void addAtlasDamage(const AtlasDamage& grayscale, const AtlasDamage& color);
  // Cursor cell (none: 0xFFFF, 0xFFFF), its colour for the glyphs under it, its width.
  void setCursor(uint16_t column, uint16_t row, const uint8_t (&color)[4], bool wide);
  void setPaddingExtend(uint8_t bits);
  // A changed scrollbar is sent to the host after the next draw (drawn or not), and again
  // after later draws while the host's mailbox is full.
  void setScrollbar(const Scrollbar& scrollbar);
  // Keeps only the padding of `size` (the screen comes from the layer, the cell from the
  // font grid) and updates the size-dependent uniforms.
  void resize(const Size& size);
  void setCellSize(uint32_t width, uint32_t height);
  void changeConfig(const DerivedConfig& config);

  // A texture for an image of `width` by `height` straight-alpha RGBA pixels (sRGB). It
  // may be dropped on any thread.
  Result<std::shared_ptr<platform::gpu::Texture>, DrawError> makeImageTexture(uint32_t width,
                                                                              uint32_t height,
                                                                              const uint8_t* rgba);
  void setImages(ImageLayer layer, std::vector<ImageDraw> draws);
  // None: no background image (the background colour is drawn).
  void setBackgroundImage(std::optional<BackgroundImage> image);

  // Starts loading `background-image` when its path or its file changed since the last
  // load (or removes the picture when none is configured). A missing, unreadable,
  // unsupported or undecodable file is logged and keeps the current picture.
  Result<void, image::ImageError> prepBackgroundImage();
  // The picture is read and decoded on a thread of its own; the frame after it finished
  // shows it. `ready` is called on that thread when a load finished (to wake the thread
  // that draws); setting it waits for a call in progress. None: nobody is told.
  void setBackgroundImageReady(std::function<void()> ready);
  // Waits up to `bound` for the picture being decoded and takes it as the next frame
  // would; false when it is still decoding.
  bool waitBackgroundImage(std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Kitty graphics of the active screen: the visible placements become the draw list and
  // their images are copied into the image map. Called with the terminal's lock held,
  // when the storage is dirty or the last preparation met a virtual placement; clears the
  // storage's dirty flag on every way out.
  Result<void, image::ImageError> prepKittyGraphics(terminal::Terminal& terminal);
  bool imageVirtual() const {
    std::lock_guard lock(draw_mutex_);
    return image_virtual_;
  }
  // The draw list as the last preparation left it and the first index of each layer.
  std::vector<image::Placement> imagePlacements() const {
    std::lock_guard lock(draw_mutex_);
    return image_placements_;
  }
  std::pair<uint32_t, uint32_t> imageLayerEnds() const {
    std::lock_guard lock(draw_mutex_);
    return {image_bg_end_, image_text_end_};
  }
  // The state of the image map's entry for `id`, none when there is none.
  std::optional<image::Image::State> kittyImageState(uint32_t id) const {
    std::lock_guard lock(draw_mutex_);
    auto it = image_map_.find(id);
    if (it == image_map_.end()) return std::nullopt;
    return it->second.image.state();
  }
  // The background image's state, none when absent.
  std::optional<image::Image::State> backgroundImageState() const;

  // The layer's display callback: a synchronous draw, its error logged.
  static void displayCallback(void* renderer);

  const std::shared_ptr<platform::gpu::Layer>& layer() const { return layer_; }
  const Uniforms& uniforms() const { return uniforms_; }
  // Whether the frames run custom shaders (read by the renderer thread for its timer).
  bool hasCustomShaders() const { return has_custom_shaders_.load(std::memory_order_relaxed); }
  const custom_shader::Uniforms& customUniforms() const { return custom_uniforms_; }
  Health health() const { return health_->health(); }
  platform::gpu::Device& device() { return *device_; }
  const SwapChain& swapChain() const { return swap_chain_; }
  // Whether a frame has built the pipeline of `p` since the shaders were last made.
  bool hasPipeline(Program p) const {
    std::lock_guard lock(draw_mutex_);
    return shaders_.built[static_cast<size_t>(p)] != nullptr;
  }

 private:
  Renderer(Host host, const DerivedConfig& config, std::unique_ptr<platform::gpu::Device> device);
  // Drops every pipeline and builds the one nearly every frame draws with (text without
  // colour glyphs: a driver that cannot build it fails the renderer at once), then the
  // custom shaders'.
  Result<void, DrawError> initShaders();
  Result<void, DrawError> buildPipeline(Program p);
  // The pipeline of `p`, built now when no frame has needed it yet (the context is
  // current); none when its build failed.
  const platform::gpu::Pipeline* pipeline(Program p);
  void applyConfig(const DerivedConfig& config);
  void updateSizeUniforms();
  Result<void, DrawError> drawFrameLocked(bool sync);
  // Where the next frame differs from the last one drawn, in target pixels: the whole
  // target unless only rebuilt rows and the cursor changed.
  platform::gpu::PixelRect frameDamage(bool resized, bool sync) const;
  // The rows of pixels (grid coordinates, from the grid's top) the glyphs of `list` and
  // the cells of `row` cover.
  std::pair<int64_t, int64_t> rowSpan(uint16_t row) const;
  std::pair<int64_t, int64_t> listSpan(const std::vector<CellText>& list) const;
  // After a rebuild that kept the other rows: the pixels rows it redrew and the cursor
  // (before and after) may have changed.
  void addRowDamage(const RebuildStats& rebuilt, std::pair<int64_t, int64_t> old_cursor,
                    uint16_t old_cursor_row);
  // False when nothing was encoded: the cells point into an atlas that has since been
  // started afresh (see setAtlases).
  Result<bool, DrawError> encodeFrame(Frame& frame, bool sync, platform::gpu::PixelRect damage);
  // Uploads what the frame draws; with `redraw` only what reaches into it.
  Result<bool, DrawError> upload(Frame& frame, const platform::gpu::PixelRect* redraw);
  // Whether the cells or glyphs of `row` reach into `redraw` (target pixels).
  bool rowReaches(uint16_t row, const platform::gpu::PixelRect& redraw) const;
  // Copies `rect` of the frame drawn last into `frame`'s target; false when there is no
  // such frame of the same size and version, or the copy failed.
  bool copyFromLastDrawn(const Frame& frame, const platform::gpu::PixelRect& rect) const;
  // The background colour as the pass's clear stores it (premultiplied RGBA, 0..1).
  std::array<float, 4> backgroundClearColor() const;
  Result<void, DrawError> drawImages(platform::gpu::RenderPass& pass, Frame& frame,
                                     ImageLayer layer, size_t& used);
  void addAtlasDamageLocked(const AtlasDamage& grayscale, const AtlasDamage& color);
  Result<void, DrawError> syncAtlas(const font::Atlas& atlas,
                                    std::unique_ptr<platform::gpu::Texture>& texture,
                                    AtlasDamage& damage);
  platform::gpu::PixelFormat targetFormat() const;
  // Custom shaders: the pipelines (the last step of initShaders), the per-frame state and
  // uniforms before the main pass, and the passes after it.
  void buildCustomPipelines();
  Result<CustomShaderState*, DrawError> prepareCustomShaders();
  Result<void, DrawError> drawCustomShaders(CustomShaderState& state,
                                            const platform::gpu::Target& target);
  std::optional<custom_shader::Cursor> customCursor() const;
  // Images: the frame draw's sweep and the draws of the kitty placements.
  Result<void, DrawError> syncImages();
  void placementDraws(uint32_t begin, uint32_t end, std::vector<ImageDraw>& out);
  // A decoded picture, when one finished, becomes the background image to upload.
  void takeBackgroundImage();
  Result<void, image::ImageError> prepKittyImage(const terminal::kitty::Image& img);
  Result<void, image::ImageError> prepVirtualPlacements(terminal::Terminal& terminal);

  Host host_;
  std::shared_ptr<platform::gpu::Layer> layer_;
  DerivedConfig config_;
  std::unique_ptr<platform::gpu::Device> device_;
  std::shared_ptr<HealthReporter> health_;
  SwapChain swap_chain_;
  Shaders shaders_;

  Uniforms uniforms_;
  CellBuffers cells_;
  std::vector<CellText> text_scratch_;
  bool text_has_color_ = false;             // a glyph of text_scratch_ is in the colour atlas
  std::vector<CellBgRun> bg_runs_;          // the opaque ones
  std::vector<CellBgRun> bg_runs_blended_;  // the others
  const font::Atlas* grayscale_ = nullptr;
  const font::Atlas* color_ = nullptr;
  std::shared_mutex* atlas_lock_ = nullptr;
  const font::SharedGrid* atlas_grid_ = nullptr;  // set when the atlases are a grid's
  std::optional<uint64_t> cells_resets_;          // the grid's reset count the cells are for
  std::array<std::vector<ImageDraw>, 3> images_;
  std::optional<BackgroundImage> bg_image_;
  uint64_t bg_image_version_ = 0;

  uint32_t cell_width_ = 0;
  uint32_t cell_height_ = 0;
  Padding padding_;
  platform::gpu::PixelSize screen_;
  uint64_t target_version_ = 0;
  uint64_t frame_sequence_ = 0;  // frames drawn, numbering what the layer shows
  Scrollbar scrollbar_;
  bool scrollbar_changed_ = false;
  // Something changed that may show anywhere in the frame: it is drawn whole.
  bool cells_rebuilt_ = false;
  // Only rows of cells changed, and the cursor: the frame is drawn where `row_damage_`
  // (pixel rows of the grid, top inclusive, bottom exclusive) says, over a copy of the
  // last one.
  bool rows_rebuilt_ = false;
  std::pair<int64_t, int64_t> row_damage_{0, 0};
  // Per row of cells, the pixel rows of the grid its cells and glyphs covered when it was
  // last rebuilt.
  std::vector<std::pair<int64_t, int64_t>> row_spans_;
  std::optional<uint32_t> last_drawn_;  // the swap chain's frame drawn last
  // Per frame of the swap chain: where its target differs from the last frame drawn.
  std::array<platform::gpu::PixelRect, SwapChain::kFrames> stale_{
      platform::gpu::PixelRect::whole(), platform::gpu::PixelRect::whole(),
      platform::gpu::PixelRect::whole()};
  bool reinitialize_shaders_ = false;

  custom_shader::Uniforms custom_uniforms_;
  custom_shader::Clock custom_clock_;
  std::vector<custom_shader::ShaderPath> custom_paths_;  // of the pipelines built last
  std::vector<FileStamp> custom_stamps_;                 // their files when built
  std::array<std::unique_ptr<CustomShaderState>, SwapChain::kFrames> custom_states_;
  std::atomic<bool> has_custom_shaders_ = false;

  // Kitty images and the background image, as the frame draw's sweep finds them.
  image::ImageMap image_map_;
  std::vector<image::Placement> image_placements_;
  uint32_t image_bg_end_ = 0;
  uint32_t image_text_end_ = 0;
  bool image_virtual_ = false;
  std::array<std::vector<ImageDraw>, 3> placement_draws_;
  std::optional<image::Image> bg_image_state_;
  BgImageInstance bg_record_;
  std::optional<std::string> bg_loaded_path_;  // of the picture loaded last
  FileStamp bg_loaded_stamp_;
  BackgroundDecode bg_decode_;

  mutable std::mutex draw_mutex_;
};

}  // namespace nuvix::renderer
