// The binding actions a surface performs: bytes for the remote side, the terminal's
// screen and viewport, clipboard transfers, font size, search, key tables and the
// requests it passes to the host (surface_actions_host.cpp).
//
// Every action answers whether it was performed. "Not performed" is a real answer, not an
// error: a performable binding then lets its key through to the terminal.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/values.h"
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Dispatches one binding action and reports its outcome as true, false or an Error.
// performBindingAction first splits off the app-scoped actions; performSurfaceAction then runs the
// short cases itself, passes families of tags to the helpers below, and leaves the remaining tags
// to performHostAction. Terminal contents, modes, selection and pages are read and changed under
// renderer_state_lock_, while work for the I/O thread goes out as messages through queueIo. Code
// that scrolls the pages or changes the selection here also has to wake the renderer.
constexpr log::Scoped kLog{"surface"};

using Action = input::Binding::Action;
using Tag = Action::Tag;

// The locations of the screen files, in the order the screen-file code numbers them.
namespace screen_file {
constexpr uint8_t screen = 0;
constexpr uint8_t history = 1;
constexpr uint8_t selection = 2;
}  // namespace screen_file

// The limit includes the prefix, so a csi binding can carry 126 bytes and an esc binding 127.
constexpr size_t kEscapeBufferSize = 128;

