// The surface's life cycle, size, content scale and font size.
#include "surface/surface.h"

#include <cmath>

#include "config/finalize.h"
#include "os/log.h"
#include "platform/gpu/context.h"
#include "surface/size.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kLog{"surface"};
constexpr log::Scoped kWindowLog{"embedded_window"};

// Only the two causes that callers can tell apart keep their identity; every other font error
// becomes FontFailure.
Error fromFont(font::Error e) {
  switch (e) {
    case font::Error::OutOfMemory:
      return Error::OutOfMemory;
    case font::Error::CannotLoadPrimaryFont:
      return Error::CannotLoadPrimaryFont;
    default:
      return Error::FontFailure;
  }
}

Error fromDraw(renderer::DrawError e) {
  return e == renderer::DrawError::OutOfMemory ? Error::OutOfMemory : Error::GpuFailure;
}

Error fromLoop(os::LoopError e) {
  return e == os::LoopError::SystemResources ? Error::SystemResources : Error::Unexpected;
}

// The pointer must be a Surface: init passes `this` together with this function to both the
// renderer thread and the I/O thread.
crash::sentry::SurfaceSize crashSize(const void* surface) {
  const renderer::Size& s = static_cast<const Surface*>(surface)->size();
  return {s.screen_width, s.screen_height,  s.cell_width,   s.cell_height,
          s.padding.top,  s.padding.bottom, s.padding.left, s.padding.right};
}

}  // namespace

std::string_view errorName(Error e) {
  // There is no default case, so a compiler that checks enum switches can point out a missing
  // enumerator. The final return only serves values outside the enumeration.
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::InvalidEnumTag:
      return "InvalidEnumTag";
    case Error::NSViewMustBeSet:
      return "NSViewMustBeSet";
    case Error::UIViewMustBeSet:
      return "UIViewMustBeSet";
    case Error::CannotLoadPrimaryFont:
      return "CannotLoadPrimaryFont";
    case Error::FontFailure:
      return "FontFailure";
    case Error::GpuFailure:
      return "GpuFailure";
    case Error::SystemResources:
      return "SystemResources";
    case Error::Unexpected:
      return "Unexpected";
    case Error::Unsupported:
      return "Unsupported";
    case Error::NoSpaceLeft:
      return "NoSpaceLeft";
    case Error::UnsafePaste:
      return "UnsafePaste";
    case Error::UnauthorizedPaste:
      return "UnauthorizedPaste";
    case Error::Unimplemented:
      return "Unimplemented";
  }
  return "unknown";
}

// host_wakeup_ reads the member services_, not the parameter, which has been moved from by then.
// Members are initialised in declaration order, so services_ must stay declared ahead of
// host_wakeup_.
Surface::Surface(Services services, const Options& options)
    : services_(std::move(services)),
      rt_handle_(options.rt_handle),
      userdata_(options.userdata),
      view_(options.view),
      content_scale_x_(options.content_scale),
      content_scale_y_(options.content_scale),
      first_(options.first),
      conditional_(options.conditional),
      initial_input_(options.initial_input),
      host_wakeup_(services_.runtime, services_.host_thread) {}

// When init fails, the unique_ptr destroys a partly built surface, so the destructor has to cope
// with members that init never reached.
Result<std::unique_ptr<Surface>, Error> Surface::create(Services services,
                                                        const config::Config& config,
                                                        const Options& options) {
  std::unique_ptr<Surface> s(new Surface(std::move(services), options));
  if (auto r = s->init(config); !r) return Err(r.error());
  return s;
}

