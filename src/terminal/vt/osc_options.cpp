// The option values of OSC 133 (semantic prompt marks) and OSC 8 (hyperlinks). Both
// work in place in the parser's buffer: decoding only shortens a value.
#include <optional>

#include "terminal/vt/osc.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::vt {
namespace {

constexpr RemoteLog kLog{"osc"};

// A view of buffer bytes that can be rewritten in place.
struct Span {
  // Writable, because decoding stores the decoded bytes over the encoded ones.
  char* data;
  // Excludes the terminator. Both decoders can write data[len], so that byte must belong to the
  // buffer as well.
  size_t len;
  std::string_view view() const { return {data, len}; }
};

// Accepts exactly "1" and "0". Anything else, such as "true" or an empty value, gives nullopt, so
// the caller can keep the old setting.
std::optional<bool> parseBool(std::string_view v) {
  if (v == "1") return true;
  if (v == "0") return false;
  return std::nullopt;
}

// Shell-word decoding of a command line: plain, '...' or $'...' with backslash escapes.
std::optional<std::string_view> decodeShellWord(Span value) {
  if (value.len == 0) return std::string_view(value.data, 0);
  char* text = value.data;
  size_t len = value.len;
  if (len >= 2 && text[0] == '$' && text[1] == '\'') {
    // The length test stops the opening quote of a bare $' from being taken as the closing one.
    // For $'a' the length 4 becomes 1: two bytes of prefix and one closing quote go.
    if (len <= 2 || text[len - 1] != '\'') return std::nullopt;
    text += 2;
    len -= 3;
  } else if (text[0] == '\'') {
    if (len < 2 || text[len - 1] != '\'') return std::nullopt;
    text += 1;
    len -= 2;
  }
  if (len == 0) {
    text[0] = 0;
    return std::string_view(text, 0);
  }
  // Each escape reads two bytes and writes one, so out never passes i and no unread byte is
  // overwritten.
  size_t out = 0;
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c != '\\') {
      text[out++] = c;
      continue;
    }
    // A backslash with nothing after it fails the whole value, as does an unlisted escape below.
    if (i + 1 >= len) return std::nullopt;
    const char e = text[++i];
    switch (e) {
      case ' ':
      case '"':
      case '$':
      case '\'':
      case '\\':
        text[out++] = e;
        break;
      case 'e':
        text[out++] = 0x1b;
        break;
      case 'n':
        text[out++] = '\n';
        break;
      case 'r':
        text[out++] = '\r';
        break;
      case 't':
        text[out++] = '\t';
        break;
      case 'v':
        text[out++] = '\v';
        break;
      default:
        return std::nullopt;
    }
  }
  // With neither quotes nor escapes out equals value.len, so this lands on the terminator the
  // caller has already written.
  text[out] = 0;
  return std::string_view(text, out);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns %XX into one byte and leaves other bytes alone, '+' included. "%41" gives 4 * 16 + 1 = 65,
// 'A'.
std::optional<std::string_view> decodePercent(Span value) {
  size_t out = 0;
  for (size_t i = 0; i < value.len; ++i) {
    const char c = value.data[i];
    if (c != '%') {
      value.data[out++] = c;
      continue;
    }
    // Both hex digits must lie inside the value: "%4" has length 2, and 0 + 2 >= 2 rejects it.
    if (i + 2 >= value.len) return std::nullopt;
    const int hi = hexValue(value.data[i + 1]);
    const int lo = hexValue(value.data[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    value.data[out++] = static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  value.data[out] = 0;
  return std::string_view(value.data, out);
}

}  // namespace

void OscParser::endSemanticOptionValue(bool from_end) {
  using T = OscCommand::Tag;
  // Without from_end the last buffered byte is the separator, which becomes the terminator. With
  // from_end the value runs to buffer_len_, so one more byte must be free there.
  size_t stop = from_end ? buffer_len_ : buffer_len_ - 1;
  buffer_[stop] = 0;
  // Counts the added terminator, as the separator is already counted in the other case.
  if (from_end) ++buffer_len_;
  Span value{reinterpret_cast<char*>(buffer_) + value_start_, stop - value_start_};
  const std::string_view v = value.view();
  const std::string_view key = key_;

  if (key == "aid") {
    if (command_.tag == T::prompt_start) command_.prompt_start.aid = v;
  } else if (key == "redraw" || key == "special_key" || key == "click_events") {
    // Options for another command are dropped here, before parsing, so they log nothing.
    if (command_.tag != T::prompt_start) return;
    const std::optional<bool> b = parseBool(v);
    if (!b) {
      if (key == "redraw")
        kLog.info("OSC 133 A invalid redraw value: {}", log::Escaped{v});
      else if (key == "special_key")
        kLog.info("OSC 133 A invalid special_key value: {}", log::Escaped{v});
      else
        kLog.info("OSC 133 A invalid click_events value: {}", log::Escaped{v});
      return;
    }
    if (key == "redraw")
      command_.prompt_start.redraw = *b;
    else if (key == "special_key")
      command_.prompt_start.special_key = *b;
    else
      command_.prompt_start.click_events = *b;
  } else if (key == "k") {
    // Only a one-character value counts; a longer or empty one leaves the kind unchanged.
    if (command_.tag != T::prompt_start || v.size() != 1) return;
    using K = OscCommand::PromptKind;
    switch (v[0]) {
      case 'c':
        command_.prompt_start.kind = K::continuation;
        break;
      case 's':
        command_.prompt_start.kind = K::secondary;
        break;
      case 'r':
        command_.prompt_start.kind = K::right;
        break;
      // Any other single character selects primary rather than being rejected.
      default:
        command_.prompt_start.kind = K::primary;
        break;
    }
  } else if (key == "cmdline") {
    // The result is assigned even when decoding fails, so a bad value does not keep an earlier
    // cmdline.
    if (command_.tag == T::end_of_input) command_.end_of_input.cmdline = decodeShellWord(value);
  } else if (key == "cmdline_url") {
    if (command_.tag == T::end_of_input) command_.end_of_input.cmdline = decodePercent(value);
  } else {
    kLog.info("unknown semantic prompts option: {}", log::Escaped{key});
  }
}

void OscParser::endHyperlinkOptionValue() {
  const std::string_view v = terminateAt(buffer_len_ - 1);
  if (key_ == "id") {
    // An empty id is skipped without a log line, leaving the command's id as it was.
    if (command_.tag == OscCommand::Tag::hyperlink_start && !v.empty()) command_.hyperlink.id = v;
    return;
  }
  kLog.info("unknown hyperlink option: {}", log::Escaped{key_});
}

}  // namespace nuvix::terminal::vt
