// The screen set, modes with their effects, the alternate screen and full reset.
#include <new>

#include "os/log.h"
#include "terminal/terminal.h"

namespace nuvix::terminal {

namespace {
constexpr log::Scoped kLog{"terminal"};
}  // namespace

// ---- screen set ----

void ScreenSet::put(Key key, Screen* screen) {
  slots_[static_cast<uint8_t>(key)] = screen;
}

void ScreenSet::activate(Key key) {
  active_key_ = key;
  active_ = get(key);
}

// The destructor is called by hand because switchScreen() builds the screen with placement new in
// allocator memory, so the free repeats that size and alignment. Removing the active screen nulls
// `active_` but leaves `active_key_` as it was; activate() must follow before the active screen is
// used again.
void ScreenSet::remove(Allocator alloc, Key key) {
  Screen* s = get(key);
  if (s == nullptr) return;
  s->~Screen();
  alloc.free(s, sizeof(Screen), alignof(Screen));
  slots_[static_cast<uint8_t>(key)] = nullptr;
  if (active_ == s) active_ = nullptr;
}

void ScreenSet::deinit(Allocator alloc) {
  remove(alloc, Key::alternate);
  remove(alloc, Key::primary);
  active_ = nullptr;
  active_key_ = Key::primary;
}

// ---- modes ----

Result<void, Terminal::Error> Terminal::setMode(ansi::Mode mode, bool enabled) {
  using ansi::Mode;
  // Stored before the effect runs, because an effect may correct it: deccolm() puts column_132
  // back to false when enable_mode_3 is off. An effect that fails leaves the new value in place.
  modes_.set(mode, enabled);
  switch (mode) {
    case Mode::column_132:
      return deccolm(enabled);
    case Mode::reverse_colors:
      flags_.set(Flags::kDirtyReverseColors, true);
      return ok();
    case Mode::origin:
      // Home: the top-left of the margins when origin mode is now on, else (0, 0).
      setCursorPos(1, 1);
      return ok();
    case Mode::mouse_event_x10:
    case Mode::mouse_event_normal:
    case Mode::mouse_event_button:
    case Mode::mouse_event_any:
    case Mode::mouse_format_utf8:
    case Mode::mouse_format_sgr:
    case Mode::mouse_format_urxvt:
    case Mode::mouse_format_sgr_pixels:
      setMouseModeFlags(mode, enabled);
      return ok();
    case Mode::alt_screen_legacy:
      return switchScreenMode(AltScreenMode::legacy, enabled);
    case Mode::alt_screen:
      return switchScreenMode(AltScreenMode::alt_screen, enabled);
    case Mode::alt_screen_save_cursor_clear_enter:
      return switchScreenMode(AltScreenMode::save_cursor_clear, enabled);
    case Mode::enable_left_and_right_margin:
      // Turning the mode off widens the region to full width, at 80 columns left 0 and right 79;
      // turning it on leaves the margins alone.
      if (!enabled) {
        scrolling_region_.left = 0;
        scrolling_region_.right = static_cast<uint16_t>(cols_ - 1);
      }
      return ok();
    case Mode::save_cursor:
      if (enabled) {
        saveCursor();
        return ok();
      }
      return restoreCursor();
    default:
      return ok();
  }
}

// Success carries the screen that was left, or null when `key` was already active, which tells the
// caller there is no cursor to copy. The steps that can fail come before activate(), so an error
// leaves the same screen showing.
Result<Screen*, Terminal::Error> Terminal::switchScreen(ScreenSet::Key key) {
  if (key == screens_.activeKey()) return static_cast<Screen*>(nullptr);
  if (key == ScreenSet::Key::primary) {
    // A resize made while the alternate screen was shown may still be waiting; it has to be
    // applied before the primary is shown.
    if (auto r = screens_.get(key)->applyDeferredResize(); !r) return Err(r.error());
  }
  Screen& from = *screens_.active();
  from.endHyperlink();

  if (!screens_.has(key)) {
    // Only the alternate screen is ever missing: it has no scrollback.
    void* mem = alloc_.alloc(sizeof(Screen), alignof(Screen));
    if (mem == nullptr) return Err(Error::OutOfMemory);
    auto* created = new (mem) Screen();
    Screen::Options so;
    so.cols = cols_;
    so.rows = rows_;
    so.max_scrollback = 0;
    so.image_storage_limit = primaryScreen().kitty_images.total_limit;
    if (auto r = created->init(alloc_, so); !r) {
      // The slot is filled only after init succeeds, so a failed screen is torn down here and the
      // next switch tries again.
      created->~Screen();
      alloc_.free(mem, sizeof(Screen), alignof(Screen));
      return Err(r.error());
    }
    screens_.put(key, created);
  }

  Screen& to = *screens_.get(key);
  to.setCharset(from.charset());
  to.clearSelection();
  to.kitty_images.dirty = true;
  flags_.set(Flags::kDirtyClear, true);
  screens_.activate(key);
  return &from;
}

Result<void, Terminal::Error> Terminal::switchScreenMode(AltScreenMode mode, bool enabled) {
  if (mode == AltScreenMode::save_cursor_clear && enabled) saveCursor();
  // eraseDisplay() works on the active screen, so the alternate has to be cleared before the
  // switch away from it.
  if (mode == AltScreenMode::alt_screen && !enabled && isAlternateActive())
    eraseDisplay(ansi::EraseDisplayMode::complete, false);

  auto switched = switchScreen(enabled ? ScreenSet::Key::alternate : ScreenSet::Key::primary);
  if (!switched) return Err(switched.error());

  if (mode == AltScreenMode::save_cursor_clear) {
    if (!enabled) {
      // The switch has already happened, so a failed restore is logged and the call still reports
      // success.
      if (auto r = restoreCursor(); !r)
        kLog.warn("restore cursor on switch screen failed to={} err={}", screens_.activeKey(),
                  r.error());
      return ok();
    }
    eraseDisplay(ansi::EraseDisplayMode::complete, false);
  }

  if (*switched != nullptr) copyCursor(**switched, *screens_.active());
  return ok();
}

// The new screen's cursor takes the position and attributes of the one left, without
// its hyperlink; on failure the new screen keeps its own cursor.
void Terminal::copyCursor(Screen& from, Screen& to) {
  to.endHyperlink();
  const page::Style kept = to.cursor().style;
  // The style goes first because it is the one step here whose failure is reported; nothing else
  // has been copied by then.
  if (auto r = to.cursorSetStyle(from.cursor().style); !r) {
    kLog.warn("cursor copy failed entering alt screen err={}", r.error());
    restoreCursorStyle(kept);  // `to` is the active screen by now
    return;
  }
  to.cursorSetShape(from.cursor().shape);
  to.cursorSetPendingWrap(from.cursor().pending_wrap);
  to.cursorSetProtected(from.cursor().protected_);
  to.cursorAbsolute(from.cursor().x, from.cursor().y);
}

Screen& Terminal::primaryScreen() {
  Screen& primary = *screens_.get(ScreenSet::Key::primary);
  // On failure the primary is returned all the same, so its size may differ from the terminal's.
  if (auto r = primary.applyDeferredResize(); !r)
    kLog.err("failed to resize the primary screen to the terminal's size err={}", r.error());
  return primary;
}

void Terminal::fullReset() {
  (void)primaryScreen();  // it is shown again, at the terminal's size
  // Removing the alternate while it is shown leaves no active screen until activate() picks the
  // primary, so nothing may use the active screen in between.
  screens_.remove(alloc_, ScreenSet::Key::alternate);
  screens_.activate(ScreenSet::Key::primary);
  screens_.active()->clearSelection();
  screens_.active()->reset();

  modes_.reset();
  // Focus is the host's to report, not the program's to reset.
  const bool focused = flags_.get(Flags::kFocused);
  flags_ = Flags();
  flags_.set(Flags::kFocused, focused);
  flags_.set(Flags::kDirtyClear, true);
  tabstops_.reset(kTabInterval);
  previous_char_.reset();
  pwd_.len = 0;
  status_display_ = ansi::StatusDisplay::main;
  scrolling_region_ = {0, static_cast<uint16_t>(rows_ - 1), 0, static_cast<uint16_t>(cols_ - 1)};
}

}  // namespace nuvix::terminal
