// What the host tells a surface about its situation (focus, visibility, power, colour
// scheme, redraws), configuration updates and remote output.
#include <algorithm>

#include "config/finalize.h"
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kLog{"surface"};
constexpr log::Scoped kWindowLog{"embedded_window"};

// The wire numbers differ from the host's: setColorScheme takes 0 for light and 1 for dark, while
// the report sends 2 for light and 1 for dark.
constexpr std::string_view kDarkReport = "\x1b[?997;1n";
constexpr std::string_view kLightReport = "\x1b[?997;2n";

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

void Surface::setFocus(bool focused) {
  // A repeated call with the same state ends here, so the renderer, the terminal and the I/O side
  // hear of each change once.
  if (focused == focused_) return;
  focused_ = focused;
  pushRenderer(renderer::Message::focus(focused), true);
  if (!focused) releasePressedKeyOnFocusLoss();
  wakeRenderer();
  // Gaining focus brings a hidden pointer back just as losing it does. The flag is cleared first,
  // so the host isn't asked again until something hides the pointer anew.
  if (mouse_hidden_) {
    mouse_hidden_ = false;
    performAction(HostAction::mouseVisibility(HostAction::MouseVisibility::visible));
  }
  {
    // The lock covers just the terminal's own flag and is released before the I/O mailbox is used.
    std::lock_guard lock(renderer_state_lock_);
    terminal_.setFocused(focused);
  }
  if (io_) {
    io_->mailbox().send(termio::Message::focused(focused), nullptr);
    io_->mailbox().notify();
  }
}

// The argument is true when the surface can be seen, the opposite of what the method's name
// suggests.
void Surface::setOcclusion(bool visible) {
  pushRenderer(renderer::Message::visible(visible), true);
  wakeRenderer();
}

void Surface::setPowerMode(uint32_t mode) {
  // The range check comes before the cast, so only 0 and 1 ever become a PowerMode.
  if (mode > 1) {
    kLog.warn("invalid power mode value={}", mode);
    return;
  }
  pushRenderer(renderer::Message::powerMode(static_cast<renderer::PowerMode>(mode)), false);
  wakeRenderer();
}

void Surface::setColorScheme(uint32_t scheme) {
  if (scheme > 1) {
    kLog.warn("invalid color scheme to nuvix_surface_set_color_scheme value={}", scheme);
    return;
  }
  const auto theme =
      scheme == 1 ? config::conditional::Theme::dark : config::conditional::Theme::light;
  // The same scheme again causes neither a reload nor a report.
  if (theme == conditional_.theme) return;
  // Must be stored before the two calls below: updateConfig resolves conditional settings against
  // conditional_, and colorSchemeReport picks its text from it. Going from light to 1, for
  // instance, stores dark, asks the host for a reload, then sends "?997;1n" if mode 2031 is set.
  conditional_.theme = theme;
  performAction(HostAction::reloadConfig(true));
  colorSchemeReport(false);
}

// The colour-scheme report (mode 2031), unless forced only when the program asked.
void Surface::colorSchemeReport(bool force) {
  // The mode belongs to the terminal, so it is read under the lock, which ends with this block
  // before the write is queued. A forced report skips the mode but is still dropped by queueWrite
  // on a read-only surface.
  if (!force) {
    std::lock_guard lock(renderer_state_lock_);
    if (!terminal_.modes().get(terminal::ansi::Mode::report_color_scheme)) return;
  }
  const bool dark = conditional_.theme == config::conditional::Theme::dark;
  queueWrite(bytesOf(dark ? kDarkReport : kLightReport));
}

void Surface::refresh() {
  wakeRenderer();
}

void Surface::draw() {
  if (!renderer_) return;
  if (auto r = renderer_->drawFrame(true); !r) kWindowLog.err("error in draw err={}", r.error());
}

void Surface::setDisplayId(uint32_t id) {
  // The focus factory merely supplies a message to fill in. Replacing the tag turns it into a
  // display_id message, so the false here is no focus change.
  renderer::Message m = renderer::Message::focus(false);
  m.tag = renderer::Message::Tag::display_id;
  m.display_id = id;
  pushRenderer(m, true);
  wakeRenderer();
}