Result<void, Error> Surface::init(const config::Config& given) {
  // A configuration built for another theme is rebuilt for the app's, keeping the
  // working directory chosen at creation.
  std::optional<config::Config> rebuilt;
  // A failed rebuild is not fatal: the surface goes on with the configuration as given. An empty
  // result also leaves `given` in use.
  if (auto changed = config::changeConditionalState(given, conditional_); !changed) {
    kLog.warn("failed to apply conditional state to config err={}", changed.error());
  } else if (changed->has_value()) {
    rebuilt = std::move(**changed);
    rebuilt->working_directory = given.working_directory;
  }
  // Frees the rebuilt configuration on every way out of init, early errors included. Nothing that
  // outlives init may therefore point into `config`.
  struct Release {
    std::optional<config::Config>& c;
    ~Release() {
      if (c) c->deinit();
    }
  } release{rebuilt};
  const config::Config& config = rebuilt ? *rebuilt : given;

  config_ = DerivedConfig::init(config);
  font_size_ = {config_.font_size, dpiOf(content_scale_x_), dpiOf(content_scale_y_)};
  auto ref = services_.grid_set->ref(config_.font, font_size_);
  if (!ref) return Err(fromFont(ref.error()));
  // The key is stored only once the reference is held; the destructor takes a null key to mean
  // that there is nothing to give back.
  grid_key_ = ref->key;
  grid_ = ref->grid;

  // Balancing goes last because it needs the screen size, the cell size and the content scale to
  // be settled.
  size_.screen_width = rt_width_;
  size_.screen_height = rt_height_;
  size_.cell_width = grid_->metrics().cell_width;
  size_.cell_height = grid_->metrics().cell_height;
  size_.padding = explicitPadding(config_.padding, content_scale_x_, content_scale_y_);
  balancePaddingIfNeeded();

  // The renderer draws for the host's view, in the share group of the host's context.
  const platform::gpu::Context* share = view_ != nullptr ? view_->shareContext() : nullptr;
  std::shared_ptr<platform::gpu::Display> display;
  // Without a context to share, as when there is no view, the renderer gets a headless display of
  // its own.
  if (share != nullptr) {
    display = share->display();
  } else {
    auto headless = platform::gpu::Display::openHeadless();
    if (!headless) return Err(Error::GpuFailure);
    display = std::move(headless.value);
  }
  const renderer::DerivedConfig renderer_config = renderer::DerivedConfig::init(config);
  auto made = renderer::Renderer::create({display, share, view_, content_scale_x_, this},
                                         renderer_config, size_);
  if (!made) return Err(fromDraw(made.error()));
  renderer_ = std::move(*made);
  // The address is handed out before terminal_.init has run. The renderer thread is started only
  // near the end of init, after the terminal has been set up.
  renderer_state_.terminal = &terminal_;
  frame_update_ = std::make_unique<renderer::FrameUpdate>(grid_, renderer_config);
  renderer_target_ = std::make_unique<renderer::RendererTarget>(*renderer_, frame_update_.get(),
                                                                &renderer_state_, this);
  auto thread =
      renderer::RendererThread::create(*renderer_target_, renderer::ThreadConfig::init(config),
                                       {this, &crashSize, crash::sentry::ThreadType::renderer});
  if (!thread) return Err(fromLoop(thread.error()));
  renderer_thread_ = std::move(*thread);
  // A background picture decoded on its own thread is drawn at the wake-up it sends.
  renderer_->setBackgroundImageReady([thread = renderer_thread_.get()] { thread->notifyWakeup(); });

  // The terminal starts with the configured colours, so that colour queries are answered
  // from the first byte, and with the configured grapheme width method.
  const termio::DerivedConfig io_config = termio::DerivedConfig::fromConfig(config);
  terminal::Terminal::Options topts;
  const renderer::GridSize grid = size_.grid();
  topts.cols = grid.columns;
  topts.rows = grid.rows;
  topts.max_scrollback = config.scrollback_limit;
  topts.colors.palette = terminal::ansi::DynamicPalette::init(io_config.palette);
  topts.colors.background.default_value = io_config.background;
  topts.colors.foreground.default_value = io_config.foreground;
  topts.colors.cursor.default_value = io_config.cursor_color;
  topts.default_modes.set(terminal::ansi::Mode::grapheme_cluster,
                          config.grapheme_width_method == config::GraphemeWidthMethod::unicode);
  if (auto r = terminal_.init(Allocator::heap(), topts); !r) return Err(Error::OutOfMemory);
  // The alternate screen may not exist yet, so only the screens present get the image storage
  // limit.
  for (auto key : {terminal::ScreenSet::Key::primary, terminal::ScreenSet::Key::alternate}) {
    if (!terminal_.screens().has(key)) continue;
    terminal::Screen& screen = *terminal_.screens().get(key);
    if (auto r = screen.kitty_images.setLimit(screen.pages(), io_config.image_storage_limit); !r)
      return Err(Error::OutOfMemory);
  }
  // This is the area of the cells alone, without padding: 80 columns of 9 pixels count as 720,
  // even in a wider view.
  terminal_.setPixelSize(uint32_t{grid.columns} * size_.cell_width,
                         uint32_t{grid.rows} * size_.cell_height);
  // A working directory that cannot be recorded is only logged, whereas the other terminal set-up
  // failures above end init.
  if (config.working_directory && !config.working_directory->empty()) {
    if (auto r = terminal_.setPwd(*config.working_directory); !r) {
      constexpr log::Scoped kIoLog{"io_exec"};
      kIoLog.warn("error setting initial pwd err={}", r.error());
    }
  }

  prepareSubprocess(config);
  // The I/O side: the live stream over this terminal, its mailbox and its thread.
  auto io_loop = termio::IoLoop::create();
  if (!io_loop) return Err(fromLoop(io_loop.error()));
  io_loop_ = std::move(*io_loop);
  renderer_wakeup_ = std::make_unique<termio::RendererWakeup>(*renderer_thread_);
  // The options carry addresses of the surface's own lock, terminal, event queue and wake-up, so
  // io_ must be gone before any of these are.
  termio::Termio::Options io_options;
  io_options.alloc = alloc_;
  io_options.renderer_state = {&renderer_state_lock_, &terminal_};
  io_options.renderer = {&renderer_thread_->mailbox(), renderer_wakeup_.get()};
  io_options.surface = {&io_messages_, &host_wakeup_, &host_wakeup_};
  io_options.pty_input = &pty_input_;
  io_options.size = size_;
  io_options.config = io_config;
  // What is written to the remote side first, when the I/O thread starts.
  if (initial_input_) {
    // Input given at creation replaces the configured input rather than adding to it. It is moved
    // out and then reset, so that it is used once.
    io_options.input.add(false, std::move(*initial_input_));
    initial_input_.reset();
  } else {
    io_options.input = termio::InputEntries(config.input);
  }
  io_ = std::make_unique<termio::Termio>(std::move(io_options), io_loop_->mailboxWakeup());
  // Every feed goes through writePtyOutput, which hands the feed's replies on at its end.
  io_->handler().batch_replies = true;

  performAction(HostAction::cellSize(size_.cell_width, size_.cell_height));
  // The minimum is 10 columns by 4 rows, the same floor that initialWindowSize applies. Cells of 9
  // by 18 pixels give 90 by 72.
  performAction(HostAction::sizeLimit(10 * size_.cell_width, 4 * size_.cell_height, 0, 0));
  // The size stored above has not been capped yet. This call caps it and, now that io_ exists,
  // queues it as a resize request, which waits in the mailbox until the I/O thread runs.
  resize(size_.screen_width, size_.screen_height);

  if (auto r = renderer_thread_->start(); !r) return Err(fromLoop(r.error()));
  // The loop moves into the thread, so io_loop_ is empty from here on. If the start fails, the
  // destructor stops the renderer thread that is already running.
  auto io_thread = termio::IoThread::start(std::move(io_loop_), *io_,
                                           {this, &crashSize, crash::sentry::ThreadType::io});
  if (!io_thread) return Err(fromLoop(io_thread.error()));
  io_thread_ = std::move(*io_thread);
  recomputeInitialSize();
  if (config_.title)
    performAction(HostAction::withText(HostAction::Tag::set_title, *config_.title));
  return ok();
}

