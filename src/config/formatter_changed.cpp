// The change tests: whether a key's value differs between two records, by the equality
// of its value type (never by the written text: a NaN always differs).
#include <cmath>

#include "config/formatter.h"

namespace nuvix::config::formatter {

namespace {

// Each scalar type has an overload of its own so that calls match exactly; an `int` argument, for
// one, would be ambiguous between them.
bool eq(bool a, bool b) {
  return a == b;
}
bool eq(uint8_t a, uint8_t b) {
  return a == b;
}
bool eq(uint32_t a, uint32_t b) {
  return a == b;
}
bool eq(uint64_t a, uint64_t b) {
  return a == b;
}
bool eq(int16_t a, int16_t b) {
  return a == b;
}
bool eq(float a, float b) {
  return a == b;  // IEEE: 0 equals -0, a NaN equals nothing
}
bool eq(double a, double b) {
  return a == b;
}
bool eq(std::string_view a, std::string_view b) {
  return a == b;
}
template <ConfigEnum E>
bool eq(E a, E b) {
  return a == b;
}
template <ConfigFlags F>
bool eq(const F& a, const F& b) {
  return a == b;
}
bool eq(Color a, Color b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
// The color counts only under the color tag. Two values with the same other tag are equal even if
// their unused color fields differ.
bool eq(const TerminalColor& a, const TerminalColor& b) {
  return a.tag == b.tag && (a.tag != TerminalColor::Tag::color || eq(a.color, b.color));
}
bool eq(const BoldColor& a, const BoldColor& b) {
  return a.tag == b.tag && (a.tag != BoldColor::Tag::color || eq(a.color, b.color));
}
bool eq(const Palette& a, const Palette& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!eq(a[i], b[i])) return false;
  return true;
}
bool eq(Duration a, Duration b) {
  return a.ns == b.ns;
}
bool eq(const WindowPadding& a, const WindowPadding& b) {
  return a.top_left == b.top_left && a.bottom_right == b.bottom_right;
}
bool eq(const MouseScrollMultiplier& a, const MouseScrollMultiplier& b) {
  return eq(a.precision, b.precision) && eq(a.discrete, b.discrete);
}
bool eq(const BackgroundBlur& a, const BackgroundBlur& b) {
  return a.tag == b.tag && (a.tag != BackgroundBlur::Tag::radius || a.radius == b.radius);
}
// The tag decides which field is meaningful, so 50 pixels and 50 percent differ, and the field not
// in use is never compared.
bool eq(const QuickTerminalSize::Size& a, const QuickTerminalSize::Size& b) {
  if (a.tag != b.tag) return false;
  return a.tag == QuickTerminalSize::Size::Tag::pixels ? a.pixels == b.pixels
                                                       : eq(a.percentage, b.percentage);
}
// Declared ahead of its definition because the next overload compares optional sizes, while the
// definition itself has to stay below the overloads it calls.
template <class T>
bool eq(const std::optional<T>& a, const std::optional<T>& b);
bool eq(const QuickTerminalSize& a, const QuickTerminalSize& b) {
  return eq(a.primary, b.primary) && eq(a.secondary, b.secondary);
}
bool eq(const FontStyle& a, const FontStyle& b) {
  return a.tag == b.tag && (a.tag != FontStyle::Tag::name || a.name == b.name);
}
// An absolute modifier and a percentage are never equal, even where both would have the same
// effect on a metric.
bool eq(const MetricModifier& a, const MetricModifier& b) {
  if (a.tag != b.tag) return false;
  return a.tag == MetricModifier::Tag::absolute ? a.absolute == b.absolute
                                                : eq(a.percent, b.percent);
}
bool eq(const Theme& a, const Theme& b) {
  return a.light == b.light && a.dark == b.dark;
}
bool eq(const Path& a, const Path& b) {
  return a.kind == b.kind && a.path == b.path;
}
// Order matters: the lists must have the same length and match position by position, so "a", "b"
// differs from "b", "a". Two empty lists are equal without a call to `same`.
template <class T, class Fn>
bool eqList(const ArenaList<T>& a, const ArenaList<T>& b, Fn same) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
bool eq(const ColorList& a, const ColorList& b) {
  return eqList(a.colors, b.colors, [](Color x, Color y) { return eq(x, y); });
}
// A shell command and a direct one differ even when their text is the same. Direct commands are
// compared argument by argument, so "a b" as one argument differs from "a" and "b" as two.
bool eq(const Command& a, const Command& b) {
  if (a.tag != b.tag) return false;
  if (a.tag == Command::Tag::shell) return a.shell == b.shell;
  return eqList(a.args, b.args, [](std::string_view x, std::string_view y) { return x == y; });
}
bool eq(const RepeatableString& a, const RepeatableString& b) {
  return eqList(a.list, b.list, [](std::string_view x, std::string_view y) { return x == y; });
}
bool eq(const RepeatableFontVariation& a, const RepeatableFontVariation& b) {
  return eqList(a.list, b.list, [](const FontVariation& x, const FontVariation& y) {
    // The value goes through the floating-point overload, so a variation holding a NaN makes the
    // list differ even from itself.
    return x.id == y.id && eq(x.value, y.value);
  });
}
bool eq(const RepeatableCodepointMap& a, const RepeatableCodepointMap& b) {
  return eqList(a.list, b.list, [](const CodepointMapEntry& x, const CodepointMapEntry& y) {
    return x.first == y.first && x.last == y.last && x.family == y.family;
  });
}
bool eq(const RepeatableClipboardCodepointMap& a, const RepeatableClipboardCodepointMap& b) {
  return eqList(a.list, b.list,
                [](const ClipboardCodepointMapEntry& x, const ClipboardCodepointMapEntry& y) {
                  if (x.first != y.first || x.last != y.last) return false;
                  // The tags are compared first, since the tag selects whether the code point or
                  // the text is the replacement in use.
                  if (x.replacement.tag != y.replacement.tag) return false;
                  return x.replacement.tag == ClipboardReplacement::Tag::codepoint
                             ? x.replacement.codepoint == y.replacement.codepoint
                             : x.replacement.text == y.replacement.text;
                });
}
bool eq(const RepeatablePath& a, const RepeatablePath& b) {
  return eqList(a.list, b.list, [](const Path& x, const Path& y) { return eq(x, y); });
}
bool eq(const RepeatableReadableIO& a, const RepeatableReadableIO& b) {
  return eqList(a.list, b.list, [](const ReadableIO& x, const ReadableIO& y) {
    return x.tag == y.tag && x.text == y.text;
  });
}
// The environment: the same names with the same values, in any order.
bool eq(const RepeatableStringMap& a, const RepeatableStringMap& b) {
  // Looking up a's names in b is enough once the sizes match, provided no name repeats: an extra
  // name in b would then leave one of a's names without a partner.
  if (a.list.size() != b.list.size()) return false;
  for (const auto& e : a.list) {
    const std::string_view* other = b.get(e.key);
    if (other == nullptr || *other != e.value) return false;
  }
  return true;
}
bool eq(const RepeatableCommand& a, const RepeatableCommand& b) {
  return eqList(a.list, b.list, equalCommand);
}
bool eq(const RepeatableLink& a, const RepeatableLink& b) {
  return eqList(a.list, b.list, [](const Link& x, const Link& y) {
    if (x.action != y.action || x.highlight != y.highlight || x.regex != y.regex) return false;
    // The highlights are already known to be equal here, so testing x alone covers both links.
    // Modifiers matter only for the two highlights that use them; for the others a leftover
    // difference is ignored.
    const bool mods =
        x.highlight == Link::Highlight::always_mods || x.highlight == Link::Highlight::hover_mods;
    return !mods || x.highlight_mods == y.highlight_mods;
  });
}
// A missing main set equals an empty one, so an allocated set without bindings is no change.
// Tables are matched by name, which makes their order irrelevant, but an empty table still counts:
// adding one changes the number of tables.
bool eq(const Keybinds& a, const Keybinds& b) {
  static const input::Binding::Set kEmpty;
  const auto& sa = a.set != nullptr ? *a.set : kEmpty;
  const auto& sb = b.set != nullptr ? *b.set : kEmpty;
  if (!equalSet(sa, sb) || a.tables.size() != b.tables.size()) return false;
  for (const auto& t : a.tables) {
    const input::Binding::Set* other = b.table(t.name);
    if (other == nullptr) return false;
    if (!equalSet(t.set != nullptr ? *t.set : kEmpty, *other)) return false;
  }
  return true;
}
// Two absent values are equal, and an absent one differs from any present one, even a zero. For
// built-in types the inner call finds only overloads declared above this point, so a new overload
// belongs before it.
template <class T>
bool eq(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

using Action = input::Binding::Action;

// Equal actions: the same tag and parameter, a float parameter compared as a number.
bool equalAction(const Action& a, const Action& b) {
  if (a.tag != b.tag) return false;
  // By number, 0 and -0 are the same parameter, and an action with a NaN parameter differs from
  // itself.
  if (Action::paramOf(a.tag) == Action::Param::f32) return a.f32 == b.f32;
  return a == b;
}

}  // namespace

bool equalCommand(const input::Command& a, const input::Command& b) {
  return equalAction(a.action, b.action) && a.title == b.title && a.description == b.description;
}

// Equal sizes and a match in b for each trigger of a make the sets equal, whatever order they are
// stored in. A leader leads to a nested set, compared by recursion, so a sequence of three keys
// goes two sets deep below this one. A leader never equals a leaf on the same trigger.
bool equalSet(const input::Binding::Set& a, const input::Binding::Set& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [trigger, value] : a.bindings()) {
    const auto* other = b.get(trigger);
    if (other == nullptr || value.isLeader() != other->isLeader()) return false;
    if (value.isLeader()) {
      if (!equalSet(*value.leader, *other->leader)) return false;
      continue;
    }
    // The flags are part of the value: the same action on the same trigger is still a change when
    // its flags differ.
    if (!equalAction(value.leaf.action, other->leaf.action) ||
        value.leaf.flags != other->leaf.flags)
      return false;
  }
  return true;
}

// The key table expands to one case per key, and overload resolution picks the comparison from the
// field's type. A key of a new type therefore needs its own `eq` above. The final return serves
// values that match no case.
bool changed(const Config& config, const Config& other, KeyId key) {
  switch (key) {
#define NUVIX_CHANGED_CASE(field, name, type, def, traits) \
  case KeyId::field:                                       \
    return !eq(config.field, other.field);
    NUVIX_CONFIG_KEYS(NUVIX_CHANGED_CASE)
#undef NUVIX_CHANGED_CASE
  }
  return false;
}

}  // namespace nuvix::config::formatter
