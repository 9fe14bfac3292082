// Mouse buttons: click counting with word, line and output selection, drag selection,
// shift-extend, copy-on-select and link opening on release, reports to the program,
// click-to-move of the shell cursor and the middle and right buttons.
#include <cmath>

#include "os/log.h"
#include "surface/link_open.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Turns button events into selections, reports to the program, opened links, cursor movement and
// clipboard requests. mouseButtonCallback tries these in a fixed order and stops at the first that
// takes the event. A left press ends in countClickLocked, which stores a tracked pin and a click
// count; the drag methods and click-to-move later start from that pin, read through clickPinLocked
// because its screen may be gone by then. The drag methods and those named Locked need the
// renderer state lock held, while leftRelease, rightClick and modsChanged take it themselves.
constexpr log::Scoped kLog{"surface"};

using Pin = terminal::page::PageList::Pin;
using input::MouseAction;
using input::MouseButton;
using input::mouse_encode::EventMode;

// The code points trimmed from both ends of a line selected by a triple click.
constexpr std::array<uint32_t, 3> kLineWhitespace{0, ' ', '\t'};

// Whether `a` lies before `b` in page-list order (row, then column).
bool pinBefore(const terminal::page::PageList& pages, const Pin& a, const Pin& b) {
  // Pins may belong to different page nodes, so both are converted to screen coordinates before
  // comparing. Equal pins give false, which the drag code treats as a forward drag.
  const auto pa = terminal::page::screenCoordinate(pages, a);
  const auto pb = terminal::page::screenCoordinate(pages, b);
  return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
}

// One cell forward or backward: in a rectangle a column within the row, otherwise in
// reading order across rows. A pin with no such cell stays where it is.
Pin stepCell(const Pin& p, bool forward, bool rectangle) {
  if (rectangle) {
    // The last column comes from the pin's own page, which is the width that bounds this row.
    const auto last = static_cast<uint16_t>(p.node->data.size.cols - 1);
    if (forward) return p.x < last ? p.right(1) : p;
    return p.x > 0 ? p.left(1) : p;
  }
  const std::optional<Pin> next =
      forward ? terminal::page::cellAfter(p) : terminal::page::cellBefore(p);
  return next.value_or(p);
}

}  // namespace

// ---- shared helpers ----

bool Surface::shiftCapturableLocked() {
  using Setting = config::MouseShiftCapture;
  using Request = terminal::Terminal::Flags::MouseShiftCapture;
  // never and always are final. false_ and true_ are only defaults that the program may override:
  // with false_ configured and a request of true_, shift is capturable.
  switch (config_.mouse_shift_capture) {
    case Setting::never:
      return false;
    case Setting::always:
      return true;
    case Setting::false_:
    case Setting::true_:
      break;
  }
  switch (terminal_.flags().mouseShiftCapture()) {
    case Request::false_:
      return false;
    case Request::true_:
      return true;
    case Request::unset:
      break;
  }
  // The program made no request, so the configured default decides.
  return config_.mouse_shift_capture == Setting::true_;
}

EventMode Surface::mouseEventLocked() const {
  // The cast relies on the terminal's stored values matching the numbering of EventMode.
  return static_cast<EventMode>(terminal_.flags().mouseEvent());
}

Surface::MouseState::Cell Surface::pointerCell(double x, double y) const {
  const renderer::Coordinate c =
      renderer::Coordinate::surface(x, y).convert(renderer::Coordinate::Tag::grid, size_);
  return {c.column, c.row};
}

std::optional<Pin> Surface::viewportPinLocked(MouseState::Cell cell) {
  // Empty when the viewport has no such cell; callers then treat the event as hitting nothing.
  return terminal_.screen().pages().pin(terminal::page::Point::viewport(cell.col, cell.row));
}