// The order of the tests decides the answer. Read-only wins over everything, so such a surface
// asks even after its child has exited; an exited child in turn wins over the setting, so "always"
// doesn't ask then.
bool Surface::needsConfirmQuit() {
  if (readonly_) return true;
  if (child_exited_) return false;
  switch (config_.confirm_close_surface) {
    case config::ConfirmCloseSurface::always:
      return true;
    case config::ConfirmCloseSurface::false_:
      return false;
    case config::ConfirmCloseSurface::true_: {
      std::lock_guard lock(renderer_state_lock_);
      // With the plain true setting, a cursor sitting at a prompt means closing needs no question.
      return !terminal_.cursorIsAtPrompt();
    }
  }
  return false;
}

void Surface::close() {
  // This is the answer to "should the user be asked", not whether the process lives: a read-only
  // surface passes true with its child gone. The surface doesn't tear itself down here; the host's
  // callback decides what follows.
  const bool alive = needsConfirmQuit();
  const nuvix_runtime_config_s* rt = services_.runtime;
  if (rt == nullptr || rt->close_surface_cb == nullptr) {
    kWindowLog.info("runtime embedder does not support closing a surface");
    return;
  }
  rt->close_surface_cb(userdata_, alive);
}

Result<void, Error> Surface::updateConfig(const config::Config& given, nuvix_config_t handle) {
  std::optional<config::Config> rebuilt;
  // Three outcomes: an error is logged and the given configuration is used as it is, an empty
  // result means the given one already fits, and a value is a rebuilt configuration that this call
  // owns.
  if (auto changed = config::changeConditionalState(given, conditional_); !changed) {
    kLog.warn("failed to apply conditional state to config err={}", changed.error());
  } else if (changed->has_value()) {
    rebuilt = std::move(**changed);
  }
  // Frees the rebuilt configuration on every way out, the early error returns included. It is
  // declared after rebuilt, so it runs while that object still exists.
  struct Release {
    std::optional<config::Config>& c;
    ~Release() {
      if (c) c->deinit();
    }
  } release{rebuilt};
  const config::Config& config = rebuilt ? *rebuilt : given;

  config_ = DerivedConfig::init(config);
  // If the new configuration turns hiding off while the pointer is hidden, it is shown at once.
  if (!config_.mouse_hide_while_typing && mouse_hidden_) {
    mouse_hidden_ = false;
    performAction(HostAction::mouseVisibility(HostAction::MouseVisibility::visible));
  }
  // The pending sequence and the active key tables point into the bindings just replaced.
  if (sequence_set_ != nullptr) endKeySequence(SequenceEnd::drop, SequenceStorage::free);
  (void)deactivateAllKeyTables();

  // Starts from the current size, and only the points are replaced, unless the user has changed
  // the size by hand. The clamp turns 0.5 into 1 and 300 into 255.
  font::RequestedSize next = font_size_;
  if (font_size_adjusted_) {
    kLog.info("font size manually adjusted, preserving previous size on config reload");
  } else {
    next.points = std::clamp(config_.font_size, 1.0f, 255.0f);
  }
  if (auto r = setFontSize(next); !r) return r;

  if (renderer_thread_) {
    // Waits for room in the mailbox as long as it takes instead of giving up, so a full queue
    // can't lose the new configuration.
    renderer_thread_->mailbox().push(
        renderer::Message::changeConfig(renderer::ThreadConfig::init(config),
                                        renderer::DerivedConfig::init(config)),
        datastruct::Timeout::forever());
    wakeRenderer();
  }
  if (io_) {
    auto io_config = termio::newDerivedConfig(alloc_, termio::DerivedConfig::fromConfig(config));
    if (!io_config) return Err(Error::OutOfMemory);
    // The I/O thread owns the record from here and frees it once adopted.
    io_->mailbox().send(termio::Message::changeConfig(&alloc_, *io_config), nullptr);
    io_->mailbox().notify();
  }
  if (config_.title)
    performAction(HostAction::withText(HostAction::Tag::set_title, *config_.title));
  // The host gets back the handle it passed in, even when a rebuilt configuration was the one
  // applied.
  performAction(HostAction::configChange(handle));
  return ok();
}

