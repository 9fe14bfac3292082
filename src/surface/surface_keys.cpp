// The road of a key through the surface: pending key sequences, the key-table stack and
// the binding set, consumed releases, the keyboard lock, pointer and modifier bookkeeping,
// and the encoded bytes written to the remote side through the I/O thread.
#include <algorithm>

#include "input/key_encode.h"
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kLog{"surface"};

using input::KeyEvent;
using input::Mods;
using input::key::Key;
using Set = input::Binding::Set;
using Tag = input::Binding::Action::Tag;

bool isModifierKey(Key k) {
  switch (k) {
    case Key::alt_left:
    case Key::alt_right:
    case Key::control_left:
    case Key::control_right:
    case Key::meta_left:
    case Key::meta_right:
    case Key::shift_left:
    case Key::shift_right:
      return true;
    default:
      return false;
  }
}

// The identity of a press that a binding consumed: its physical key, its unshifted code
// point (21 bits) and its binding modifiers, packed without loss (not hashed), so that
// two different keys never count as the same press.
uint64_t pressIdentity(const KeyEvent& e) {
  return (uint64_t{static_cast<uint32_t>(e.key)} << 32) |
         (uint64_t{e.unshifted_codepoint & 0x1FFFFF} << 4) | (e.mods & input::mods::binding_mask);
}

std::optional<Set::Match> lookup(const Set* set, const KeyEvent& e) {
  if (set == nullptr) return std::nullopt;
  return set->getEvent(e.key, e.text, e.unshifted_codepoint, e.mods);
}

void freeAll(std::vector<termio::Message>& writes) {
  for (termio::Message& m : writes)
    m.deinit();
  writes.clear();
}

}  // namespace

// ---- I/O messages ----

void Surface::queueIo(termio::Message message) {
  if (!io_ || (readonly_ && message.isWrite())) {
    message.deinit();
    return;
  }
  io_->mailbox().send(message, nullptr);
  io_->mailbox().notify();
}

void Surface::scrollToBottomLocked() {
  terminal_.scrollViewport(terminal::Terminal::ScrollViewport::toBottom());
  wakeRenderer();
}

// ---- the key callback ----

Result<Surface::InputEffect, Error> Surface::keyCallback(const KeyEvent& event) {
  ClipboardDeferral deferral(*this);
  // With an inspector, the event is recorded with what the key did (its binding, its
  // bytes) once the call ends; a key handled within this one is not recorded twice.
  const bool record = inspector_ && !inspector_key_;
  if (record) {
    if (auto r = beginInspectorKey(event); !r) return Err(r.error());
  }
  struct FinishRecord {
    Surface& s;
    bool active;
    ~FinishRecord() {
      if (active) s.finishInspectorKey();
    }
  } finish{*this, record};
  if (event.action == KeyEvent::Action::release) {
    // The release of a key whose press ran a binding never reaches the terminal.
    if (last_consumed_press_ && *last_consumed_press_ == pressIdentity(event))
      return InputEffect::consumed;
  } else {
    auto bound = keyBinding(event);
    if (!bound) return Err(bound.error());
    if (*bound) return **bound;
  }
  return keyToTerminal(event);
}