// Stops the threads before releasing what they work on. The null checks are needed because init
// may have failed at any step and left later members unset.
Surface::~Surface() {
  detachInspector();
  stopSearch();  // the search thread reads the terminal: it goes first
  releasePendingClipboard();
  // Events the host never ticked, and key writes held back for a pending sequence, may
  // own bytes. The I/O thread may be waiting for room in the event queue: it is emptied
  // before the thread is stopped and again after.
  dropIoMessages();
  for (termio::Message& m : queued_writes_)
    m.deinit();
  queued_writes_.clear();
  // The callback holds a bare pointer to the renderer thread, and renderer_ outlives that thread
  // below, so it is cleared first.
  if (renderer_) renderer_->setBackgroundImageReady(nullptr);
  if (renderer_thread_ && !renderer_thread_->stop(std::chrono::seconds(5)))
    kLog.err("error notifying renderer thread to stop, may stall err={}", Error::Unexpected);
  if (io_thread_) io_thread_->stop();
  dropIoMessages();
  // Users go before what they use: the I/O thread works on *io_, the renderer thread on
  // *renderer_target_, and the target on *renderer_ and the frame update. The terminal outlasts
  // them because both sides were given its address.
  io_thread_.reset();
  io_.reset();
  io_loop_.reset();
  renderer_thread_.reset();
  renderer_wakeup_.reset();
  renderer_target_.reset();
  frame_update_.reset();
  renderer_.reset();
  terminal_.deinit();
  // The grid is given back after the renderer and frame update that draw with it are gone. The key
  // is null if init failed before taking a grid.
  if (grid_key_ != nullptr) services_.grid_set->deref(grid_key_);
  kLog.info("surface closed addr={x}", reinterpret_cast<uintptr_t>(this));
}

