#include "termio/termio.h"

#include <charconv>

#include "os/log.h"

namespace nuvix::termio {

namespace {
constexpr log::Scoped kLog{"io_exec"};
constexpr uint64_t kBlinkResetIntervalNs = 500'000'000;

terminal::handlers::LiveHandler::Defaults handlerDefaults(const DerivedConfig& c) {
  return {c.enquiry_response, c.cursor_style,       c.cursor_blink,     c.osc_color_report_format,
          c.clipboard_write,  NUVIX_TERMIO_VERSION, c.tmux_control_mode};
}

// Appends decimal numbers and text to a fixed buffer; `ok` turns false once it is full.
struct Writer {
  std::span<char> out;
  size_t len = 0;
  bool ok = true;

  Writer& text(std::string_view s) {
    if (s.size() > out.size() - len) {
      ok = false;
    } else {
      std::copy(s.begin(), s.end(), out.begin() + static_cast<ptrdiff_t>(len));
      len += s.size();
    }
    return *this;
  }
  Writer& number(uint64_t v) {
    char digits[20];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    return text({digits, static_cast<size_t>(r.ptr - digits)});
  }
};
}  // namespace

Termio::Termio(Options options, Wakeup& io_wakeup)
    : options_(std::move(options)),
      mailbox_(queue_, io_wakeup),
      backend_(options_.pty_input),
      stream_(terminal::handlers::LiveHandler(options_.renderer_state.terminal, this),
              options_.alloc) {
  handler().applyDefaults(handlerDefaults(options_.config));
}

Termio::~Termio() {
  while (auto m = queue_.pop())
    m->deinit();
}

void Termio::setConfigLocked(const DerivedConfig& config) {
  options_.config = config;
  handler().applyDefaults(handlerDefaults(options_.config));
}

void Termio::requestResize(const renderer::Size& size) {
  {
    std::lock_guard lock(requested_lock_);
    requested_size_ = size;
    host_requests_sizes_.store(true, std::memory_order_relaxed);
    size_requested_.store(true, std::memory_order_release);
  }
  mailbox_.send(Message::resize(size), nullptr);
  mailbox_.notify();
}

bool Termio::resizeLocked(const renderer::Size& size, std::span<char> report,
                          std::optional<size_t>& report_len) {
  const renderer::GridSize grid = size.grid();
  setSizeLocked(size);
  terminal::Terminal& t = *options_.renderer_state.terminal;
  if (auto r = t.resize(grid.columns, grid.rows); !r) {
    kLog.warn("error during resize err={}", r.error());
    return false;
  }
  t.setPixelSize(static_cast<uint32_t>(grid.columns) * size.cell_width,
                 static_cast<uint32_t>(grid.rows) * size.cell_height);
  // The resized screen shows at once.
  (void)t.setMode(terminal::ansi::Mode::synchronized_output, false);
  if (t.modes().get(terminal::ansi::Mode::in_band_size_reports))
    report_len = formatSizeReportLocked(SizeReportStyle::in_band, report);
  return true;
}

void Termio::applyRequestedResize(ReportRoute route, const renderer::Size* fallback) {
  // Nothing to apply (a feed's common case, and the timer's once a feed applied the size):
  // no lock is taken, so a thread with nothing to do never waits behind one that does.
  if (!size_requested_.load(std::memory_order_acquire) &&
      (fallback == nullptr || host_requests_sizes_.load(std::memory_order_relaxed)))
    return;
  // One size at a time, from taking it to telling the renderer: a feeding thread and the
  // I/O thread applying at once would otherwise let the older size land last.
  std::lock_guard applying(apply_lock_);
  std::optional<renderer::Size> size;
  {
    std::lock_guard lock(requested_lock_);
    size = std::exchange(requested_size_, std::nullopt);
    size_requested_.store(false, std::memory_order_relaxed);
    if (!size && !host_requests_sizes_.load(std::memory_order_relaxed) && fallback != nullptr)
      size = *fallback;
  }
  if (!size) return;
  char report[1024];
  std::optional<size_t> report_len;
  {
    std::lock_guard lock(*options_.renderer_state.mutex);
    if (!resizeLocked(*size, report, report_len)) return;
    if (report_len && route == ReportRoute::mailbox) {
      // Ahead of the replies of the bytes that follow.
      if (!reply({reinterpret_cast<const uint8_t*>(report), *report_len}))
        kLog.warn("error during resize err={}", terminal::Terminal::Error::OutOfMemory);
      report_len.reset();
      mailbox_.notify();
    }
  }
  // The report leaves after the lock is released.
  if (report_len) {
    if (auto r =
            backend_.queueWrite({reinterpret_cast<const uint8_t*>(report), *report_len}, false);
        !r) {
      kLog.warn("error during resize err={}", r.error());
      return;
    }
  }
  const RendererLink& renderer = options_.renderer;
  if (renderer.mailbox != nullptr)
    (void)renderer.mailbox->push(renderer::Message::resize(*size), datastruct::Timeout::forever());
  if (renderer.wakeup != nullptr) (void)renderer.wakeup->notify();
}

void Termio::writePtyOutput(std::span<const uint8_t> bytes) {
  // The bytes written after a size change land in the new grid.
  applyRequestedResize(ReportRoute::mailbox);
  std::lock_guard lock(*options_.renderer_state.mutex);
  // A blink reset is a message the renderer must drain; the bytes alone need only a
  // render, which may be on its way already.
  const bool blink_reset = resetCursorBlink();
  if (Wakeup* wakeup = options_.renderer.wakeup; wakeup != nullptr)
    (void)(blink_reset ? wakeup->notify() : wakeup->notifyChange());

  if (recorder_ == nullptr) [[likely]] {
    if (auto r = stream_.nextSlice(bytes); !r) {
      kLog.err("error processing terminal data: {}", r.error());
    }
  } else {
    recordAndFeed(bytes);
  }
  if (std::exchange(handler().replies_queued, false)) mailbox_.notify();
}

// The recorder sees each action before the terminal applies it (with the cursor of
// that moment), so the two streams take the bytes in turns.
void Termio::recordAndFeed(std::span<const uint8_t> bytes) {
  std::optional<terminal::Terminal::Error> first;
  for (const uint8_t byte : bytes) {
    recorder_->recordOutputByte(byte);
    if (auto r = stream_.nextSlice(std::span<const uint8_t>(&byte, 1)); !r && !first)
      first = r.error();
  }
  if (first) kLog.err("error processing terminal data: {}", *first);
}

void Termio::runUnlocked(void (*work)(void*), void* context) {
  options_.renderer_state.mutex->unlock();
  work(context);
  options_.renderer_state.mutex->lock();
}

bool Termio::resetCursorBlink() {
  auto now = options_.clock->now();
  if (!now) {
    kLog.warn("failed to get current time err={}", now.error());
    return false;
  }
  if (last_blink_reset_ && elapsedNs(*last_blink_reset_, *now) <= kBlinkResetIntervalNs)
    return false;
  last_blink_reset_ = *now;
  // A full renderer mailbox loses the request; the renderer is woken for the bytes anyway.
  if (options_.renderer.mailbox == nullptr) return false;
  return options_.renderer.mailbox->push(renderer::Message::resetCursorBlink(),
                                         datastruct::Timeout::instant()) != 0;
}

terminal::handlers::LiveHandler::Res Termio::reply(std::span<const uint8_t> bytes) {
  auto m = Message::writeReq(&options_.alloc, bytes);
  if (!m) return Err(terminal::Terminal::Error::OutOfMemory);
  mailbox_.send(*m, options_.renderer_state.mutex);
  return ok();
}

terminal::handlers::LiveHandler::Res Termio::replyStatic(std::span<const uint8_t> bytes) {
  mailbox_.send(Message::writeStable(bytes), options_.renderer_state.mutex);
  return ok();
}

void Termio::request(const terminal::handlers::IoRequest& r) {
  using Tag = terminal::handlers::IoRequest::Tag;
  Message m;
  switch (r.tag) {
    case Tag::size_report:
      m = Message::sizeReport(r.style);
      break;
    case Tag::start_synchronized_output:
      m = Message::startSynchronizedOutput();
      break;
    case Tag::linefeed_mode:
      m = Message::linefeedMode(r.flag);
      break;
    case Tag::focused:
      m = Message::focused(r.flag);
      break;
  }
  mailbox_.send(m, options_.renderer_state.mutex);
}

namespace {

// Folds a bell or a title into one the host has not handled yet, where the host's
// outcome is the same: a bell while one is pending would fall within the bell's rate
// limit when both are handled in one tick, and a pending title is replaced by a newer
// one (not across a title report, which must see the title as it was). A flood of either
// therefore never fills the queue, and never holds the feed waiting for the host.
bool mergeIntoQueued(datastruct::BlockingQueue<SurfaceMessage, 64>& queue,
                     const SurfaceMessage& message) {
  using Tag = SurfaceMessage::Tag;
  using Visit = datastruct::BlockingQueue<SurfaceMessage, 64>::Visit;
  switch (message.tag) {
    case Tag::ring_bell:
      return queue.mergeNewest([](const SurfaceMessage& queued) {
        return queued.tag == Tag::ring_bell ? Visit::merged : Visit::next;
      });
    case Tag::set_title:
      return queue.mergeNewest([&](SurfaceMessage& queued) {
        if (queued.tag == Tag::report_title) return Visit::stop;
        if (queued.tag != Tag::set_title) return Visit::next;
        queued.text = message.text;
        return Visit::merged;
      });
    default:
      return false;
  }
}

}  // namespace

void Termio::postSurface(const SurfaceMessage& message, bool lock_held) {
  const SurfaceMailbox& s = options_.surface;
  if (s.queue == nullptr) {
    // No surface to tell: the message's copy is freed here instead.
    SurfaceMessage dropped = message;
    dropped.data.deinit();
    return;
  }
  // Merged: the host was woken for the message it merged into.
  if (mergeIntoQueued(*s.queue, message)) return;
  if (s.push(message, datastruct::Timeout::instant())) return;
  if (!lock_held) {
    (void)s.push(message, datastruct::Timeout::forever());
    return;
  }
  options_.renderer_state.mutex->unlock();
  (void)s.push(message, datastruct::Timeout::forever());
  options_.renderer_state.mutex->lock();
}

void Termio::fullResetDone() {
  terminal::Terminal& t = *options_.renderer_state.terminal;
  for (auto key : {terminal::ScreenSet::Key::primary, terminal::ScreenSet::Key::alternate}) {
    if (!t.screens().has(key)) continue;
    terminal::Screen& screen = *t.screens().get(key);
    if (auto r = screen.kitty_images.setLimit(screen.pages(), options_.config.image_storage_limit);
        !r)
      kLog.warn("error applying the image storage limit after a reset err={}", r.error());
  }
}

void Termio::surfaceGrid(uint16_t& cols, uint16_t& rows) const {
  const renderer::GridSize g = options_.size.grid();
  cols = g.columns;
  rows = g.rows;
}

std::optional<size_t> formatSizeReport(SizeReportStyle style, const renderer::Size& size,
                                       std::span<char> out) {
  const renderer::GridSize g = size.grid();
  const uint64_t rows = g.rows;
  const uint64_t cols = g.columns;
  Writer w{out};
  switch (style) {
    case SizeReportStyle::in_band:
      w.text("\x1b[48;").number(rows).text(";").number(cols).text(";");
      w.number(rows * size.cell_height).text(";").number(cols * size.cell_width).text("t");
      break;
    case SizeReportStyle::text_area_pixels:
      w.text("\x1b[4;").number(rows * size.cell_height).text(";");
      w.number(cols * size.cell_width).text("t");
      break;
    case SizeReportStyle::cell_pixels:
      w.text("\x1b[6;").number(size.cell_height).text(";").number(size.cell_width).text("t");
      break;
    case SizeReportStyle::text_area_cells:
      w.text("\x1b[8;").number(rows).text(";").number(cols).text("t");
      break;
  }
  if (!w.ok) return std::nullopt;
  return w.len;
}

}  // namespace nuvix::termio