// A press or repeat against the bindings: a pending sequence, the key tables from the top
// down, then the surface's set; a leader starts a sequence, a leaf runs its action. Nothing
// means the key goes on to the terminal.
Result<std::optional<Surface::InputEffect>, Error> Surface::keyBinding(const KeyEvent& event) {
  // An action may make the host apply a new configuration at once, replacing the bindings
  // the hit points into: they stay alive until this call is done.
  const std::shared_ptr<const KeyBindings> keep = config_.keybind;
  std::optional<Set::Match> hit;
  if (sequence_set_ != nullptr) {
    hit = lookup(sequence_set_, event);
    if (!hit) {
      // A modifier pressed on the way to the next key of the sequence keeps it pending.
      if (!isModifierKey(event.key)) endKeySequence(SequenceEnd::flush, SequenceStorage::retain);
      return std::optional<InputEffect>{};
    }
  } else {
    for (size_t i = key_tables_.size(); i-- > 0 && !hit;) {
      hit = lookup(key_tables_[i].set, event);
      if (hit && i + 1 == key_tables_.size() && key_tables_[i].once) {
        if (auto r = deactivateKeyTable(); !r) return Err(r.error());
      }
    }
    if (!hit) hit = lookup(keep ? keep->set.get() : nullptr, event);
    if (!hit) return std::optional<InputEffect>{};
  }

  if (hit->value->isLeader()) {
    sequence_set_ = hit->value->leader;
    auto encoded = encodeKey(event);
    if (!encoded) return Err(encoded.error());
    if (*encoded) {
      try {
        queued_writes_.push_back(**encoded);
      } catch (const std::bad_alloc&) {
        (*encoded)->deinit();
        return Err(Error::OutOfMemory);
      }
    }
    performAction(HostAction::keySequenceStart(hit->trigger));
    return std::optional{InputEffect::consumed};
  }

  const Set::Leaf& leaf = hit->value->leaf;
  if (inspector_key_) {
    inspector_key_->has_binding = true;
    inspector_key_->binding = leaf.action.tag;
  }
  last_consumed_press_.reset();
  sequence_set_ = nullptr;
  // From here the action counts as performed: a declined action that is not performable
  // still consumes its key.
  if (leaf.flags.all || leaf.flags.global) {
    services_.host->performAllAction(leaf.action);
  } else {
    auto r = performBindingAction(leaf.action);
    if (!r) return Err(r.error());
    if (!*r && leaf.flags.performable) {
      endKeySequence(SequenceEnd::flush, SequenceStorage::retain);
      return std::optional<InputEffect>{};
    }
  }
  switch (leaf.action.tag) {
    case Tag::close_surface:
    case Tag::close_tab:
    case Tag::close_window:
      return std::optional{InputEffect::closed};
    case Tag::ignore:
      return std::optional{InputEffect::ignored};
    default:
      break;
  }
  if (leaf.flags.all || leaf.flags.global || leaf.flags.consumed) {
    performAction(HostAction::keySequenceEnd());
    sequence_set_ = nullptr;
    freeAll(queued_writes_);
    last_consumed_press_ = pressIdentity(event);
    return std::optional{InputEffect::consumed};
  }
  // An unconsumed binding: the action ran and the key goes to the terminal as well.
  endKeySequence(SequenceEnd::flush, SequenceStorage::retain);
  return std::optional<InputEffect>{};
}

// The key as the terminal sees it: the keyboard lock, the pointer, the encoding and the
// write, then the selection and the viewport.
Result<Surface::InputEffect, Error> Surface::keyToTerminal(const KeyEvent& event) {
  if (config_.vt_kam_allowed) {
    std::lock_guard lock(renderer_state_lock_);
    if (terminal_.modes().get(terminal::ansi::Mode::disable_keyboard)) return InputEffect::consumed;
  }

  if (config_.mouse_hide_while_typing && event.action == KeyEvent::Action::press &&
      !event.text.empty() && !mouse_hidden_) {
    mouse_hidden_ = true;
    performAction(HostAction::mouseVisibility(HostAction::MouseVisibility::hidden));
  }

  keyPointerState(event);
  rememberPressedKey(event);

  auto encoded = encodeKey(event);
  if (!encoded) return Err(encoded.error());
  if (!*encoded) return InputEffect::ignored;

  if (child_exited_) {
    (*encoded)->deinit();
    close();
    return InputEffect::closed;
  }
  queueIo(**encoded);

  if (!isModifierKey(event.key)) {
    Result<void, Error> cleared = ok();
    {
      std::lock_guard lock(renderer_state_lock_);
      if ((config_.selection_clear_on_typing || event.key == Key::escape) &&
          terminal_.screen().selection())
        cleared = setSelection(std::nullopt);
      if (cleared && config_.scroll_to_bottom_keystroke)
        terminal_.scrollViewport(terminal::Terminal::ScrollViewport::toBottom());
    }
    if (!cleared) return Err(cleared.error());
    wakeRenderer();
  }
  return InputEffect::consumed;
}