// This is only a view of the same bytes, so the string's storage must live until the bytes have
// been used or copied.
std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A parameter that is not a number counts as none.
float finiteOr0(float v) {
  // A NaN would pass through std::clamp unchanged, because its comparisons are all false, and
  // would then reach the font size or the cast of a scroll distance. Infinity also becomes 0, so
  // increasing the font by infinity leaves it as it is.
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

Result<bool, Error> Surface::performBindingAction(const Action& action) {
  // Constructed before the dispatch so that it outlives the locks taken inside the action. The
  // copy cases set the clipboard while holding renderer_state_lock_, and the host must not be
  // called until that lock is released.
  ClipboardDeferral deferral(*this);
  const Action::Scoped scoped = Action::scoped(action.tag);
  if (scoped.scope == Action::Scope::app) return performAppScopedAction(action, scoped.index);
  return performSurfaceAction(action);
}

// The default case hands the host only the index, without the action's parameters or this surface,
// and counts as performed. A new window is given the surface it comes from, and undo and redo
// answer with the host's own result.
Result<bool, Error> Surface::performAppScopedAction(const Action& action, uint8_t scoped_index) {
  switch (action.tag) {
    case Tag::new_window:
      services_.host->newWindow(this);
      return true;
    case Tag::undo:
      return performAction(HostAction::of(HostAction::Tag::undo));
    case Tag::redo:
      return performAction(HostAction::of(HostAction::Tag::redo));
    default:
      services_.host->performAppAction(scoped_index);
      return true;
  }
}

Result<bool, Error> Surface::performSurfaceAction(const Action& action) {
  switch (action.tag) {
    case Tag::csi:
    case Tag::esc:
    case Tag::text:
    case Tag::cursor_key:
      return performWriteAction(action);
    case Tag::reset: {
      std::lock_guard lock(renderer_state_lock_);
      terminal_.fullReset();
      return true;
    }
    case Tag::copy_to_clipboard:
    case Tag::paste_from_clipboard:
    case Tag::paste_from_selection:
    case Tag::copy_url_to_clipboard:
    case Tag::copy_title_to_clipboard:
      return performClipboardAction(action);
    case Tag::increase_font_size:
    case Tag::decrease_font_size:
    case Tag::reset_font_size:
    case Tag::set_font_size:
      return performFontSizeAction(action);
    case Tag::search:
      return search(action.str);
    case Tag::navigate_search:
      // The choice field is a bare number whose meaning depends on the tag, so each cast to an
      // enum is valid only under its own case label.
      return navigateSearch(static_cast<Action::PreviousNext>(action.choice));
    case Tag::start_search:
      return performAction(HostAction::withText(HostAction::Tag::start_search, ""));
    case Tag::end_search: {
      // The answer is taken from endSearch, not from the host. The host is told even when no
      // search was active, but the action then counts as not performed and a performable key goes
      // on to the terminal.
      const bool active = endSearch();
      performAction(HostAction::of(HostAction::Tag::end_search));
      return active;
    }
    case Tag::clear_screen: {
      {
        // On the alternate screen the action is refused, so a performable key reaches the program
        // running there. The inner block releases the lock before the message is queued.
        std::lock_guard lock(renderer_state_lock_);
        if (terminal_.screens().activeKey() == terminal::ScreenSet::Key::alternate) return false;
      }
      queueIo(termio::Message::clearScreen(true));
      return true;
    }
    case Tag::select_all: {
      std::lock_guard lock(renderer_state_lock_);
      // With nothing to select, the selection stays as it is and the action still counts as
      // performed, so the key is consumed.
      if (std::optional<terminal::page::Selection> sel = terminal_.screen().selectAll()) {
        if (auto r = setSelection(*sel); !r) return Err(r.error());
        wakeRenderer();
      }
      return true;
    }
    case Tag::scroll_to_top:
    case Tag::scroll_to_bottom:
    case Tag::scroll_to_selection:
    case Tag::scroll_to_row:
    case Tag::scroll_page_up:
    case Tag::scroll_page_down:
    case Tag::scroll_page_fractional:
    case Tag::scroll_page_lines:
    case Tag::jump_to_prompt:
      return performScrollAction(action);
    case Tag::adjust_selection:
      return adjustSelection(static_cast<terminal::page::Selection::Adjustment>(action.choice));
    case Tag::write_scrollback_file:
    case Tag::write_screen_file:
    case Tag::write_selection_file: {
      const uint8_t location = action.tag == Tag::write_scrollback_file ? screen_file::history
                               : action.tag == Tag::write_screen_file   ? screen_file::screen
                                                                        : screen_file::selection;
      // Two parameters travel in the action: choice says what to do with the file and choice2
      // gives its format.
      if (auto r = writeScreenFile(location, static_cast<Action::WriteScreenAction>(action.choice),
                                   static_cast<Action::WriteScreenFormat>(action.choice2));
          !r)
        return Err(r.error());
      return true;
    }
    case Tag::toggle_readonly:
      // Flipped before the host is told, so the host receives the new state. Its answer is ignored
      // because the change has already taken effect here.
      readonly_ = !readonly_;
      performAction(HostAction::withValue(HostAction::Tag::readonly, readonly_ ? 1 : 0));
      return true;
    case Tag::close_surface:
      close();
      return true;
    case Tag::toggle_mouse_reporting:
      // The next configuration change derives it afresh.
      config_.mouse_reporting = !config_.mouse_reporting;
      return true;
    case Tag::activate_key_table:
    case Tag::activate_key_table_once:
    case Tag::deactivate_key_table:
    case Tag::deactivate_all_key_tables:
      return performKeyTableAction(action);
    case Tag::crash:
      // The main thread aborts on the spot, while the I/O and render crashes are sent as messages
      // so that they happen on those threads. A choice outside the enum falls out of the switch
      // and is answered with true.
      switch (static_cast<Action::CrashThread>(action.choice)) {
        case Action::CrashThread::main:
          kLog.err("crash binding action, crashing intentionally");
          std::abort();
        case Action::CrashThread::io:
          queueIo(termio::Message::crash());
          return true;
        case Action::CrashThread::render: {
          renderer::Message crash;
          crash.tag = renderer::Message::Tag::crash;
          pushRenderer(crash, true);
          wakeRenderer();
          return true;
        }
      }
      return true;
    default:
      // Tags that performHostAction doesn't know either come back as false, so an unhandled tag
      // ends as not performed.
      return performHostAction(action);
  }
}

// ---- bytes for the remote side ----

Result<void, Error> Surface::writeFromAction(std::span<const uint8_t> bytes) {
  // Empty output neither queues a message nor moves the viewport.
  if (bytes.empty()) return ok();
  auto message = termio::Message::writeReq(&alloc_, bytes);
  if (!message) return Err(Error::OutOfMemory);
  // Queued before the lock below is taken, so renderer_state_lock_ is not held during queueIo. The
  // scroll that follows does need the lock.
  queueIo(*message);
  std::lock_guard lock(renderer_state_lock_);
  scrollToBottomLocked();
  return ok();
}

Result<bool, Error> Surface::performWriteAction(const Action& action) {
  switch (action.tag) {
    case Tag::csi:
    case Tag::esc: {
      const std::string_view prefix = action.tag == Tag::csi ? "\x1b[" : "\x1b";
      // Checked before anything is copied, since the two memcpy calls below rely on it to stay
      // within buf. For csi with the text "A" the result is the three bytes 1b 5b 41.
      if (prefix.size() + action.str.size() > kEscapeBufferSize) return Err(Error::NoSpaceLeft);
      char buf[kEscapeBufferSize];
      std::memcpy(buf, prefix.data(), prefix.size());
      std::memcpy(buf + prefix.size(), action.str.data(), action.str.size());
      if (auto r = writeFromAction(bytesOf({buf, prefix.size() + action.str.size()})); !r)
        return Err(r.error());
      return true;
    }
    case Tag::text: {
      // The decoder is given as much room as the undecoded text has bytes, without the extra one.
      // The buffer must live until writeFromAction has copied the decoded text into its message.
      std::unique_ptr<char[]> buf(new (std::nothrow) char[action.str.size() + 1]);
      if (!buf) return Err(Error::OutOfMemory);
      auto decoded = config::parseString({buf.get(), action.str.size()}, action.str);
      if (!decoded) {
        // Nothing is written, and the action says so: it did not apply.
        kLog.warn("error parsing text binding text={} err={}", log::Escaped{action.str},
                  decoded.error());
        return false;
      }
      if (auto r = writeFromAction(bytesOf(*decoded)); !r) return Err(r.error());
      return true;
    }
    case Tag::cursor_key: {
      bool application = false;
      {
        // The viewport returns to the bottom and the cursor key mode is read under one lock, which
        // is released before the bytes are queued.
        std::lock_guard lock(renderer_state_lock_);
        scrollToBottomLocked();
        application = terminal_.modes().get(terminal::ansi::Mode::cursor_keys);
      }
      // The strings belong to the binding (or to the caller of the C entry point), which
      // may be gone before the I/O thread writes them: the bytes are copied, inline for
      // every cursor sequence.
      const std::string_view bytes = application ? action.str2 : action.str;
      // A missing sequence for the current mode still counts as performed, because the viewport
      // has already been moved.
      if (bytes.empty()) return true;
      auto message = termio::Message::writeReq(&alloc_, bytesOf(bytes));
      if (!message) return Err(Error::OutOfMemory);
      queueIo(*message);
      return true;
    }
    default:
      return false;
  }
}

// ---- clipboard ----

Result<bool, Error> Surface::performClipboardAction(const Action& action) {
  switch (action.tag) {
    case Tag::copy_to_clipboard: {
      std::lock_guard lock(renderer_state_lock_);
      // sel refers to the selection inside the screen, so the lock is held for the whole copy, and
      // sel must not be used after setSelection below. Without a selection the answer is false,
      // which lets a performable copy key such as ctrl+c reach the program.
      const std::optional<terminal::page::Selection>& sel = terminal_.screen().selection();
      if (!sel) return false;
      static constexpr uint8_t kStandard[] = {NUVIX_CLIPBOARD_STANDARD};
      if (auto r = copySelectionToClipboards(*sel, kStandard,
                                             static_cast<Action::CopyFormat>(action.choice));
          !r)
        return Err(r.error());
      // The copy has succeeded by now, so a failure to clear the selection is only logged and
      // doesn't change the answer.
      if (config_.selection_clear_on_copy) {
        if (auto r = setSelection(std::nullopt); !r)
          kLog.warn("failed to clear selection after copy err={}", r.error());
        else
          wakeRenderer();
      }
      return true;
    }
    case Tag::paste_from_clipboard:
    case Tag::paste_from_selection: {
      const uint8_t clipboard = action.tag == Tag::paste_from_clipboard ? NUVIX_CLIPBOARD_STANDARD
                                                                        : NUVIX_CLIPBOARD_SELECTION;
      // True means the request was started, not that text was pasted: the host delivers the text
      // later through completeClipboardRequest. If the host has no read callback,
      // startClipboardRequest does nothing and the answer is still true.
      if (auto r = startClipboardRequest(NUVIX_CLIPBOARD_REQUEST_PASTE, clipboard); !r)
        return Err(r.error());
      return true;
    }
    case Tag::copy_url_to_clipboard:
      return copyUrlToClipboard();
    case Tag::copy_title_to_clipboard:
      if (title_.empty()) return false;
      // The last argument is the one OSC 52 writes set when consent is still needed; a copy made
      // by the user's own binding passes false.
      setClipboardText(NUVIX_CLIPBOARD_STANDARD, title_.c_str(), false);
      return true;
    default:
      return false;
  }
}

// The link under the pointer to the standard clipboard. The lock is held while the link
// is read; the host's clipboard call waits until the binding action has ended.
Result<bool, Error> Surface::copyUrlToClipboard() {
  if (!hovering_link_) return false;
  if (mouse_.x < 0 || mouse_.y < 0) return false;  // the pointer is outside
  std::lock_guard lock(renderer_state_lock_);
  auto link = linkAtPos(mouse_.x, mouse_.y);
  if (!link) return Err(link.error());
  if (!*link) return false;
  // Both branches must leave a zero-terminated string from malloc here, since it is released with
  // std::free at the end.
  char* text = nullptr;
  if ((*link)->kind == LinkAt::Kind::regex) {
    auto s = regexLinkSelectionString((*link)->selection, config_.clipboard_trim_trailing_spaces);
    if (!s) {
      kLog.err("error reading url string err={}", s.error());
      return false;
    }
    text = *s;
  } else {
    const std::optional<std::string_view> uri = osc8URI((*link)->selection.start());
    if (!uri) {
      kLog.warn("failed to get URI for OSC8 hyperlink");
      return false;
    }
    // The URI is a view without a promised terminator, and it is read from terminal memory under
    // the lock. The copy adds the terminator, so a URI of 20 bytes takes 21.
    text = static_cast<char*>(std::malloc(uri->size() + 1));
    if (text == nullptr) return Err(Error::OutOfMemory);
    std::memcpy(text, uri->data(), uri->size());
    text[uri->size()] = 0;
  }
  // The text is freed right after this call, while the host's clipboard call comes later, so
  // setClipboardText must not hold on to the pointer.
  setClipboardText(NUVIX_CLIPBOARD_STANDARD, text, false);
  std::free(text);
  return true;
}

// ---- font size ----

Result<bool, Error> Surface::performFontSizeAction(const Action& action) {
  const float current = font_size_.points;
  const float param = finiteOr0(action.f32);
  float points = current;
  bool adjusted = true;
  switch (action.tag) {
    case Tag::increase_font_size:
      // The step is clamped first, so a negative one can't shrink the font, and then the sum is
      // capped: 250 plus 10 gives 255. Decreasing mirrors this with a floor of 1, so 3 minus 5
      // gives 1.
      points = std::min(current + std::clamp(param, 0.0f, 255.0f), 255.0f);
      break;
    case Tag::decrease_font_size:
      points = std::max(current - std::clamp(param, 0.0f, 255.0f), 1.0f);
      break;
    case Tag::reset_font_size:
      points = config_.font_size;
      // A reset returns to the configured size, so the surface no longer counts as adjusted by
      // hand.
      adjusted = false;
      break;
    case Tag::set_font_size:
      points = std::clamp(param, 1.0f, 255.0f);
      break;
    default:
      return false;
  }
  // Starting from the current request keeps its other fields and replaces only the points. The
  // adjusted flag is written after setFontSize succeeds, so a failure leaves it unchanged.
  font::RequestedSize size = font_size_;
  size.points = points;
  if (auto r = setFontSize(size); !r) return Err(r.error());
  font_size_adjusted_ = adjusted;
  return true;
}

// ---- viewport ----

Result<bool, Error> Surface::performScrollAction(const Action& action) {
  using Scroll = terminal::Terminal::ScrollViewport;
  // Signed, so that paging up can negate it: a grid of 24 rows scrolls by -24.
  const int64_t rows = size_.grid().rows;
  switch (action.tag) {
    case Tag::scroll_to_top:
      queueIo(termio::Message::scrollViewport(Scroll::toTop()));
      return true;
    case Tag::scroll_to_bottom:
      queueIo(termio::Message::scrollViewport(Scroll::toBottom()));
      return true;
    case Tag::scroll_to_selection: {
      {
        // Unlike the scrolls sent to the I/O thread, this one and scroll_to_row move the page list
        // directly. They therefore hold the lock for the move and wake the renderer themselves
        // once it is released.
        std::lock_guard lock(renderer_state_lock_);
        terminal::Screen& screen = terminal_.screen();
        if (!screen.selection()) return false;
        const terminal::page::PageList::Pin top = screen.selection()->topLeft(screen.pages());
        screen.pages().scroll(terminal::page::PageList::Scroll::toPin(top));
      }
      wakeRenderer();
      return true;
    }
    case Tag::scroll_to_row: {
      {
        std::lock_guard lock(renderer_state_lock_);
        terminal_.screen().pages().scroll(terminal::page::PageList::Scroll::toRow(action.u64));
      }
      wakeRenderer();
      return true;
    }
    case Tag::scroll_page_up:
      queueIo(termio::Message::scrollViewport(Scroll::byDelta(-rows)));
      return true;
    case Tag::scroll_page_down:
      queueIo(termio::Message::scrollViewport(Scroll::byDelta(rows)));
      return true;
    case Tag::scroll_page_fractional: {
      // Truncated toward zero; far beyond any history, so the viewport stops at an end.
      const double delta = std::trunc(double{finiteOr0(action.f32)} * static_cast<double>(rows));
      // Converting a double outside the int64_t range is undefined, and a large float times the
      // row count can exceed it. The bound of 1e15 lies well inside that range.
      const double bounded = std::clamp(delta, -1e15, 1e15);
      queueIo(termio::Message::scrollViewport(Scroll::byDelta(static_cast<int64_t>(bounded))));
      return true;
    }
    case Tag::scroll_page_lines:
      queueIo(termio::Message::scrollViewport(Scroll::byDelta(action.i64)));
      return true;
    case Tag::jump_to_prompt:
      queueIo(termio::Message::jumpToPrompt(action.i64));
      return true;
    default:
      return false;
  }
}

// Moves the selection's end and keeps it in view: the viewport scrolls only when the end
// left it, so that the end lands on the first row (moved above) or on the last row
// (moved below).
Result<bool, Error> Surface::adjustSelection(terminal::page::Selection::Adjustment adjustment) {
  using Pin = terminal::page::PageList::Pin;
  {
    std::lock_guard lock(renderer_state_lock_);
    terminal::Screen& screen = terminal_.screen();
    if (!screen.selection()) return false;
    terminal::page::PageList& pages = screen.pages();
    screen.adjustSelection(adjustment);
    // Read only after the adjustment, since it is the moved end that has to be visible.
    const Pin end = screen.selection()->end();
    const Pin top = pages.getTopLeft(terminal::page::Tag::viewport);
    const std::optional<Pin> bottom = pages.getBottomRight(terminal::page::Tag::viewport);
    if (!bottom || !terminal::page::isBetween(end, top, *bottom)) {
      // The end lies above the viewport if it falls between the start of the screen and the
      // viewport's top row. That range includes the top pin itself, which is in view, so it is
      // excluded separately.
      const bool before =
          terminal::page::isBetween(end, pages.getTopLeft(terminal::page::Tag::screen), top) &&
          !end.eql(top);
      if (before) {
        pages.scroll(terminal::page::PageList::Scroll::toPin(end));
      } else {
        // Going up one row less than the height puts the end on the last row: with 24 rows the
        // viewport starts 23 rows above it. The max keeps a height of zero from turning into a
        // huge unsigned count.
        const size_t above = static_cast<size_t>(std::max<int>(terminal_.rows() - 1, 0));
        const std::optional<Pin> first = end.up(above);
        // If there are fewer rows than that above the end, up yields nothing and the viewport
        // starts at the end itself.
        pages.scroll(terminal::page::PageList::Scroll::toPin(first ? *first : end));
      }
    }
    // Set under the lock and before the wake-up, so the renderer finds the selection marked as
    // changed.
    screen.dirty |= terminal::Screen::kDirtySelection;
  }
  wakeRenderer();
  return true;
}

// ---- key tables ----

Result<bool, Error> Surface::performKeyTableAction(const Action& action) {
  switch (action.tag) {
    case Tag::activate_key_table:
      return activateKeyTable(action.str, false);
    case Tag::activate_key_table_once:
      return activateKeyTable(action.str, true);
    case Tag::deactivate_key_table:
      return deactivateKeyTable();
    case Tag::deactivate_all_key_tables:
      return deactivateAllKeyTables();
    default:
      return false;
  }
}

Result<bool, Error> Surface::activateKeyTable(std::string_view name, bool once) {
  const KeyBindings::Table* table = config_.keybind ? config_.keybind->table(name) : nullptr;
  if (table == nullptr) return false;
  // Only the top of the stack is compared. Activating A twice in a row is refused, but the order
  // A, B, A is allowed and puts A on the stack twice.
  if (!key_tables_.empty() && key_tables_.back().set == table->set.get()) return false;
  if (key_tables_.size() >= kMaxKeyTables) {
    kLog.info("ignoring activate table, max depth reached: {}", log::Escaped{name});
    return false;
  }
  try {
    // The entry holds a bare pointer to a set owned by the configuration's table, so it must be
    // dropped before that table goes away. The once flag is merely stored with it here.
    key_tables_.push_back({table->set.get(), once});
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  // The host hears of the table only after the push has succeeded, so a refused or failed
  // activation isn't announced.
  performAction(HostAction::keyTable(HostAction::KeyTable::activate, table->name));
  return true;
}

Result<bool, Error> Surface::deactivateKeyTable() {
  if (key_tables_.empty()) return false;
  key_tables_.pop_back();
  // pop_back keeps the vector's capacity; swapping with an empty temporary releases the memory
  // once the last table is gone.
  if (key_tables_.empty()) std::vector<KeyTableEntry>().swap(key_tables_);
  performAction(HostAction::keyTable(HostAction::KeyTable::deactivate));
  return true;
}

}  // namespace nuvix::surface