// The click pin while the screen it was made on is the active one and still holds it.
const Pin* Surface::clickPinLocked() {
  if (mouse_.click_pin == nullptr || terminal_.screens().activeKey() != mouse_.click_screen)
    return nullptr;
  const terminal::Screen& screen = terminal_.screen();
  // The key alone is not enough, since a different screen object may now be stored under it.
  if (&screen != mouse_.click_screen_ptr) return nullptr;
  const auto& pins = screen.pages().trackedPins();
  // The pointer is looked up by address before it is dereferenced, because a pin the screen no
  // longer tracks may already be freed. Only then may `garbage` be read.
  if (std::find(pins.begin(), pins.end(), mouse_.click_pin) == pins.end()) return nullptr;
  return mouse_.click_pin->garbage ? nullptr : mouse_.click_pin;
}

void Surface::untrackClickPinLocked() {
  if (mouse_.click_pin == nullptr) return;
  // The pin is returned to its screen only if that same object still exists under the key.
  // Otherwise its owner is gone, and the pointer is just forgotten.
  const auto key = mouse_.click_screen;
  if (terminal_.screens().has(key) && terminal_.screens().get(key) == mouse_.click_screen_ptr)
    terminal_.screens().get(key)->pages().untrackPin(mouse_.click_pin);
  mouse_.click_pin = nullptr;
}

bool Surface::anyButtonPressed() const {
  for (uint8_t s : mouse_.button_states)
    if (s != 0) return true;
  return false;
}

void Surface::showPointer() {
  // The host hears about the change from hidden to visible only, not about every button event.
  if (!mouse_hidden_) return;
  mouse_hidden_ = false;
  performAction(HostAction::mouseVisibility(HostAction::MouseVisibility::visible));
}

// Queues a write for the remote side with the lock held; the mailbox gives the lock up
// while it waits for room. Dropped on a read-only surface.
void Surface::queueIoLocked(termio::Message message) {
  if (readonly_ || !io_) {
    // A message that is not sent has no mailbox to take it over, so it is released here.
    message.deinit();
    return;
  }
  // Since the lock may be given up during this call, terminal state read before it can be stale
  // afterwards.
  io_->mailbox().send(message, &renderer_state_lock_);
  io_->mailbox().notify();
}

// Takes the lock itself, so call it before locking.
void Surface::modsChanged(input::Mods mods) {
  const input::Mods kept = mods & input::mods::binding_mask;
  // Bits outside the binding mask are already gone, so a change in those alone causes no redraw.
  if (kept == mouse_.modifiers) return;
  mouse_.modifiers = kept;
  {
    std::lock_guard lock(renderer_state_lock_);
    input::Mods link_mods = kept;
    if (mouseEventLocked() != EventMode::none && (kept & input::mods::shift) &&
        !shiftCapturableLocked())
      link_mods &= static_cast<input::Mods>(~input::mods::shift);
    // The renderer gets the modifiers with a bypassing shift removed, the same rule as in
    // linkAtPos, so that the highlighted link and the one that opens agree. `mouse_.modifiers`
    // keeps the shift for the click logic.
    renderer_state_.mouse.mods = link_mods;
    terminal_.screen().dirty |= terminal::Screen::kDirtyHyperlinkHover;
  }
  wakeRenderer();
}

// ---- the button event ----