// The modifiers the pointer sees, and its shape over modifier keys.
void Surface::keyPointerState(const KeyEvent& event) {
  const bool shift = (event.mods & input::mods::shift) != 0;
  if ((event.mods & input::mods::binding_mask) != mouse_.modifiers) {
    modsChanged(event.mods);
    bool reporting = false;
    bool captured = false;
    terminal::ansi::MouseShape shape;
    {
      std::lock_guard lock(renderer_state_lock_);
      reporting = mouseReportingActiveLocked();
      captured = shiftCapturableLocked();
      shape = terminal_.mouseShape();
    }
    if (!reporting || (shift && !captured)) {
      if (auto r = refreshLinksAtPointer(); !r)
        kLog.warn("failed to refresh links err={}", r.error());
    } else if (!shift) {
      performAction(
          HostAction::withValue(HostAction::Tag::mouse_shape, static_cast<int64_t>(shape)));
      performAction(HostAction::withText(HostAction::Tag::mouse_over_link, {}));
      wakeRenderer();
    }
  }

  switch (event.key) {
    case Key::alt_left:
    case Key::alt_right:
    case Key::meta_left:
    case Key::meta_right:
    case Key::shift_left:
    case Key::shift_right:
      break;
    default:
      return;
  }
  if (hovering_link_ || mouse_hidden_) return;
  bool reporting = false;
  {
    std::lock_guard lock(renderer_state_lock_);
    reporting = mouseReportingActiveLocked();
  }
  using terminal::ansi::MouseShape;
  MouseShape shape = MouseShape::default_;
  if (!reporting || shift)
    shape = (event.mods & input::mods::alt) ? MouseShape::crosshair : MouseShape::text;
  performAction(HostAction::withValue(HostAction::Tag::mouse_shape, static_cast<int64_t>(shape)));
}

// The key the focus call releases when the surface loses focus.
void Surface::rememberPressedKey(const KeyEvent& event) {
  KeyEvent held = event;
  held.text = {};
  const bool modifiers = (event.mods & input::mods::binding_mask) != 0;
  if (event.action != KeyEvent::Action::release) {
    if (event.key != Key::unidentified || modifiers) {
      pressed_key_ = held;
    } else {
      pressed_key_.reset();
    }
    return;
  }
  if (!pressed_key_) return;
  if (pressed_key_->key == event.key || event.key == Key::unidentified) {
    if (modifiers) {
      held.key = Key::unidentified;
      pressed_key_ = held;
    } else {
      pressed_key_.reset();
    }
    return;
  }
  pressed_key_ = held;
}

void Surface::releasePressedKeyOnFocusLoss() {
  if (!pressed_key_) return;
  KeyEvent e = *pressed_key_;
  pressed_key_.reset();
  e.action = KeyEvent::Action::release;
  const auto deliver = [this](const KeyEvent& release) {
    if (auto r = keyCallback(release); !r)
      kLog.warn("error releasing key on focus loss err={}", r.error());
  };
  const Key first = e.key;
  if (first != Key::unidentified) deliver(e);
  struct Side {
    Mods mod;
    Key left, right;
  };
  static constexpr Side kSides[] = {
      {input::mods::shift, Key::shift_left, Key::shift_right},
      {input::mods::ctrl, Key::control_left, Key::control_right},
      {input::mods::alt, Key::alt_left, Key::alt_right},
      {input::mods::super, Key::meta_left, Key::meta_right},
  };
  for (const Side& s : kSides) {
    if ((e.mods & s.mod) == 0) continue;
    e.mods = static_cast<Mods>(e.mods & ~s.mod);
    for (Key k : {s.left, s.right}) {
      if (k == first) continue;
      KeyEvent r = e;
      r.key = k;
      r.unshifted_codepoint = 0;
      deliver(r);
    }
  }
}

