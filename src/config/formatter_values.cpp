// The value writers: the text of every value type, as the loader reads it back.
#include <charconv>
#include <cmath>

#include "config/finalize.h"
#include "config/formatter.h"
#include "input/binding_format.h"

namespace nuvix::config::formatter {

namespace {

// Turns configuration values into `name = value` lines. formatKey picks the field for a KeyId and
// hands it to an entry overload; a single value passes through a text overload into a scratch
// string, a list writes one line per item, and writeLine adds the name and any protecting quotes.
// The field's C++ type selects the overload, so a key of a new type needs a text or an entry
// overload here. Everything is appended to the caller's string, and an error part-way through a
// list leaves the lines before it in place.
constexpr char kHex[] = "0123456789abcdef";

using Out = std::string;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

Result<void, Error> writeLine(Out& out, std::string_view name, std::string_view value) {
  // A line ends at its line feed: a value holding one cannot be written as it is.
  if (value.find('\n') != std::string_view::npos) return Err(Error::InvalidValue);
  // The line feed check comes before the first append, so a rejected value leaves the output
  // untouched.
  out.append(name).append(" = ");
  // The loader trims blanks (and a carriage return) around a value and takes one pair of
  // surrounding quotes off it; quotes around the value keep both.
  const bool protect =
      !value.empty() &&
      (isBlank(value.front()) || isBlank(value.back()) || value.back() == '\r' ||
       value.front() == '\r' || (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  // A value of a blank followed by x becomes `name = " x"`, and `"x"` becomes `""x""`. Inner
  // quotes are not escaped, since only the outer pair is taken off.
  if (protect) out.push_back('"');
  out.append(value);
  if (protect) out.push_back('"');
  out.push_back('\n');
  return ok();
}

template <class T>
static void appendFloatImpl(Out& out, T value) {
  if (std::isnan(value)) {
    out.append("nan");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  // The shortest text that reads back to the value, in positional notation.
  char buf[400];
  // The longest fixed text of a double is under 330 characters (tiny values near 1e-308 with all
  // their digits), so the conversion fits and its error code needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void appendFloat(Out& out, double value) {
  appendFloatImpl(out, value);
}
// A float keeps its own overload because the shortest text depends on the type: 0.1f gives 0.1,
// but widened to double it would give 0.10000000149011612.
void appendFloat(Out& out, float value) {
  appendFloatImpl(out, value);
}

void appendCodepoint(Out& out, uint32_t cp) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  char digits[8];
  size_t n = 0;
  do {
    // Digits are collected lowest first and written back in reverse: 0x41 yields 1, 4, then two
    // padding zeros, and comes out as U+0041. 0x1F600 has five digits and needs no padding.
    digits[n++] = kUpper[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  while (n < 4)
    digits[n++] = '0';
  out.append("U+");
  while (n > 0)
    out.push_back(digits[--n]);
}

namespace {

// ---- value texts --------------------------------------------------------------------

void text(Out& out, bool v) {
  out.append(v ? "true" : "false");
}
void text(Out& out, uint8_t v) {
  out.append(std::to_string(static_cast<unsigned>(v)));
}
void text(Out& out, uint32_t v) {
  out.append(std::to_string(v));
}
void text(Out& out, uint64_t v) {
  out.append(std::to_string(v));
}
void text(Out& out, int16_t v) {
  out.append(std::to_string(v));
}
void text(Out& out, float v) {
  appendFloat(out, v);
}
void text(Out& out, double v) {
  appendFloat(out, v);
}
void text(Out& out, std::string_view v) {
  out.append(v);
}
template <ConfigEnum E>
void text(Out& out, E v) {
  // The value is the index, which holds because the enumerators and the names come from one list
  // and start at zero.
  out.append(EnumNames<E>::names[static_cast<size_t>(v)]);
}
template <ConfigFlags F>
void text(Out& out, const F& v) {
  bool first = true;
  // Every member is written, with `no-` when off, so the text does not depend on the defaults: a
  // default ScrollToBottom gives `keystroke,no-output`.
  for (const auto& m : FlagMembers<F>::members) {
    if (!first) out.push_back(',');
    first = false;
    if (!(v.*(m.member))) out.append("no-");
    out.append(m.name);
  }
}
void text(Out& out, Color c) {
  out.push_back('#');
  for (uint8_t ch : {c.r, c.g, c.b}) {
    out.push_back(kHex[ch >> 4]);
    out.push_back(kHex[ch & 0xF]);
  }
}
void text(Out& out, const TerminalColor& c) {
  switch (c.tag) {
    case TerminalColor::Tag::cell_foreground:
      out.append("cell-foreground");
      return;
    case TerminalColor::Tag::cell_background:
      out.append("cell-background");
      return;
    case TerminalColor::Tag::color:
      text(out, c.color);
      return;
  }
}
void text(Out& out, const BoldColor& c) {
  if (c.tag == BoldColor::Tag::bright)
    out.append("bright");
  else
    text(out, c.color);
}
void text(Out& out, const ColorList& list) {
  bool first = true;
  for (const Color& c : list.colors) {
    if (!first) out.push_back(',');
    first = false;
    text(out, c);
  }
}
void text(Out& out, const FontStyle& s) {
  switch (s.tag) {
    case FontStyle::Tag::default_:
      out.append("default");
      return;
    case FontStyle::Tag::false_:
      out.append("false");
      return;
    case FontStyle::Tag::name:
      out.append(s.name);
      return;
  }
}
void text(Out& out, const MetricModifier& m) {
  if (m.tag == MetricModifier::Tag::absolute) {
    out.append(std::to_string(m.absolute));
    return;
  }
  // The stored percent is a factor around 1, while the text gives the change: 1.25 becomes 25% and
  // 0.5 becomes -50%.
  appendFloat(out, (m.percent - 1.0) * 100.0);
  out.push_back('%');
}
void text(Out& out, const Path& p) {
  if (p.kind == Path::Kind::optional) {
    out.push_back('?');
  } else if (p.path.starts_with("?")) {
    // A required path that begins with "?" is quoted, or it would read as optional.
    out.push_back('"');
    // writeLine sees a value in quotes and adds a second pair, so the loader's trimming removes
    // the outer pair and these quotes survive.
    out.append(p.path);
    out.push_back('"');
    return;
  }
  out.append(p.path);
}
void text(Out& out, const Command& c) {
  if (c.tag == Command::Tag::direct) {
    out.append("direct:");
    bool first = true;
    for (std::string_view arg : c.args) {
      if (!first) out.push_back(' ');
      first = false;
      out.append(arg);
    }
    return;
  }
  // A shell command that itself begins with "direct:" or "shell:" keeps its kind.
  const std::string_view prefix = c.shell.substr(0, c.shell.find(':'));
  // Without a colon the prefix is the whole command, so a plain `shell` must be excluded by the
  // first test. `direct:x` held as a shell command becomes `shell:direct:x`.
  if (c.shell.find(':') != std::string_view::npos && (prefix == "direct" || prefix == "shell"))
    out.append("shell:");
  out.append(c.shell);
}
void text(Out& out, const QuickTerminalSize::Size& s) {
  if (s.tag == QuickTerminalSize::Size::Tag::pixels) {
    out.append(std::to_string(s.pixels)).append("px");
  } else {
    // This percentage is stored as written, unlike the factor in MetricModifier: 25 gives 25%.
    appendFloat(out, s.percentage);
    out.push_back('%');
  }
}
void text(Out& out, Duration d) {
  // The notation writes nothing for zero, which would read back as the key's default.
  if (d.ns == 0) {
    out.append("0s");
    return;
  }
  formatDuration(d, out);
}
void text(Out& out, const MouseScrollMultiplier& m) {
  out.append("precision:");
  appendFloat(out, m.precision);
  out.append(",discrete:");
  appendFloat(out, m.discrete);
}
void text(Out& out, const BackgroundBlur& b) {
  switch (b.tag) {
    case BackgroundBlur::Tag::false_:
      out.append("false");
      return;
    case BackgroundBlur::Tag::true_:
      out.append("true");
      return;
    case BackgroundBlur::Tag::macos_glass_regular:
      out.append("macos-glass-regular");
      return;
    case BackgroundBlur::Tag::macos_glass_clear:
      out.append("macos-glass-clear");
      return;
    case BackgroundBlur::Tag::radius:
      out.append(std::to_string(b.radius));
      return;
  }
}
void text(Out& out, const WindowPadding& p) {
  out.append(std::to_string(p.top_left));
  // One number stands for both sides when they are equal: 2 and 2 give `2`, 2 and 4 give `2,4`.
  if (p.bottom_right != p.top_left) out.append(",").append(std::to_string(p.bottom_right));
}

// A text inside double quotes with the escapes of the loader's string literals.
void quoted(Out& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    // The unsigned copy keeps bytes above 0x7F positive where char is signed; the range test and
    // the index into kHex depend on that.
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        // Anything outside printable ASCII becomes two hex digits per byte, so the UTF-8 bytes C3
        // A9 give `\xc3\xa9`. The result never holds a raw line feed that writeLine would reject.
        if (c < 0x20 || c > 0x7E) {
          out.append("\\x");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// A theme name bare where the loader reads it bare, else as a quoted literal.
void themeName(Out& out, std::string_view name) {
  // The emptiness test must come first, since front() and back() are undefined on an empty view.
  // An empty name is written as `""`.
  bool bare = !name.empty() && !isBlank(name.front()) && !isBlank(name.back());
  for (char ch : name) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F || ch == ',' || ch == ':' || ch == '=' || ch == '"' || ch == '\\')
      bare = false;
  }
  if (bare)
    out.append(name);
  else
    quoted(out, name);
}
void text(Out& out, const Theme& t) {
  // One bare name serves both modes only if it holds none of the characters that mark the
  // light/dark form. The name `a,b` for both gives `light:"a,b",dark:"a,b"`.
  const bool single = t.light == t.dark && !t.light.empty() &&
                      t.light.find_first_of(",=:") == std::string_view::npos &&
                      !isBlank(t.light.front()) && !isBlank(t.light.back());
  if (single) {
    out.append(t.light);
    return;
  }
  out.append("light:");
  themeName(out, t.light);
  out.append(",dark:");
  themeName(out, t.dark);
}

void text(Out& out, const input::Command& c) {
  out.append("title:");
  quoted(out, c.title);
  if (!c.description.empty()) {
    out.append(",description:");
    quoted(out, c.description);
  }
  out.append(",action:");
  // The action is built in its own string so that quoted can escape it as a whole; commas and
  // colons inside it then stay within the quotes.
  std::string action;
  input::formatStoredAction(action, c.action);
  quoted(out, action);
}

// ---- lines --------------------------------------------------------------------------

template <class T>
concept HasText = requires(Out& o, const T& v) {
  // The check finds overloads declared above this point. Lookup through the argument types
  // searches their own namespaces, not this one, so a new text overload belongs before this
  // concept.
  text(o, v);
};

template <class T>
requires HasText<T> Result<void, Error> entry(Out& out, std::string_view name, const T& v) {
  std::string value;
  // The text is completed in a scratch string because writeLine must see both ends of the value
  // before it writes anything.
  text(value, v);
  return writeLine(out, name, value);
}

template <class T>
requires HasText<T> Result<void, Error> entry(Out& out, std::string_view name,
                                              const std::optional<T>& v) {
  // An unset optional still gets a line, with an empty value.
  if (!v) return writeLine(out, name, "");
  return entry(out, name, *v);
}

Result<void, Error> entry(Out& out, std::string_view name, const Palette& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    // Each palette slot gets its own line with its index first, such as `0=#1d1f21` for slot 0.
    std::string value = std::to_string(i);
    value.push_back('=');
    text(value, p[i]);
    if (auto r = writeLine(out, name, value); !r) return r;
  }
  return ok();
}

template <class List, class Fn>
Result<void, Error> lines(Out& out, std::string_view name, const List& list, Fn each) {
  // An empty list still writes one line with an empty value, so the key appears in the output.
  if (list.empty()) return writeLine(out, name, "");
  for (const auto& item : list) {
    std::string value;
    each(value, item);
    if (auto r = writeLine(out, name, value); !r) return r;
  }
  return ok();
}

Result<void, Error> entry(Out& out, std::string_view name, const RepeatableString& v) {
  return lines(out, name, v.list, [](Out& o, std::string_view s) { o.append(s); });
}
Result<void, Error> entry(Out& out, std::string_view name, const RepeatableFontVariation& v) {
  return lines(out, name, v.list, [](Out& o, const FontVariation& fv) {
    // The id packs four characters, highest byte first: 0x77676874 is written as `wght`.
    for (int shift = 24; shift >= 0; shift -= 8)
      o.push_back(static_cast<char>((fv.id >> shift) & 0xFF));
    o.push_back('=');
    appendFloat(o, fv.value);
  });
}
void range(Out& o, uint32_t first, uint32_t last) {
  appendCodepoint(o, first);
  // A range of a single codepoint is written once, as U+0041; a wider one as U+0041-U+005A.
  if (last != first) {
    o.push_back('-');
    appendCodepoint(o, last);
  }
}
Result<void, Error> entry(Out& out, std::string_view name, const RepeatableCodepointMap& v) {
  return lines(out, name, v.list, [](Out& o, const CodepointMapEntry& e) {
    range(o, e.first, e.last);
    o.push_back('=');
    o.append(e.family);
  });
}
Result<void, Error> entry(Out& out, std::string_view name,
                          const RepeatableClipboardCodepointMap& v) {
  return lines(out, name, v.list, [](Out& o, const ClipboardCodepointMapEntry& e) {
    range(o, e.first, e.last);
    o.push_back('=');
    if (e.replacement.tag == ClipboardReplacement::Tag::codepoint)
      appendCodepoint(o, e.replacement.codepoint);
    else
      o.append(e.replacement.text);
  });
}
Result<void, Error> entry(Out& out, std::string_view name, const RepeatablePath& v) {
  return lines(out, name, v.list, [](Out& o, const Path& p) { text(o, p); });
}
Result<void, Error> entry(Out& out, std::string_view name, const RepeatableReadableIO& v) {
  return lines(out, name, v.list, [](Out& o, const ReadableIO& io) {
    o.append(io.tag == ReadableIO::Tag::raw ? "raw:" : "path:").append(io.text);
  });
}
Result<void, Error> entry(Out& out, std::string_view name, const RepeatableStringMap& v) {
  return lines(out, name, v.list, [](Out& o, const RepeatableStringMap::Entry& e) {
    o.append(e.key).push_back('=');
    o.append(e.value);
  });
}
// Loading appends entries to the built-in list (an empty value restores it), so the
// text holds the entries that follow the built-in ones; a list that does not begin
// with them cannot come from configuration text and is written whole.
Result<void, Error> entry(Out& out, std::string_view name, const RepeatableCommand& v) {
  // The arena backs the temporary built-in list, so it has to live until the comparison below is
  // done.
  Arena* arena = Arena::create(Allocator::heap());
  if (arena == nullptr) return Err(Error::OutOfMemory);
  RepeatableCommand builtin;
  auto made = initCommands(*arena, builtin);
  size_t skip = 0;
  if (made && builtin.list.size() <= v.list.size()) {
    skip = builtin.list.size();
    // One mismatch sets skip to 0 and nothing raises it again, so the prefix counts only if all
    // built-in entries match in order.
    for (size_t i = 0; i < builtin.list.size(); ++i)
      if (!equalCommand(builtin.list[i], v.list[i])) skip = 0;
  }
  // Destroyed before the error return below, so that failure and success both release it.
  Arena::destroy(arena);
  if (!made) return Err(made.error());
  // With nothing after the built-in entries, one empty value stands for the list. With 3 built-in
  // entries and 5 in total, the loop below writes indices 3 and 4.
  if (skip == v.list.size()) return writeLine(out, name, "");
  for (size_t i = skip; i < v.list.size(); ++i) {
    std::string value;
    text(value, v.list[i]);
    if (auto r = writeLine(out, name, value); !r) return r;
  }
  return ok();
}
Result<void, Error> entry(Out& out, std::string_view name, const QuickTerminalSize& v) {
  // Without a primary size no line is written at all, unlike an unset optional.
  if (!v.primary) return ok();
  std::string value;
  text(value, *v.primary);
  if (v.secondary) {
    value.push_back(',');
    text(value, *v.secondary);
  }
  return writeLine(out, name, value);
}
Result<void, Error> entry(Out& out, std::string_view name, const Keybinds& v) {
  return formatKeybindsComplete(out, name, v);
}
// This type produces no line, but the overload must exist because formatKey expands an entry call
// for every key in the table.
Result<void, Error> entry(Out&, std::string_view, const RepeatableLink&) {
  return ok();
}

}  // namespace

// The key table generates one case per key, each returning at once. The final ok() is reached only
// by a KeyId value outside the table, which writes nothing.
Result<void, Error> formatKey(Out& out, const Config& config, KeyId key) {
  switch (key) {
#define NUVIX_FORMATTER_CASE(field, name, type, def, traits) \
  case KeyId::field:                                         \
    return entry(out, name, config.field);
    NUVIX_CONFIG_KEYS(NUVIX_FORMATTER_CASE)
#undef NUVIX_FORMATTER_CASE
  }
  return ok();
}

}  // namespace nuvix::config::formatter