Result<bool, Error> Surface::mouseButtonCallback(uint32_t action, uint32_t button,
                                                 input::Mods mods) {
  // Checked first because `button` indexes button_states below and both numbers are cast. Action 0
  // is a release, 1 a press.
  if (action > 1 || button >= mouse_.button_states.size()) return Err(Error::InvalidEnumTag);
  if (inspector_) {
    wakeRenderer();
    // The cell picker takes the next left press: it goes no further.
    if (action == 1 && button == static_cast<uint32_t>(MouseButton::left) &&
        inspector_->cellPickRequested()) {
      // Returns before button_states and the modifiers are updated below, so the picking press is
      // not recorded as a held button.
      pickCellForInspector();
      return false;
    }
  }
  // Declared ahead of the lock guards below, so its destructor runs after they have been released.
  ClipboardDeferral deferral(*this);
  const bool press = action == 1;
  const auto b = static_cast<MouseButton>(button);
  mouse_.button_states[button] = static_cast<uint8_t>(action);
  showPointer();
  modsChanged(mods);
  const bool shift = mouse_.modifiers & input::mods::shift;
  bool capturable;
  {
    std::lock_guard lock(renderer_state_lock_);
    capturable = shiftCapturableLocked();
  }

  // Shift-click after the multi-click interval extends the selection to the pointer.
  if (b == MouseButton::left && press && shift && mouse_.click_count > 0 && !capturable) {
    bool selected;
    {
      std::lock_guard lock(renderer_state_lock_);
      selected = terminal_.screen().selection().has_value();
    }
    // With an interval of 500 ms, a shift-click 200 ms after the last click goes on to be counted
    // as a multi-click, and one after 800 ms extends the selection. The lock is already released
    // when cursorPosCallback is called.
    if (selected && services_.now_ns() - mouse_.click_time_ns > config_.click_repeat_interval_ns) {
      if (auto r = cursorPosCallback(mouse_.x, mouse_.y, std::nullopt); !r) return Err(r.error());
      return true;
    }
  }

  // Runs ahead of the reporting check, so copying and link opening work even while the program
  // receives mouse events. If no link was opened, the release goes on to be reported.
  if (b == MouseButton::left && !press) {
    bool consumed = false;
    if (auto r = leftRelease(consumed); !r) return Err(r.error());
    if (consumed) return true;
  }

  {
    std::lock_guard lock(renderer_state_lock_);
    if (config_.mouse_reporting && mouseEventLocked() != EventMode::none &&
        (!shift || capturable)) {
      // An event that goes to the program drops the selection and the click count, so the next
      // press kept by the surface starts again as a single click.
      if (auto r = setSelection(std::nullopt); !r) return Err(r.error());
      mouse_.click_count = 0;
      if (auto r = mouseReport(b, press ? MouseAction::press : MouseAction::release,
                               mouse_.modifiers, mouse_.x, mouse_.y);
          !r)
        return Err(r.error());
      return true;
    }
  }

  // Comes after the reporting check, so it never acts on a release the program received. An
  // existing selection means that the press was used for dragging, and the cursor stays put.
  if (b == MouseButton::left && !press && (mouse_.modifiers & input::mods::alt)) {
    std::lock_guard lock(renderer_state_lock_);
    if (!terminal_.screen().selection()) {
      mouse_.click_count = 0;
      // Without a valid click pin there is no place to move to, and the release falls through
      // unconsumed.
      if (clickPinLocked() != nullptr) {
        clickToMoveLocked();
        return true;
      }
    }
  }

  if (b == MouseButton::left && press) {
    std::lock_guard lock(renderer_state_lock_);
    if (auto r = countClickLocked(); !r) return Err(r.error());
    return false;
  }
  if (b == MouseButton::middle && press) {
    // Pastes from the selection clipboard where the runtime supports one, otherwise from the
    // standard clipboard.
    const bool selection_clipboard =
        services_.runtime != nullptr && services_.runtime->supports_selection_clipboard;
    if (auto r = startClipboardRequest(
            NUVIX_CLIPBOARD_REQUEST_PASTE,
            selection_clipboard ? NUVIX_CLIPBOARD_SELECTION : NUVIX_CLIPBOARD_STANDARD);
        !r)
      return Err(r.error());
    return false;
  }
  if (b == MouseButton::right && press) return rightClick();
  return false;
}

// The left release: stop selection scrolling, hand a dragged selection to copy-on-select
// and open the link under the pointer. `consumed` when a link was opened.
Result<void, Error> Surface::leftRelease(bool& consumed) {
  if (selection_scroll_active_ && io_) {
    // The lock is not held here, so no lock is passed for the mailbox to give up while waiting,
    // unlike in queueIoLocked.
    io_->mailbox().send(termio::Message::selectionScroll(false), nullptr);
    io_->mailbox().notify();
  }
  if (config_.copy_on_select != config::CopyOnSelect::false_) {
    std::lock_guard lock(renderer_state_lock_);
    if (const auto& sel = terminal_.screen().selection()) {
      // An untracked copy, because setSelection replaces the very selection that `sel` refers to.
      const terminal::page::Selection fresh = sel->untracked();
      if (auto r = setSelection(fresh); !r) return Err(r.error());
    }
  }
  // The flag comes from mouseRefreshLinks. Without a hover the line is not searched at all.
  if (hovering_link_) {
    auto opened = openLinkUnderPointer();
    if (!opened) return Err(opened.error());
    consumed = *opened;
  }
  return ok();
}