void Surface::queueWrite(std::span<const uint8_t> bytes) {
  // Input for a read-only surface, an empty span and a surface without I/O are dropped silently;
  // callers get no sign of it.
  if (readonly_ || bytes.empty() || !io_) return;
  auto message = termio::Message::writeReq(&alloc_, bytes);
  if (!message) {
    kLog.err("error queueing write err={}", message.error());
    return;
  }
  queueIo(*message);
}

// Remote output, applied by the I/O side's live stream under the renderer-state lock.
void Surface::writePtyOutput(std::span<const uint8_t> bytes) {
  if (!io_) return;
  // Every path after this line must reach endFeed, which is why flush errors are logged below
  // rather than returned early.
  host_wakeup_.beginFeed();
  io_->writePtyOutput(bytes);
  // The feed's replies leave together.
  Result<bool, terminal::Terminal::Error> flushed = false;
  {
    std::lock_guard lock(renderer_state_lock_);
    flushed = io_->handler().flushReplies();
    // Cleared under the same lock as the flush, and also when the flush failed.
    io_->handler().replies_queued = false;
  }
  if (!flushed) kLog.err("error queueing replies err={}", flushed.error());
  // One notify serves the whole feed, and only when the flush reported true. It comes after the
  // lock is released.
  if (flushed && *flushed) io_->mailbox().notify();
  host_wakeup_.endFeed();
}

Result<void, Error> Surface::drainIoMessages() {
  using In = terminal::handlers::SurfaceMessage::Tag;
  using Out = Message::Tag;
  // Checked again on each pass, because handling a message may retire the surface; what remains
  // then stays in the queue. An error from handleMessage also stops the loop with later messages
  // still waiting.
  while (!retired_) {
    std::optional<terminal::handlers::SurfaceMessage> m = io_messages_.pop();
    if (!m) break;
    Message out;
    switch (m->tag) {
      case In::ring_bell:
        out = Message::of(Out::ring_bell);
        break;
      case In::report_title:
        out = Message::of(Out::report_title);
        break;
      case In::set_mouse_shape:
        out = Message::withValue(Out::set_mouse_shape, static_cast<uint32_t>(m->shape));
        break;
      case In::color_scheme_report:
        out = Message::withFlag(Out::color_scheme_report, m->flag);
        break;
      case In::start_command:
        out = Message::of(Out::start_command);
        break;
      case In::stop_command:
        // The flag tells a missing exit code from a real 0: none gives (0, false), success gives
        // (0, true).
        out = Message::stopCommand(m->exit_code.value_or(0), m->exit_code.has_value());
        break;
      case In::selection_scroll_tick:
        out = Message::withFlag(Out::selection_scroll_tick, m->flag);
        break;
      case In::password_input:
        out = Message::withFlag(Out::password_input, m->flag);
        break;
      case In::set_title:
        out = Message::setTitle(m->textView());
        break;
      case In::clipboard_read:
        out = Message::withValue(Out::clipboard_read, static_cast<uint32_t>(m->clipboard));
        break;
      case In::clipboard_write:
        // The bytes move into the surface message, which frees them once handled.
        out = Message::withValue(Out::clipboard_write, static_cast<uint32_t>(m->clipboard));
        out.data = m->data;
        break;
      case In::pwd_change:
        out = Message::of(Out::pwd_change);
        out.data = m->data;
        break;
      case In::desktop_notification:
        out = Message::desktopNotification(m->notification_title.data(), m->textView());
        break;
      case In::progress_report:
        out = Message::withValue(Out::progress_report, static_cast<uint32_t>(m->progress.state));
        // As with the exit code, the flag separates "no percentage" from a progress of 0; both put
        // 0 in the byte.
        out.flag = m->progress.progress.has_value();
        out.byte = m->progress.progress.value_or(0);
        break;
      case In::color_change:
        // The cast holds only while both kind enumerations number their members alike.
        out = Message::colorChange(static_cast<Message::ColorKind>(m->color_target.kind),
                                   m->color_target.value, m->color.r, m->color.g, m->color.b);
        break;
    }
    if (auto r = handleMessage(out); !r) return r;
  }
  return ok();
}

}  // namespace nuvix::surface
