// The per-key dispatch: one key and its value applied to the record, by the key's type.
#include <cmath>
#include <new>
#include <type_traits>

#include "config/config.h"
#include "config/values.h"
#include "os/log.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kCliLog{"cli"};

// The largest font size in points a value may set.
constexpr float kMaxFontSize = 255.0f;

// ---- one overload per kind of field --------------------------------------------------

Result<void, Error> parseValue(Arena&, bool& field, Value v) {
  // A missing value means true, so a bare key turns the flag on; the overloads below for numbers,
  // enums, flags and texts answer ValueRequired instead. An empty value does not get here through
  // parseIntoField, which resets the field first.
  if (!v) {
    field = true;
    return ok();
  }
  auto b = parseBool(*v);
  if (!b) return Err(Error::InvalidValue);
  field = *b;
  return ok();
}

template <class T>
requires(std::is_integral_v<T> &&
         !std::is_same_v<T, bool>) Result<void, Error> parseValue(Arena&, T& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto n = parseInt<T>(*v);
  if (!n) return Err(Error::InvalidValue);
  field = *n;
  return ok();
}

Result<void, Error> parseValue(Arena&, float& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto f = parseFloat32(*v);
  if (!f) return Err(Error::InvalidValue);
  field = *f;
  return ok();
}

Result<void, Error> parseValue(Arena&, double& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto f = parseFloat64(*v);
  if (!f) return Err(Error::InvalidValue);
  field = *f;
  return ok();
}

template <ConfigEnum E>
Result<void, Error> parseValue(Arena&, E& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto e = parseEnum<E>(*v);
  if (!e) return Err(Error::InvalidValue);
  field = *e;
  return ok();
}

template <ConfigFlags F>
Result<void, Error> parseValue(Arena&, F& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto f = parseFlags<F>(*v);
  if (!f) return Err(Error::InvalidValue);
  field = *f;
  return ok();
}

// Stores a zero-terminated copy made in the arena, so the field does not depend on how long the
// caller's text lives. If the copy fails, the old text stays.
Result<void, Error> parseValue(Arena& arena, std::string_view& field, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto copy = arena.dupeZ(*v);
  if (!copy) return Err(Error::OutOfMemory);
  field = *copy;
  return ok();
}

// Types whose parser returns a new value: stored only on success.
template <class T, class Parser>
Result<void, Error> store(T& field, Value v, Parser parse) {
  auto r = parse(v);
  if (!r) return Err(r.error());
  field = *r;
  return ok();
}

Result<void, Error> parseValue(Arena&, Color& f, Value v) {
  return store(f, v, parseColor);
}
Result<void, Error> parseValue(Arena&, TerminalColor& f, Value v) {
  return store(f, v, parseTerminalColor);
}
Result<void, Error> parseValue(Arena&, BoldColor& f, Value v) {
  return store(f, v, parseBoldColor);
}
Result<void, Error> parseValue(Arena&, Duration& f, Value v) {
  return store(f, v, parseDuration);
}
Result<void, Error> parseValue(Arena&, WindowPadding& f, Value v) {
  return store(f, v, parseWindowPadding);
}
Result<void, Error> parseValue(Arena&, WindowDecoration& f, Value v) {
  return store(f, v, parseWindowDecoration);
}
Result<void, Error> parseValue(Arena&, MetricModifier& f, Value v) {
  return store(f, v, parseMetricModifier);
}
Result<void, Error> parseValue(Arena&, BackgroundBlur& f, Value v) {
  return store(f, v, parseBackgroundBlur);
}
Result<void, Error> parseValue(Arena&, QuickTerminalSize& f, Value v) {
  return store(f, v, parseQuickTerminalSize);
}