// Opens the link under the pointer when there is one the opening rules allow.
Result<bool, Error> Surface::openLinkUnderPointer() {
  // Filled under the lock and used after it, so that openUrl does not run with the lock held.
  std::string text;
  LinkAt::Kind kind;
  {
    std::lock_guard lock(renderer_state_lock_);
    auto link = linkAtPos(mouse_.x, mouse_.y);
    if (!link) {
      // A failed lookup is logged and counts as no link, so the release is still handled; a
      // failure to extract the text further down is returned as an error.
      kLog.warn("error processing links err={}", link.error());
      return false;
    }
    if (!*link) return false;
    kind = (*link)->kind;
    if (kind == LinkAt::Kind::osc8) {
      const std::optional<std::string_view> uri = osc8URI((*link)->selection.start());
      if (!uri) {
        kLog.warn("failed to get URI for OSC8 hyperlink");
        return false;
      }
      text.assign(*uri);
    } else {
      auto s = regexLinkSelectionString((*link)->selection, false);
      if (!s) return Err(s.error());
      text.assign(*s);
      // regexLinkSelectionString returns a malloc block, so it is freed here once copied.
      std::free(*s);
    }
  }
  const std::optional<std::string> target = linkOpenTarget(text);
  if (!target) {
    // Escaped because the text comes from the screen and may contain bytes unfit for a log line.
    kLog.info("link not opened, only web, mail and local file links are url={}",
              log::Escaped{text});
    return false;
  }
  if (auto r = openUrl(NUVIX_OPEN_URL_KIND_UNKNOWN, *target); !r) return Err(r.error());
  return true;
}

// ---- click counting ----

Result<void, Error> Surface::countClickLocked() {
  const std::optional<Pin> pin = viewportPinLocked(pointerCell(mouse_.x, mouse_.y));
  if (!pin) return ok();
  terminal::Screen& screen = terminal_.screen();
  // The new pin is tracked before the old one is let go, so running out of memory leaves the
  // previous click intact.
  auto tracked = screen.pages().trackPin(*pin);
  if (!tracked) return Err(Error::OutOfMemory);

  // Must run before click_x and click_y are overwritten. With cells 10 wide, a second press 8
  // right and 8 down is about 11.3 away and starts a new count.
  if (mouse_.click_count > 0 &&
      std::hypot(mouse_.x - mouse_.click_x, mouse_.y - mouse_.click_y) > size_.cell_width)
    mouse_.click_count = 0;
  untrackClickPinLocked();
  mouse_.click_pin = *tracked;
  mouse_.click_screen = terminal_.screens().activeKey();
  mouse_.click_screen_ptr = &screen;
  mouse_.click_x = mouse_.x;
  mouse_.click_y = mouse_.y;

  const uint64_t now = services_.now_ns();
  // Counts 1, 2, 3 and then 1 again. The interval is measured from the previous press, not from
  // the first of the series, and its exact end still counts.
  if (mouse_.click_count > 0 && now - mouse_.click_time_ns <= config_.click_repeat_interval_ns)
    mouse_.click_count = mouse_.click_count == 3 ? 1 : mouse_.click_count + 1;
  else
    mouse_.click_count = 1;
  mouse_.click_time_ns = now;

  std::optional<terminal::page::Selection> sel;
  switch (mouse_.click_count) {
    case 1:
      // A single click leaves `sel` empty, which clears the selection below. With nothing selected
      // there is nothing to clear or redraw.
      if (!screen.selection()) return ok();
      break;
    case 2:
      sel = screen.selectWord(*pin);
      // No word under the pointer: the old selection stays, and the click still counts toward a
      // triple.
      if (!sel) return ok();
      break;
    default:
      // With super held, a triple click takes the command output around the pin in place of the
      // line.
      sel = (mouse_.modifiers & input::mods::super)
                ? screen.selectOutput(*pin)
                : screen.selectLine({*pin, std::span<const uint32_t>(kLineWhitespace), true});
      if (!sel) return ok();
      break;
  }
  // Set directly on the screen and not through setSelection; leftRelease passes the finished
  // selection through that when copy_on_select is on.
  if (auto r = screen.select(sel); !r) return Err(Error::OutOfMemory);
  wakeRenderer();
  return ok();
}

