/*
 * Answers what a key action means (its modifier, its repeat rule) and compares and counts key
 * texts as a reader sees them, not byte by byte. Text comparison and hashing both go through ICU's
 * composed UTF-16 form, which keeps equality and hash in agreement. Pure ASCII text takes
 * shortcuts that avoid ICU in comparing and counting.
 */
#include "keyboard/keyboard_model.h"

#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <chrono>
#include <functional>

namespace velmoterm::keyboard {

namespace {

using namespace std::chrono_literals;

// The bytes are read as unsigned: where char is signed, a byte from 0x80 up would be negative and
// pass the test.
bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The text in UTF-16, invalid sequences as U+FFFD; empty when ICU refuses it.
std::u16string utf16Of(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // First pass without a buffer, only to learn the length. ICU then reports a buffer overflow,
  // which is the expected outcome here and not a failure.
  u_strFromUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string out(static_cast<size_t>(length), u'\0');
  // ICU functions return at once when the status already holds a failure, so the overflow must be
  // cleared before the second pass.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, nullptr, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &status);
  // The buffer has no room for a terminating zero; ICU gives only a warning for that, which
  // U_FAILURE does not count.
  if (U_FAILURE(status)) return {};
  return out;
}

// The canonical composition (NFC) of UTF-8 text, in UTF-16. ASCII is its own NFC.
std::u16string nfcOf(std::string_view s) {
  std::u16string in = utf16Of(s);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return in;
  const auto inLength = static_cast<int32_t>(in.size());
  int32_t length = unorm2_normalize(nfc, in.data(), inLength, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return in;
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(nfc, in.data(), inLength, out.data(), length, &status);
  // When normalising fails the text is used uncomposed, so comparison falls back to equal code
  // units.
  return U_FAILURE(status) ? in : out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Only when both are ASCII do different bytes settle it. With one ASCII side the composed forms
  // must be compared: the Kelvin sign equals K.
  if (isAscii(a) && isAscii(b)) return false;
  return nfcOf(a) == nfcOf(b);
}

}  // namespace

ModifierPolicy policyOf(ModifierKey key) {
  const ModifierTapBehavior tap = key == ModifierKey::shift
                                      ? ModifierTapBehavior::shiftTap
                                      : ModifierTapBehavior::oneShotWithDoubleTapLock;
  return ModifierPolicy{
      .tapBehavior = tap, .quickTapThreshold = 300ms, .consumesAfterChordOutput = true};
}

KeyAction KeyAction::character(std::string text) {
  return KeyAction(Kind::character, std::move(text));
}

std::optional<ModifierKey> KeyAction::modifierKey() const {
  switch (kind_) {
    case Kind::shift:
      return ModifierKey::shift;
    case Kind::ctrl:
      return ModifierKey::ctrl;
    case Kind::alt:
      return ModifierKey::alt;
    default:
      return std::nullopt;
  }
}

std::optional<KeyRepeatBehavior> KeyAction::repeatBehavior() const {
  switch (kind_) {
    case Kind::backspace:
      return KeyRepeatBehavior::acceleratedBackspace();
    case Kind::character:
    case Kind::space:
    case Kind::arrowUp:
    case Kind::arrowDown:
    case Kind::arrowLeft:
    case Kind::arrowRight:
      return KeyRepeatBehavior::standard();
    default:
      return std::nullopt;
  }
}

bool KeyAction::operator==(const KeyAction& other) const {
  if (kind_ != other.kind_) return false;
  // Texts matter only for characters; two actions of another kind are equal by kind alone.
  return kind_ != Kind::character || canonicallyEquivalent(text_, other.text_);
}

size_t KeyAction::hash() const {
  size_t h = static_cast<size_t>(kind_);
  if (kind_ != Kind::character) return h;
  // Equivalent texts hash alike: the hash is of the composed form (which may be ASCII
  // for a text that is not, as the Kelvin sign composes to K).
  const size_t text = std::hash<std::u16string>{}(nfcOf(text_));
  return h ^ (text + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  if (isAscii(text)) {
    // CR LF is one cluster; every other ASCII character is one of its own.
    size_t count = text.size();
    // "a\r\n" has 3 bytes and one CR LF pair, so it counts 2.
    for (size_t i = 1; i < text.size(); ++i)
      if (text[i - 1] == '\r' && text[i] == '\n') --count;
    return count;
  }
  const std::u16string utf16 = utf16Of(text);
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it =
      ubrk_open(UBRK_CHARACTER, "", utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  // Without a break iterator the UTF-16 length stands in, which can exceed the number of clusters.
  if (U_FAILURE(status)) return utf16.size();
  size_t count = 0;
  ubrk_first(it);
  // Each boundary after the first closes one cluster, so the steps taken equal the clusters.
  while (ubrk_next(it) != UBRK_DONE)
    ++count;
  ubrk_close(it);
  return count;
}

}  // namespace velmoterm::keyboard