// Types whose parser works on the field.
Result<void, Error> parseValue(Arena&, Palette& f, Value v) {
  return parsePalette(f, v);
}
Result<void, Error> parseValue(Arena& a, FontStyle& f, Value v) {
  return parseFontStyle(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableString& f, Value v) {
  return parseRepeatableString(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableFontVariation& f, Value v) {
  return parseFontVariation(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableCodepointMap& f, Value v) {
  return parseCodepointMap(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableClipboardCodepointMap& f, Value v) {
  return parseClipboardCodepointMap(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableStringMap& f, Value v) {
  return parseStringMap(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableReadableIO& f, Value v) {
  return parseReadableIO(a, f, v);
}
Result<void, Error> parseValue(Arena& a, Command& f, Value v) {
  return parseCommand(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatablePath& f, Value v) {
  return parseRepeatablePath(a, f, v);
}
Result<void, Error> parseValue(Arena& a, ColorList& f, Value v) {
  return parseColorList(a, f, v);
}
Result<void, Error> parseValue(Arena& a, Theme& f, Value v) {
  return parseTheme(a, f, v);
}
Result<void, Error> parseValue(Arena& a, MouseScrollMultiplier& f, Value v) {
  return parseMouseScrollMultiplier(a, f, v);
}
Result<void, Error> parseValue(Arena& a, Keybinds& f, Value v) {
  return parseKeybind(a, f, v);
}
Result<void, Error> parseValue(Arena& a, RepeatableCommand& f, Value v) {
  return parseCommandPaletteEntry(a, f, v);
}
// Reached for a missing or non-empty value. parseIntoField answers an empty one through
// resetField, which puts the declared default back.
Result<void, Error> parseValue(Arena&, RepeatableLink&, Value) {
  return Err(Error::NotImplemented);  // links cannot be added through the configuration
}

// An optional path given no path (no value, or nothing left of the text) stays unset.
Result<void, Error> parseValue(Arena& a, std::optional<Path>& f, Value v) {
  // A missing value goes to parsePath as empty text. Success with parsed still false leaves the
  // optional as it was, so a path set earlier survives too.
  Path fresh = f.value_or(Path{});
  bool parsed = false;
  if (auto r = parsePath(a, fresh, v.value_or(std::string_view{}), &parsed); !r) return r;
  if (parsed) f = fresh;
  return ok();
}

// Optional fields: the parser works on the present value, or on a fresh one that is
// stored, and the field marked set, only when parsing succeeds.
template <class T>
Result<void, Error> parseValue(Arena& a, std::optional<T>& f, Value v) {
  // The inner call finds its overload by ordinary lookup from this point, since argument-dependent
  // lookup does not reach into the unnamed namespace. An overload for a new type must therefore be
  // declared above this template to work for optional fields.
  T fresh = f.has_value() ? *f : T{};
  if (auto r = parseValue(a, fresh, v); !r) return r;
  f = fresh;
  return ok();
}

// The keys with a check beyond their type's grammar: a font size must lie in
// (0, kMaxFontSize]. It is parsed aside so that a size out of range never replaces the
// current one.
template <class T>
Result<void, Error> applyField(Config& c, KeyId id, T& field, Value v) {
  if constexpr (std::is_same_v<T, float>) {
    if (id == KeyId::font_size) {
      float size = field;
      if (auto r = parseValue(*c._arena, size, v); !r) return r;
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too. A size of 255 passes, while 0, -1 and 255.5 give InvalidValue and leave the field
      // alone.
      if (!(size > 0.0f && size <= kMaxFontSize)) return Err(Error::InvalidValue);
      field = size;
      return ok();
    }
  }
  return parseValue(*c._arena, field, v);
}

// An empty value: the key's declared default, with two keys rebuilt from their tables.
template <class T>
Result<void, Error> resetField(Config&, T& field, T def) {
  field = def;
  return ok();
}
// This overload and the next win over the template because a non-template function is preferred on
// an equal match. Both ignore the declared default passed in and refill the field from the
// built-in table.
Result<void, Error> resetField(Config& c, Keybinds& field, const Keybinds&) {
  return initKeybinds(*c._arena, field);
}
Result<void, Error> resetField(Config& c, RepeatableCommand& field, const RepeatableCommand&) {
  return initCommands(*c._arena, field);
}

}  // namespace

// Tries the names in NUVIX_CONFIG_KEYS one after another and handles the first that matches. An
// empty value and an absent one differ: for a bool field the empty value restores the default, the
// absent one sets true. InvalidField means that no name matched.
Result<void, Error> parseIntoField(Config& c, std::string_view key, Value value) {
  // The parsers and the two table resets dereference the arena, so it has to exist before a key is
  // matched.
  if (c._arena == nullptr) {
    c._arena = Arena::create(Allocator::heap());
    if (c._arena == nullptr) return Err(Error::OutOfMemory);
  }
#define NUVIX_CONFIG_DISPATCH(field, name, type, def, traits)              \
  if (key == name) {                                                       \
    if (value && value->empty()) return resetField(c, c.field, type(def)); \
    return applyField(c, KeyId::field, c.field, value);                    \
  }
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_DISPATCH)
#undef NUVIX_CONFIG_DISPATCH
  return Err(Error::InvalidField);
}

namespace {

// Names the types counted as replaced whole. Others, such as flag sets, Palette, Keybinds and the
// Repeatable types, are not, so a new type that is neither arithmetic nor a config enum gives
// false until it is added here.
template <class T>
constexpr bool kWholeScalar =
    std::is_arithmetic_v<T> || ConfigEnum<T> || std::is_same_v<T, Color> ||
    std::is_same_v<T, Duration> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, TerminalColor> || std::is_same_v<T, BoldColor> ||
    std::is_same_v<T, WindowPadding> || std::is_same_v<T, BackgroundBlur> ||
    std::is_same_v<T, FontStyle> || std::is_same_v<T, MetricModifier> || std::is_same_v<T, Theme> ||
    std::is_same_v<T, Path> || std::is_same_v<T, Command>;
template <class T>
constexpr bool kWholeValue = kWholeScalar<T>;
template <class T>
constexpr bool kWholeValue<std::optional<T>> = kWholeScalar<T>;

// Keys that the compatibility handlers or "-e" also write.
constexpr std::string_view kWrittenElsewhere[] = {
    "gtk-toolbar-style",
    "window-show-tab-bar",
    "gtk-single-instance",
    "macos-dock-drop-behavior",
    "quit-after-last-window-closed",
    "quit-after-last-window-closed-delay",
    "shell-integration",
    "initial-command",
    "bold-color",
    "cursor-color",
    "cursor-text",
    "selection-foreground",
    "selection-background",
    "background-blur",
};

}  // namespace

// Tells whether setting this key replaces its earlier value entirely. The list is asked first,
// because a key on it can have a whole type and still be written by way of another key:
// adw-toolbar-style ends in gtk-toolbar-style, and gtk-tabs-location sets window-show-tab-bar. An
// unknown key gives false.
bool replacedWhole(std::string_view key) {
  for (std::string_view k : kWrittenElsewhere)
    if (k == key) return false;
#define NUVIX_CONFIG_WHOLE(field, name, type, def, traits) \
  if (key == name) return kWholeValue<type>;
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_WHOLE)
#undef NUVIX_CONFIG_WHOLE
  return false;
}

namespace {

// An empty result means the text is no boolean, while a contained false is a valid answer, so
// callers test the optional first and then its value. A missing value counts as true, as for a
// bool field.
std::optional<bool> compatBool(Value v) {
  if (!v) return true;
  auto b = parseBool(*v);
  if (!b) return std::nullopt;
  return *b;
}

// Sends the value through parseIntoField under the new key, so the same checks apply and an empty
// value resets that key. The error is logged here because the caller only receives false.
bool renamed(Config& c, std::string_view new_key, Value v) {
  auto r = parseIntoField(c, new_key, v);
  if (r) return true;
  kCliLog.warn("error parsing renamed field {}: {}", new_key, r.error());
  return false;
}

}  // namespace

// Maps alternative keys and values onto the record's fields. True means the setting was dealt
// with, even if nothing changed: a false bold-is-bright returns true and leaves bold_color alone.
// False means the key is not handled here or its value was not accepted.
bool applyCompatibility(Config& c, std::string_view key, Value v) {
  if (key == "bold-is-bright") {
    auto b = compatBool(v);
    if (!b) return false;
    if (*b) c.bold_color = BoldColor{BoldColor::Tag::bright, {}};
    return true;
  }
  if (key == "adw-toolbar-style") return renamed(c, "gtk-toolbar-style", v);
  if (key == "gtk-tabs-location") {
    // An absent value compares unequal to any text, so it returns false here, as does any text
    // other than hidden.
    if (v != "hidden") return false;
    c.window_show_tab_bar = WindowShowTabBar::never;
    return true;
  }
  if (key == "cursor-invert-fg-bg") {
    auto b = compatBool(v);
    if (!b) return false;
    if (*b) {
      c.cursor_color = TerminalColor{TerminalColor::Tag::cell_foreground, {}};
      c.cursor_text = TerminalColor{TerminalColor::Tag::cell_background, {}};
    }
    return true;
  }
  if (key == "gtk-single-instance") {
    if (v != "desktop") return false;
    c.gtk_single_instance = GtkSingleInstance::detect;
    return true;
  }
  if (key == "background-blur-radius") return renamed(c, "background-blur", v);
  if (key == "selection-invert-fg-bg") {
    auto b = compatBool(v);
    if (!b) return false;
    if (*b) {
      c.selection_foreground = TerminalColor{TerminalColor::Tag::cell_background, {}};
      c.selection_background = TerminalColor{TerminalColor::Tag::cell_foreground, {}};
    }
    return true;
  }
  if (key == "macos-dock-drop-behavior") {
    if (v != "window") return false;
    c.macos_dock_drop_behavior = MacosDockDropBehavior::new_window;
    return true;
  }
  return false;
}

namespace {

// Appends nothing for a type that is no config enum. For the names a and b it appends ", valid
// values are: a, b", where the leading comma lets it follow a message already in out.
template <class T>
void writeEnumNames(std::string& out) {
  if constexpr (ConfigEnum<T>) {
    out += ", valid values are: ";
    bool first = true;
    for (std::string_view n : EnumNames<T>::names) {
      if (!first) out += ", ";
      out += n;
      first = false;
    }
  }
}

}  // namespace

void formatValues(std::string_view key, std::string& out) {
#define NUVIX_CONFIG_VALUES(field, name, type, def, traits) \
  if (key == name) return writeEnumNames<type>(out);
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_VALUES)
#undef NUVIX_CONFIG_VALUES
}

// An absent value is shown as the word null between the quotes, an empty one as a bare pair of
// quotes. The text ends without punctuation, so the output of formatValues can follow it directly.
void formatInvalidValue(Value value, std::string& out) {
  out += "invalid value \"";
  out += value ? *value : std::string_view("null");
  out += '"';
}

}  // namespace nuvix::config