// ---- the right button ----

Result<bool, Error> Surface::rightClick() {
  using Action = config::RightClickAction;
  // A unique_lock because the paste case has to let go of it before it starts the clipboard
  // request.
  std::unique_lock lock(renderer_state_lock_);
  const std::optional<Pin> pin = viewportPinLocked(pointerCell(mouse_.x, mouse_.y));
  if (!pin) return false;
  terminal::Screen& screen = terminal_.screen();
  Action action = config_.right_click_action;
  // Resolved once here, so the switch sees either copy or paste: copy when something is selected,
  // paste otherwise.
  if (action == Action::copy_or_paste) action = screen.selection() ? Action::copy : Action::paste;
  switch (action) {
    case Action::ignore:
      return true;
    case Action::paste:
      if (auto r = setSelection(std::nullopt); !r) return Err(r.error());
      wakeRenderer();
      lock.unlock();
      if (auto r = startClipboardRequest(NUVIX_CLIPBOARD_REQUEST_PASTE, NUVIX_CLIPBOARD_STANDARD);
          !r)
        return Err(r.error());
      return true;
    case Action::copy:
      // A configured copy with nothing selected skips the clipboard but still consumes the click.
      if (screen.selection()) {
        static constexpr uint8_t kStandard[] = {NUVIX_CLIPBOARD_STANDARD};
        if (auto r = copySelectionToClipboards(screen.selection()->untracked(), kStandard,
                                               input::Binding::Action::CopyFormat::mixed);
            !r)
          return Err(r.error());
      }
      if (auto r = setSelection(std::nullopt); !r) return Err(r.error());
      wakeRenderer();
      return true;
    case Action::copy_or_paste:
    case Action::context_menu:
      break;
  }
  // The context menu acts on the selection under the pointer, or the word there.
  if (screen.selection() && screen.selection()->contains(screen.pages(), *pin)) return false;
  // With no word under the pointer the current selection is left alone. The context menu paths
  // return false, so the click is not reported as consumed.
  if (std::optional<terminal::page::Selection> word = screen.selectWord(*pin)) {
    if (auto r = setSelection(*word); !r) return Err(r.error());
    wakeRenderer();
  }
  return false;
}

// ---- click-to-move ----