void Surface::dropIoMessages() {
  // A popped event has no other owner, so its bytes are freed here, unhandled.
  while (std::optional<terminal::handlers::SurfaceMessage> m = io_messages_.pop())
    m->data.deinit();
}

std::string Surface::workingDirectory() {
  std::lock_guard lock(renderer_state_lock_);
  // The copy is made while the lock is held, because the view refers to the terminal's own
  // storage, which the I/O side may change once the lock is released.
  return std::string(terminal_.pwd().view());
}

// ---- renderer ----

void Surface::pushRenderer(const renderer::Message& message, bool wait) {
  // Before the renderer thread exists the message is dropped without notice, so a caller that
  // hands over a resource must check for the thread itself, as setFontSize does.
  if (!renderer_thread_) return;
  using Timeout = datastruct::Timeout;
  renderer_thread_->mailbox().push(message, wait ? Timeout::forever() : Timeout::instant());
}

void Surface::wakeRenderer() {
  if (renderer_thread_) renderer_thread_->notifyWakeup();
}

bool Surface::redrawInspector() {
  return services_.host->redrawInspector(this);
}

bool Surface::rendererHealth(renderer::Health health) {
  // The instant timeout keeps the reporting thread from waiting on the host. A false result tells
  // the caller that the push returned 0.
  return services_.host->pushSurfaceMessage(
             this, Message::withValue(Message::Tag::renderer_health, static_cast<uint32_t>(health)),
             PushTimeout::instant()) != 0;
}

bool Surface::scrollbar(const renderer::Scrollbar& s) {
  return services_.host->pushSurfaceMessage(this, Message::scrollbar(s.total, s.offset, s.len),
                                            PushTimeout::instant()) != 0;
}

// ---- size, scale and font size ----

void Surface::balancePaddingIfNeeded() {
  if (!config_.window_padding_balance) return;
  // Starts from the configured padding again, not from size_.padding, which may already hold a
  // balanced result. Feeding that back in would make the padding depend on earlier sizes.
  const renderer::Padding e = explicitPadding(config_.padding, content_scale_x_, content_scale_y_);
  size_.padding = balancedPadding(e, size_.screen_width, size_.screen_height, size_.cell_width,
                                  size_.cell_height);
}

void Surface::recomputeInitialSize() {
  if (auto px = initialWindowSize(config_.window_width, config_.window_height, size_,
                                  content_scale_x_, content_scale_y_))
    performAction(HostAction::initialSize(px->width, px->height));
}

// The I/O thread resizes the terminal (coalescing a burst of sizes) and tells the
// renderer; until the thread runs, the message waits in its mailbox. Remote output
// written meanwhile applies the size first.
void Surface::applyTerminalSize() {
  // Before init has built io_ there is nobody to tell; the terminal takes its first dimensions
  // from size_ directly.
  if (!io_) return;
  io_->requestResize(size_);
}