// ---- sequences, key tables and modifiers ----

void Surface::endKeySequence(SequenceEnd end, SequenceStorage storage) {
  performAction(HostAction::keySequenceEnd());
  sequence_set_ = nullptr;
  if (end == SequenceEnd::flush) {
    bool sent = false;
    for (termio::Message& m : queued_writes_) {
      if (readonly_ || !io_) {
        m.deinit();
        continue;
      }
      io_->mailbox().send(m, nullptr);
      sent = true;
    }
    if (sent) io_->mailbox().notify();
    queued_writes_.clear();
  } else {
    freeAll(queued_writes_);
  }
  if (storage == SequenceStorage::free) queued_writes_.shrink_to_fit();
}

Result<bool, Error> Surface::deactivateAllKeyTables() {
  if (key_tables_.empty()) return false;
  std::vector<KeyTableEntry>().swap(key_tables_);
  performAction(HostAction::keyTable(HostAction::KeyTable::deactivate_all));
  return true;
}

// ---- queries ----

bool Surface::keyIsBinding(const KeyEvent& event) const {
  if (event.action == KeyEvent::Action::release) return false;
  if (sequence_set_ != nullptr) return lookup(sequence_set_, event).has_value();
  for (size_t i = key_tables_.size(); i-- > 0;)
    if (lookup(key_tables_[i].set, event)) return true;
  return lookup(config_.keybind ? config_.keybind->set.get() : nullptr, event).has_value();
}

Mods Surface::keyTranslationMods(Mods mods) const {
  if (!config_.macos_option_as_alt) return mods;
  const Mods without_alt = static_cast<Mods>(mods & ~input::mods::alt);
  const bool right = (mods & input::mods::alt_right) != 0;
  switch (*config_.macos_option_as_alt) {
    case config::MacosOptionAsAlt::false_:
      return mods;
    case config::MacosOptionAsAlt::true_:
      return without_alt;
    case config::MacosOptionAsAlt::left:
      return right ? mods : without_alt;
    case config::MacosOptionAsAlt::right:
      return right ? without_alt : mods;
  }
  return mods;
}

// ---- encoding ----

Result<std::optional<termio::Message>, Error> Surface::encodeKey(const KeyEvent& event) {
  input::key_encode::Options opts;
  {
    std::lock_guard lock(renderer_state_lock_);
    using terminal::ansi::Mode;
    opts.cursor_key_application = terminal_.modes().get(Mode::cursor_keys);
    opts.keypad_key_application = terminal_.modes().get(Mode::keypad_keys);
    opts.ignore_keypad_with_numlock = terminal_.modes().get(Mode::ignore_keypad_with_numlock);
    opts.alt_esc_prefix = terminal_.modes().get(Mode::alt_esc_prefix);
    opts.modify_other_keys_state_2 =
        terminal_.flags().get(terminal::Terminal::Flags::kModifyOtherKeys2);
    opts.kitty_flags = terminal_.kittyKeyboardCurrent();
  }

  char buf[termio::Message::kSmallCapacity];
  input::ByteWriter fixed(buf);
  std::optional<input::ByteWriter> grown;
  input::ByteWriter* w = &fixed;
  if (auto r = input::key_encode::encode(fixed, event, opts); !r) {
    // Rare: a long text. Encode again into a buffer that grows.
    grown.emplace(std::span<char>(buf), alloc_);
    if (!grown->reserve(std::max<size_t>(2 * event.text.size(), 76)))
      return Err(Error::OutOfMemory);
    if (auto again = input::key_encode::encode(*grown, event, opts); !again)
      return Err(Error::OutOfMemory);
    w = &*grown;
  }
  if (w->empty()) return std::optional<termio::Message>{};
  const std::string_view bytes = w->bytes();
  recordInspectorPty(bytes);
  auto message = termio::Message::writeReq(&alloc_, bytes);
  if (!message) return Err(Error::OutOfMemory);
  return std::optional{*message};
}

}  // namespace nuvix::surface