// Moves the shell's cursor toward the click pin with arrow keys, within the prompt the
// cursor is in; only on the primary screen of a shell that marks its prompts.
void Surface::clickToMoveLocked() {
  using Kind = terminal::page::Row::SemanticPrompt;
  if (!config_.cursor_click_to_move || terminal_.isAlternateActive() ||
      !terminal_.flags().get(terminal::Terminal::Flags::kShellRedrawsPrompt))
    return;
  const Pin* click = clickPinLocked();
  if (click == nullptr) return;
  terminal::Screen& screen = terminal_.screen();
  const terminal::page::PageList& pages = screen.pages();
  // Copied by value, so the distance and the scan use one fixed position.
  const Pin cursor = *screen.cursor().page_pin;
  auto kind = [](const Pin& p) { return p.row()->semanticPrompt(); };
  auto promptish = [](Kind k) {
    return k == Kind::prompt || k == Kind::prompt_continuation || k == Kind::input;
  };

  const Kind at_cursor = kind(cursor);
  // The cursor is in command output, where arrow keys would not edit a prompt.
  if (at_cursor == Kind::command) return;
  bool known = promptish(at_cursor);
  Pin start = cursor;
  // Finds the first row of the prompt. Unmarked rows are skipped until a prompt row is found and
  // end the scan after that; output met before any prompt row means the cursor is in none. From an
  // unmarked row below an input row below a prompt row, `start` ends at the prompt row.
  for (std::optional<Pin> p = cursor.up(1); p; p = p->up(1)) {
    const Kind k = kind(*p);
    if (promptish(k)) {
      start = *p;
      known = true;
    } else if (k == Kind::unmarked) {
      if (known) break;
    } else if (known) {
      break;
    } else {
      return;
    }
  }
  if (!known) return;
  start.x = 0;
  // Extends downward over directly following prompt rows, so a cursor in the middle of a
  // multi-line input can also move down.
  Pin end = cursor;
  for (std::optional<Pin> p = cursor.down(1); p && promptish(kind(*p)); p = p->down(1))
    end = *p;
  end.x = static_cast<uint16_t>(end.node->data.size.cols - 1);

  // Clamped to the prompt's range: a click above it goes to its first cell, one below it to its
  // last.
  Pin target = *click;
  if (pinBefore(pages, target, start))
    target = start;
  else if (pinBefore(pages, end, target))
    target = end;

  const auto t = terminal::page::screenCoordinate(pages, target);
  const auto c = terminal::page::screenCoordinate(pages, cursor);
  // Signed 64-bit differences, so a target above or to the left is negative instead of wrapping.
  // From column 10, row 5 to column 4, row 4 gives dy = -1 and dx = -6: one up, then six left.
  const int64_t dy = int64_t{t.y} - int64_t{c.y};
  const int64_t dx = int64_t{t.x} - int64_t{c.x};
  // In application cursor mode the arrows are sent as ESC O plus a letter, otherwise as ESC [ plus
  // a letter.
  const bool app = terminal_.modes().get(terminal::ansi::Mode::cursor_keys);
  auto arrows = [&](int64_t n, std::string_view negative, std::string_view positive) {
    for (int64_t i = 0; i < (n < 0 ? -n : n); ++i)
      queueIoLocked(termio::Message::writeStable(n < 0 ? negative : positive));
  };
  arrows(dy, app ? "\x1bOA" : "\x1b[A", app ? "\x1bOB" : "\x1b[B");
  arrows(dx, app ? "\x1bOD" : "\x1b[D", app ? "\x1bOC" : "\x1b[C");
}

// ---- drag selection ----

Result<void, Error> Surface::dragLeftClickSingle(const Pin& drag, double drag_x) {
  const Pin* click_pin = clickPinLocked();
  // A zero cell width would divide by zero in the column arithmetic below.
  if (click_pin == nullptr || size_.cell_width == 0) return ok();
  const Pin click = *click_pin;
  terminal::Screen& screen = terminal_.screen();
  const int64_t cw = size_.cell_width;
  // A cell counts as crossed at 60% of its width, measured from its left edge: 6 pixels for a cell
  // 10 wide.
  const int64_t threshold = std::lround(static_cast<double>(cw) * 0.6);
  const int64_t padding_x = int64_t{size_.padding.left} + size_.padding.right;
  const int64_t available = std::max<int64_t>(0, int64_t{size_.screen_width} - padding_x);
  const int64_t columns = std::max<int64_t>(1, available / cw);
  // The last pixel of the last column, so a pointer in the right padding counts as being at that
  // column's far edge. At least one column is assumed, which keeps this from going negative.
  const int64_t max_x = columns * cw - 1;
  auto frac = [&](double px) {
    // Negative, infinite and NaN positions become 0, and the cap keeps the conversion to an
    // integer in range.
    const int64_t whole = px > 0 && std::isfinite(px) ? static_cast<int64_t>(std::min(px, 1e9)) : 0;
    const int64_t d = std::max<int64_t>(0, whole - size_.padding.left);
    // The pixel offset inside the cell: x = 47 with a left padding of 4 and cells 10 wide gives 43
    // % 10 = 3.
    return std::min(max_x, d) % cw;
  };
  const int64_t drag_frac = frac(drag_x);
  const int64_t click_frac = frac(mouse_.click_x);
  const bool rect = mouse_.modifiers & input::mods::alt;
  const bool same = drag.eql(click);

  bool end_before_start;
  // Within one cell the pixel offsets give the direction. A rectangle compares columns and ignores
  // rows, since it can grow upward and to the right at once.
  if (same)
    end_before_start = drag_frac < click_frac;
  else if (rect)
    end_before_start = drag.x < click.x || (drag.x == click.x && drag_frac < click_frac);
  else
    end_before_start = pinBefore(screen.pages(), drag, click);
  // Forward, the clicked cell counts when pressed before the threshold and the drag cell once the
  // pointer reaches it; backward is the mirror image. With cells 10 wide, a press at offset 8 in
  // column 3 and a drag to offset 3 in column 5 select column 4 alone.
  const bool include_click = end_before_start ? click_frac >= threshold : click_frac < threshold;
  const bool include_drag = end_before_start ? drag_frac < threshold : drag_frac >= threshold;
  const Pin start = include_click ? click : stepCell(click, !end_before_start, rect);
  const Pin end = include_drag ? drag : stepCell(drag, end_before_start, rect);

  // Leaving out an end cell can make the ends cross. A press at offset 8 in column 3 dragged to
  // offset 3 in column 4 gives start 4 and end 3, which must select nothing and not two cells.
  const bool nothing =
      (same && !include_click) ||
      (!include_click && (rect ? end.x == click.x || drag.x == click.x : end.eql(click))) ||
      (!include_drag && (rect ? start.x == drag.x : start.eql(drag)));
  const auto sel =
      nothing ? std::nullopt : std::optional(terminal::page::Selection(start, end, rect));
  // An empty `sel` clears the selection, so dragging back to the starting point undoes it.
  if (auto r = screen.select(sel); !r) return Err(Error::OutOfMemory);
  return ok();
}