void Surface::resize(uint32_t screen_width, uint32_t screen_height) {
  // A view past the largest grid is drawn with that grid in its top-left part.
  const PixelSize capped =
      cappedScreen(screen_width, screen_height,
                   explicitPadding(config_.padding, content_scale_x_, content_scale_y_),
                   size_.cell_width, size_.cell_height);
  size_.screen_width = capped.width;
  size_.screen_height = capped.height;
  balancePaddingIfNeeded();
  if (isSuspiciouslySmall(size_))
    kLog.warn(
        "WARNING: very small terminal grid detected with padding set. Is your padding reasonable?");
  applyTerminalSize();
}

void Surface::setSize(uint32_t width, uint32_t height) {
  // Compares with the size the host last gave, not the capped one, so repeating an oversized view
  // costs nothing.
  if (width == rt_width_ && height == rt_height_) return;
  rt_width_ = width;
  rt_height_ = height;
  // size_ may hold a capped size. If a 10000-pixel view was capped to 9000 and shrinks to exactly
  // 9000 at the same height, the surface already has that size and only the stored host size
  // changes.
  if (width != size_.screen_width || height != size_.screen_height) resize(width, height);
}

void Surface::setContentScale(double x, double y) {
  // NaN needs its own test because `v < 1` is false for it. Both NaN and scales below 1 become 1.
  const auto clean = [](double v) { return std::isnan(v) || v < 1 ? 1.0f : static_cast<float>(v); };
  content_scale_x_ = clean(x);
  content_scale_y_ = clean(y);
  const uint16_t xdpi = dpiOf(content_scale_x_);
  const uint16_t ydpi = dpiOf(content_scale_y_);
  // The DPI is truncated, so a tiny change of scale can end here: 1.0 and 1.005 both give 96, and
  // font and padding stay as they are.
  if (xdpi == font_size_.xdpi && ydpi == font_size_.ydpi) return;
  // Starting from the current request keeps the font's size and replaces only the DPI.
  font::RequestedSize next = font_size_;
  next.xdpi = xdpi;
  next.ydpi = ydpi;
  if (auto r = setFontSize(next); !r) {
    kWindowLog.err("error in content scale callback err={}", r.error());
    return;
  }
  // setFontSize has already resized, but without balancing it did so with the padding of the old
  // scale. The padding is renewed here and the resize below applies it; with balancing on, resize
  // works out the padding itself.
  if (!config_.window_padding_balance)
    size_.padding = explicitPadding(config_.padding, content_scale_x_, content_scale_y_);
  resize(rt_width_, rt_height_);
}

nuvix_surface_size_s Surface::cSize() const {
  const renderer::GridSize grid = size_.grid();
  // The pixel size is the capped one, so it can be smaller than what setSize was given.
  return {grid.columns,        grid.rows,        size_.screen_width,
          size_.screen_height, size_.cell_width, size_.cell_height};
}

// Takes the new grid before giving up the old one, so if the font cannot be loaded, grid_ and
// grid_key_ still name a grid that is held.
Result<void, Error> Surface::setFontSize(font::RequestedSize size) {
  font_size_ = size;
  auto ref = services_.grid_set->ref(config_.font, font_size_);
  if (!ref) return Err(fromFont(ref.error()));
  const font::GridKey* old_key = grid_key_;
  grid_key_ = ref->key;
  grid_ = ref->grid;
  // The cell size must be updated before the resize below, which derives the cap, the balanced
  // padding and the grid from it.
  size_.cell_width = grid_->metrics().cell_width;
  size_.cell_height = grid_->metrics().cell_height;
  // The view's size again: the largest grid depends on the cell size.
  resize(rt_width_, rt_height_);
  // The configured window size is counted in cells, so a new cell size means asking the host for a
  // different size in pixels.
  recomputeInitialSize();
  performAction(HostAction::cellSize(size_.cell_width, size_.cell_height));
  // The renderer thread gives the old grid back once it draws with the new one.
  if (renderer_thread_) {
    // The message carries the duty to release the old grid, which the renderer may still be
    // drawing with. It is pushed without a time limit because losing it would leave that reference
    // held.
    pushRenderer(renderer::Message::fontGrid(grid_, services_.grid_set, old_key), true);
  } else if (old_key != nullptr) {
    services_.grid_set->deref(old_key);
  }
  // Pushing only fills the mailbox; the thread has to be woken separately to look at it.
  wakeRenderer();
  return ok();
}

}  // namespace nuvix::surface
