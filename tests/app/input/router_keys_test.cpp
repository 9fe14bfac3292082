// Key actions to terminal bytes with every kind of modifier, and what the router leaves
// of the keyboard's one-shot, locked and held modifiers.
#include <functional>
#include <map>

#include "input_fixture.h"
#include "keyboard/keyboard_layouts.h"

namespace velmoterm::input::testing {
namespace {

using keyboard::ShiftState;

// The modifier state a row begins with. KeyEncoding::apply makes one-shots with a tap, locks with
// lock and holds with beginModifierHold, and these differ in how long they last.
enum class Start {
  none,
  oneShotShift,
  capsLock,
  heldShift,
  oneShotCtrl,
  lockedCtrl,
  heldCtrl,
  oneShotAlt,
  ctrlAlt,
  altShift
};

// The sent list has one entry for each key that produces bytes, not for each action, so a silent
// action simply has no entry. Grouping matters: two keys sent in one call would not match.
struct KeyCase {
  const char* name;
  Start setup;
  std::vector<KeyAction> actions;
  std::vector<Bytes> sent;
};

const KeyAction a = KeyAction::character("a");
const KeyAction c = KeyAction::character("c");

std::vector<KeyCase> keyCases() {
  using K = KeyAction;
  const auto ch = [](const char* t) { return K::character(t); };
  // Ctrl keeps the low five bits: 'c' is 0x63 and 'C' is 0x43, and both give 0x03. '?' and '/' are
  // exceptions, giving 0x7F and 0x1F. The character is upper-cased first and only its first scalar
  // is used, so "ß" becomes "SS", then 'S' (0x53), then 0x13. Alt puts one 0x1B before the whole
  // key, even when that key is itself an escape sequence, so Alt with the up arrow starts with
  // two. An empty text sends nothing by itself but still lets Alt's escape out.
  return {
      {"plain keys",
       Start::none,
       {Kind::backspace, Kind::enter, Kind::space, Kind::escape, Kind::tab},
       {{0x7F}, {0x0D}, {0x20}, {0x1B}, {0x09}}},
      {"cursor keys are always the normal form",
       Start::none,
       {Kind::arrowUp, Kind::arrowDown, Kind::arrowRight, Kind::arrowLeft},
       {{0x1B, '[', 'A'}, {0x1B, '[', 'B'}, {0x1B, '[', 'C'}, {0x1B, '[', 'D'}}},
      {"caps lock does not make Tab a back-tab",
       Start::capsLock,
       {Kind::tab, a, a},
       {{0x09}, {'A'}, {'A'}}},
      {"one-shot shift: back-tab once",
       Start::oneShotShift,
       {Kind::tab, Kind::tab},
       {{0x1B, '[', 'Z'}, {0x09}}},
      {"one-shot shift: one upper-case letter", Start::oneShotShift, {a, a}, {{'A'}, {'a'}}},
      {"held shift upper-cases and back-tabs",
       Start::heldShift,
       {a, Kind::tab, a},
       {{'A'}, {0x1B, '[', 'Z'}, {'A'}}},
      {"shift changes no cursor key", Start::heldShift, {Kind::arrowUp}, {{0x1B, '[', 'A'}}},
      {"locked ctrl stays", Start::lockedCtrl, {c, c}, {{0x03}, {0x03}}},
      {"one-shot ctrl is spent on one key", Start::oneShotCtrl, {c, c}, {{0x03}, {'c'}}},
      {"held ctrl", Start::heldCtrl, {ch("C"), ch("z")}, {{0x03}, {0x1A}}},
      {"ctrl with the at sign to the underscore",
       Start::lockedCtrl,
       {ch("@"), ch("["), ch("\\"), ch("]"), ch("^"), ch("_")},
       {{0x00}, {0x1B}, {0x1C}, {0x1D}, {0x1E}, {0x1F}}},
      {"ctrl with the other keys of the symbols row is xterm's control byte",
       Start::lockedCtrl,
       {ch("?"), ch("`"), ch("{"), ch("|"), ch("}"), ch("~"), ch("/")},
       {{0x7F}, {0x00}, {0x1B}, {0x1C}, {0x1D}, {0x1E}, {0x1F}}},
      {"ctrl with e-acute is its text", Start::lockedCtrl, {ch("é")}, {{0xC3, 0xA9}}},
      {"ctrl with sharp s is ctrl-S (its upper case is SS)",
       Start::oneShotCtrl,
       {ch("ß")},
       {{0x13}}},
      {"ctrl keeps only the first scalar", Start::oneShotCtrl, {ch("ab")}, {{0x01}}},
      {"ctrl with the special keys as xterm sends them",
       Start::lockedCtrl,
       {Kind::arrowLeft, Kind::space, Kind::enter, Kind::backspace, Kind::tab, Kind::escape},
       {{0x1B, '[', 'D'}, {0x00}, {0x0D}, {0x08}, {0x09}, {0x1B}}},
      {"alt prefixes escape once", Start::oneShotAlt, {ch("x"), ch("x")}, {{0x1B, 'x'}, {'x'}}},
      {"alt with special keys", Start::oneShotAlt, {Kind::arrowUp}, {{0x1B, 0x1B, '[', 'A'}}},
      {"alt with backspace", Start::oneShotAlt, {Kind::backspace}, {{0x1B, 0x7F}}},
      {"alt with enter", Start::oneShotAlt, {Kind::enter}, {{0x1B, 0x0D}}},
      {"alt with an empty text sends escape alone", Start::oneShotAlt, {ch("")}, {{0x1B}}},
      {"alt with shift and tab", Start::altShift, {Kind::tab}, {{0x1B, 0x1B, '[', 'Z'}}},
      {"ctrl and alt", Start::ctrlAlt, {ch("x")}, {{0x1B, 0x18}}},
      {"line breaks in a text become CR",
       Start::none,
       {ch("a\r\nb"), ch("a\nb"), ch("a\rb")},
       {{'a', 0x0D, 'b'}, {'a', 0x0D, 'b'}, {'a', 0x0D, 'b'}}},
      {"an empty text sends nothing", Start::none, {ch(""), Kind::enter}, {{0x0D}}},
      {"upper case uses the full case mapping",
       Start::capsLock,
       {ch("é"), ch("ß")},
       {{0xC3, 0x89}, {'S', 'S'}}},
      {"actions without bytes",
       Start::none,
       {Kind::directionPad, Kind::dictation, Kind::symbolLayer, Kind::shift},
       {}},
  };
}

class KeyEncoding : public RouterFixture, public ::testing::WithParamInterface<KeyCase> {
 protected:
  // Runs once before the row's first key, and nothing renews the state between keys. That is why a
  // one-shot row expects its second key to be plain.
  void apply(Start setup) {
    switch (setup) {
      case Start::none:
        return;
      case Start::oneShotShift:
        return tap(Kind::shift);
      case Start::capsLock:
        // Caps lock is the locked form of Shift. It upper-cases letters but, unlike a one-shot or
        // held Shift, leaves Tab alone.
        return lock(Kind::shift);
      case Start::heldShift:
        // The hold is never ended, so it covers every key of the row.
        return state.beginModifierHold(keyboard::ModifierKey::shift);
      case Start::oneShotCtrl:
        return tap(Kind::ctrl);
      case Start::lockedCtrl:
        return lock(Kind::ctrl);
      case Start::heldCtrl:
        return state.beginModifierHold(keyboard::ModifierKey::ctrl);
      case Start::oneShotAlt:
        return tap(Kind::alt);
      case Start::ctrlAlt:
        // Tapping a second modifier does not spend the first, so both one-shots apply to the same
        // key.
        tap(Kind::ctrl);
        return tap(Kind::alt);
      case Start::altShift:
        tap(Kind::alt);
        return tap(Kind::shift);
    }
  }
};

TEST_P(KeyEncoding, SendsTheKeysBytes) {
  apply(GetParam().setup);
  for (const KeyAction& action : GetParam().actions)
    press(action);
  EXPECT_EQ(sink->sentBytes(), GetParam().sent);
  // The sizes agree only when no call was of another kind, such as a paste or a status line, which
  // the comparison of bytes alone could miss.
  EXPECT_EQ(sink->sentBytes().size(), sink->calls.size()) << "only raw bytes were sent";
}

// Each character that is not a letter or digit turns into its own underscore, so "one-shot shift:
// back-tab once" becomes "one_shot_shift__back_tab_once". Two names that differ only in
// punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Table, KeyEncoding, ::testing::ValuesIn(keyCases()), [](const auto& p) {
  std::string name;
  for (char ch : std::string(p.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST_F(RouterFixture, OneShotShiftReturnsToLowerCaseAfterBackTab) {
  tap(Kind::shift);
  // Confirms the one-shot first, as the final check would also pass if Shift had never been set.
  ASSERT_EQ(state.shiftState(), ShiftState::shifted);
  press(Kind::tab);
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
}

TEST_F(RouterFixture, LockedModifiersStayAndOneShotsGoAfterOutput) {
  lock(Kind::ctrl);
  // Ctrl is locked and Alt is a one-shot, so a single key has to treat the two differently: it
  // spends Alt and keeps Ctrl.
  tap(Kind::alt);
  type("x");
  EXPECT_TRUE(state.isModifierLocked(keyboard::ModifierKey::ctrl));
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::alt));
}

TEST_F(RouterFixture, ModifierTapsSendNothingAndConsumeNothing) {
  tap(Kind::ctrl);
  tap(Kind::alt);
  EXPECT_TRUE(sink->calls.empty());
  // Ctrl must outlast the tap on Alt, which is what makes combinations of one-shots possible.
  EXPECT_TRUE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  EXPECT_TRUE(state.isModifierActive(keyboard::ModifierKey::alt));
}

TEST_F(RouterFixture, DirectionPadMarksHoldsUsedButConsumesNoOneShot) {
  tap(Kind::ctrl);
  // Sets up both kinds at once, because the pad treats them differently: the one-shot Ctrl stays
  // for a later key while the held Alt is marked as used.
  state.beginModifierHold(keyboard::ModifierKey::alt);
  press(Kind::directionPad);
  EXPECT_TRUE(sink->calls.empty());
  EXPECT_TRUE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  // Ending a hold returns whether it was used, so this call is both the release and the check.
  EXPECT_TRUE(state.endModifierHold(keyboard::ModifierKey::alt)) << "the hold was used";
}

TEST_F(RouterFixture, SymbolLayerTogglesAndConsumesOneShots) {
  tap(Kind::ctrl);
  // The layer switch sends no bytes but still counts as a key that spends one-shots, unlike the
  // direction pad.
  press(Kind::symbolLayer);
  EXPECT_EQ(state.layer(), keyboard::KeyboardLayer::symbols);
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
}

TEST_F(RouterFixture, DictationTapConsumesOneShotsAndSendsNothing) {
  tap(Kind::ctrl);
  // Nothing is settled here, so the check covers what the router does at once on the key: Ctrl is
  // gone before any dictation result exists.
  press(Kind::dictation);
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  EXPECT_TRUE(sink->calls.empty());
}

TEST_F(RouterFixture, WithoutASinkNothingIsSentButOneShotsAreConsumed) {
  // Without an attached sink the bytes have nowhere to go, but the keyboard state must change just
  // as it would with one.
  TerminalInputRouter bare(pasteboard, services());
  tap(Kind::ctrl);
  bare.handleKeyAction(Kind::backspace, state);
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  // A sink attached to the fixture's router hears nothing of another router.
  EXPECT_TRUE(sink->calls.empty());
}

TEST_F(RouterFixture, AFreedSinkReadsAsNone) {
  auto gone = std::make_shared<RecordingSink>();
  // Replaces the fixture's sink, which itself stays alive. The last check can therefore show that
  // the router does not return to it.
  router.attach(gone);
  std::weak_ptr<RecordingSink> watch = gone;
  // Drops the only strong reference left in the test. If the router owned the sink, the weak
  // pointer would not expire and the assertion below would fail.
  gone.reset();
  ASSERT_TRUE(watch.expired()) << "the router keeps no sink alive";
  tap(Kind::ctrl);
  press(Kind::enter);
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  EXPECT_TRUE(sink->calls.empty()) << "attach replaced the earlier sink";
}

// What xterm 379 (US keyboard, default resources) sends for Ctrl with each character of
// the two layers, read from the pty of an xterm typed into by xdotool.
const std::map<std::string, uint8_t>& xtermCtrlBytes() {
  // Built once, on the first call, by the lambda that is called on the spot. Later calls return
  // the same map.
  static const std::map<std::string, uint8_t> bytes = [] {
    // Characters with no control form keep their own ASCII code, such as '-' as 0x2D. The digits 3
    // to 7 give 0x1B to 0x1F in order, while 2 gives 0x00 and 8 gives 0x7F.
    std::map<std::string, uint8_t> m{
        {"-", 0x2D}, {"~", 0x1E}, {"/", 0x1F},  {".", 0x2E}, {"1", 0x31}, {"2", 0x00},
        {"3", 0x1B}, {"4", 0x1C}, {"5", 0x1D},  {"6", 0x1E}, {"7", 0x1F}, {"8", 0x7F},
        {"9", 0x39}, {"0", 0x30}, {"!", 0x21},  {"?", 0x7F}, {"@", 0x00}, {"#", 0x23},
        {"$", 0x24}, {"^", 0x1E}, {"&", 0x26},  {"*", 0x2A}, {"(", 0x28}, {")", 0x29},
        {",", 0x2C}, {"_", 0x1F}, {"=", 0x3D},  {"|", 0x1C}, {"[", 0x1B}, {"]", 0x1D},
        {"{", 0x1B}, {"}", 0x1D}, {"\\", 0x1C}, {"'", 0x27}, {"\"", 0x22}};
    // Letters are numbered from 1: 'a' gives 0x01, 'v' gives 0x16 and 'z' gives 0x1A. Only lower
    // case is entered, so the letter layer's actions have to carry lower-case text.
    for (char c = 'a'; c <= 'z'; ++c)
      m[std::string(1, c)] = static_cast<uint8_t>(c - 'a' + 1);
    return m;
  }();
  return bytes;
}

// xterm's bytes for Ctrl with the keys that are no character (the cursor keys are the
// direction pad's, checked in the table above).
std::optional<Bytes> xtermCtrlSpecialBytes(Kind kind) {
  switch (kind) {
    case Kind::escape:
      return Bytes{0x1B};
    case Kind::tab:
      return Bytes{0x09};
    case Kind::backspace:
      return Bytes{0x08};
    case Kind::enter:
      return Bytes{0x0D};
    case Kind::space:
      return Bytes{0x00};
    // No value tells the caller to skip the key, which differs from an expected empty byte string.
    default:
      return std::nullopt;
  }
}

TEST_F(RouterFixture, CtrlWithEveryKeyOfBothLayersSendsWhatXtermSends) {
  // A lock is used because a one-shot would be spent on the first key and leave the rest of the
  // walk without Ctrl.
  lock(Kind::ctrl);
  for (const auto& rows :
       {keyboard::KeyboardLayouts::letterRows(), keyboard::KeyboardLayouts::symbolRows()}) {
    for (const keyboard::KeyRow& row : rows) {
      for (const keyboard::KeyDefinition& key : row) {
        const KeyAction& action = key.action;
        std::optional<Bytes> expected;
        if (action.kind() == Kind::character) {
          const auto found = xtermCtrlBytes().find(action.text());
          // A character key added to either layer fails here until the table has its byte, so a
          // new key cannot go unchecked.
          ASSERT_NE(found, xtermCtrlBytes().end()) << "no xterm byte for " << key.id;
          // Ctrl+V pastes; the clipboard is empty, so it is the key's own byte.
          expected = Bytes{found->second};
        } else {
          expected = xtermCtrlSpecialBytes(action.kind());
          // The skip comes before the press, so the layouts' own modifier and layer keys never
          // change the state in the middle of the walk.
          if (!expected) continue;  // a modifier, the layer switch, the pad, dictation
        }
        // Each key is judged alone. Without this the sink would still hold the calls of the keys
        // before it.
        sink->calls.clear();
        press(action);
        EXPECT_EQ(sink->sentBytes(), std::vector<Bytes>{*expected}) << key.id;
        // Asserted after each key, because a lost lock would make all later comparisons fail for a
        // reason that has nothing to do with their keys.
        ASSERT_TRUE(state.isModifierLocked(keyboard::ModifierKey::ctrl));
      }
    }
  }
}

}  // namespace
}  // namespace velmoterm::input::testing