// Selects by whole words, searching from each end toward the other. If either search finds no
// word, the selection is cleared.
Result<void, Error> Surface::dragLeftClickDouble(const Pin& drag) {
  const Pin* click_pin = clickPinLocked();
  if (click_pin == nullptr) return ok();
  const Pin click = *click_pin;
  terminal::Screen& screen = terminal_.screen();
  const auto click_word = screen.selectWordBetween(click, drag);
  const auto drag_word = screen.selectWordBetween(drag, click);
  if (!click_word || !drag_word) return setSelection(std::nullopt);
  // Joins the outer edges of both words, so the clicked word stays whole in either direction: a
  // click in columns 10 to 14 dragged back to a word at 2 to 5 selects 2 to 14.
  const terminal::page::Selection sel =
      pinBefore(screen.pages(), drag, click)
          ? terminal::page::Selection(drag_word->start(), click_word->end(), false)
          : terminal::page::Selection(click_word->start(), drag_word->end(), false);
  if (auto r = screen.select(sel); !r) return Err(Error::OutOfMemory);
  return ok();
}

// Selects by whole lines from the clicked line to the line under the pointer. When no line is
// found there the selection stays as it was, unlike in the word drag.
Result<void, Error> Surface::dragLeftClickTriple(const Pin& drag) {
  const Pin* click_pin = clickPinLocked();
  if (click_pin == nullptr) return ok();
  const Pin click = *click_pin;
  terminal::Screen& screen = terminal_.screen();
  const std::span<const uint32_t> ws(kLineWhitespace);
  const auto drag_line = screen.selectLine({drag, ws, true});
  if (!drag_line) return ok();
  auto click_line = screen.selectLine({click, ws, true});
  // A clicked line that yields nothing with the whitespace set is tried again without it, so a
  // drag can start on a blank line.
  if (!click_line) click_line = screen.selectLine({click, std::nullopt, true});
  if (!click_line) return ok();
  const terminal::page::Selection sel =
      pinBefore(screen.pages(), drag, click)
          ? terminal::page::Selection(drag_line->start(), click_line->end(), false)
          : terminal::page::Selection(click_line->start(), drag_line->end(), false);
  if (auto r = screen.select(sel); !r) return Err(Error::OutOfMemory);
  return ok();
}

}  // namespace nuvix::surface
