/*
 * Turns the text of a finished colour sequence into stored requests to set, query or reset
 * colours. For the OSC colour operations, parseOscColorRequests picks the text's layout from the
 * operation, takes tokens one at a time, reads each as a number or colour and appends a request to
 * the list. Malformed text is not an error there: requests already read are kept. A failed
 * allocation is one, and leaves the list empty. Kitty options take a separate path, one call per
 * key, into a list of their own. Both parser methods read the value from value_start_ onwards, so
 * that must be set first.
 */
#include "terminal/vt/osc_color.h"

#include <cstring>

#include "terminal/vt/osc.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::vt {
namespace {

constexpr RemoteLog kLog{"osc"};

}  // namespace

// The table is indexed by the enumerator's value, so it must keep the order of the enum: osc_104
// is 12 and picks the thirteenth name. A new operation needs its name at the matching position.
std::string_view enumName(OscColorOperation op) {
  static constexpr std::string_view kNames[] = {
      "osc_4",   "osc_5",   "osc_10",  "osc_11",  "osc_12",  "osc_13",  "osc_14",  "osc_15",
      "osc_16",  "osc_17",  "osc_18",  "osc_19",  "osc_104", "osc_105", "osc_110", "osc_111",
      "osc_112", "osc_113", "osc_114", "osc_115", "osc_116", "osc_117", "osc_118", "osc_119",
  };
  return kNames[static_cast<size_t>(op)];
}

std::string_view enumName(DynamicColor c) {
  switch (c) {
    case DynamicColor::foreground:
      return "foreground";
    case DynamicColor::background:
      return "background";
    case DynamicColor::cursor:
      return "cursor";
    case DynamicColor::pointer_foreground:
      return "pointer_foreground";
    case DynamicColor::pointer_background:
      return "pointer_background";
    case DynamicColor::tektronix_foreground:
      return "tektronix_foreground";
    case DynamicColor::tektronix_background:
      return "tektronix_background";
    case DynamicColor::highlight_background:
      return "highlight_background";
    case DynamicColor::tektronix_cursor:
      return "tektronix_cursor";
    case DynamicColor::highlight_foreground:
      return "highlight_foreground";
  }
  // Reached only by a value that has no enumerator. The switch has no default, so compilers can
  // warn when a new colour is left out.
  return "?";
}

std::string_view enumName(OscColorRequest::Tag tag) {
  switch (tag) {
    case OscColorRequest::Tag::set:
      return "set";
    case OscColorRequest::Tag::query:
      return "query";
    case OscColorRequest::Tag::reset:
      return "reset";
    case OscColorRequest::Tag::reset_palette:
      return "reset_palette";
    case OscColorRequest::Tag::reset_special:
      return "reset_special";
  }
  return "?";
}

// The argument is ignored because the enum has a single value; a second one would need a real
// lookup here.
std::string_view errorName(OscColorError) {
  return "OutOfMemory";
}

// Finds the segment by counting in blocks of four, since segment k begins at block 2^k. For i =
// 13, p is 11 / 4 + 1 = 3, which gives k = 1 and offset 11 - 4 = 7, the last slot of the 8-request
// segment. Index 14 gives p = 4, so k = 2 and offset 0. An i below 2 would wrap around, so callers
// handle the inline slots first.
size_t OscColorRequestList::segmentOf(size_t i, size_t* offset) {
  // Index i >= 2: position p = i - 2 lies in segment k where 4(2^k - 1) <= p < 4(2^(k+1) - 1).
  const size_t p = (i - kInline) / 4 + 1;  // in [2^k, 2^(k+1))
  size_t k = 0;
  while ((size_t{2} << k) <= p)
    ++k;
  *offset = (i - kInline) - 4 * ((size_t{1} << k) - 1);
  return k;
}

Result<void, OscColorError> OscColorRequestList::append(const OscColorRequest& r) {
  if (count_ < kInline) {
    inline_[count_++] = r;
    return ok();
  }
  size_t offset = 0;
  const size_t k = segmentOf(count_, &offset);
  // Requests are added one by one, so k is at most segment_count_, and a single new segment is
  // enough. Both allocations are made before any member changes: if either fails, the list still
  // holds what it held before.
  if (k >= segment_count_) {
    // A new segment, and room for its pointer in the index.
    auto** index =
        static_cast<OscColorRequest**>(allocator_.alloc(sizeof(OscColorRequest*) * (k + 1)));
    if (index == nullptr) return Err(OscColorError::OutOfMemory);
    const size_t size = size_t{4} << k;
    auto* segment = static_cast<OscColorRequest*>(allocator_.alloc(sizeof(OscColorRequest) * size));
    if (segment == nullptr) {
      allocator_.free(index, sizeof(OscColorRequest*) * (k + 1));
      return Err(OscColorError::OutOfMemory);
    }
    // Only the pointers move to the larger index. The segments stay where they are, so references
    // to stored requests remain valid.
    if (segment_count_ > 0)
      std::memcpy(index, segments_, sizeof(OscColorRequest*) * segment_count_);
    allocator_.free(segments_, sizeof(OscColorRequest*) * segment_count_);
    index[k] = segment;
    segments_ = index;
    segment_count_ = k + 1;
  }
  segments_[k][offset] = r;
  ++count_;
  return ok();
}

void OscColorRequestList::clear() {
  // Each size must be the one used at allocation, 4 << k requests for segment k. The segments go
  // before the index, because their pointers are read from it.
  for (size_t k = 0; k < segment_count_; ++k)
    allocator_.free(segments_[k], sizeof(OscColorRequest) * (size_t{4} << k));
  if (segments_ != nullptr) allocator_.free(segments_, sizeof(OscColorRequest*) * segment_count_);
  segments_ = nullptr;
  segment_count_ = 0;
  count_ = 0;
}

// There is no range check: i must be below size().
const OscColorRequest& OscColorRequestList::operator[](size_t i) const {
  if (i < kInline) return inline_[i];
  size_t offset = 0;
  const size_t k = segmentOf(i, &offset);
  return segments_[k][offset];
}

std::optional<terminal::ansi::RGB> parseOscRGB(std::string_view text) {
  auto r = terminal::ansi::RGB::parse(text);
  if (!r) return std::nullopt;
  return *r;
}

// A sign is removed before the digits are read. "+7" gives 7 and "-0" gives 0, while "-5" and a
// lone "-" give none.
std::optional<uint16_t> parseOscColorNumber(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '-') {
    // "-0" style texts only: a negative number is not an index.
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
      if (c != '0' && c != '_') return std::nullopt;
  }
  // Also catches a lone "+", which is empty by now. Underscores may not stand at either end, so
  // "1_0" reads as 10 but "_10" is refused.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  uint32_t n = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so n never grows past 5119 before it is refused and long digit
    // strings cannot overflow.
    if (n > 511) return std::nullopt;
  }
  return static_cast<uint16_t>(n);
}

std::optional<std::string_view> OscColorTokenizer::next() {
  // Skips the separator the previous call stopped at, together with any repeats: ";1;;2" yields
  // "1" and then "2". An empty field therefore doesn't hold a place, and later tokens move up.
  while (pos_ < text_.size() && text_[pos_] == ';')
    ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  const size_t end = text_.find(';', pos_);
  const size_t stop = end == std::string_view::npos ? text_.size() : end;
  const std::string_view token = text_.substr(pos_, stop - pos_);
  pos_ = stop;
  return token;
}

// Each token moves on to the next colour number, so "?;?" starting at 10 queries foreground and
// then background. The loop ends after 19, and further tokens stay unread. A token that is not a
// colour stops the reading but keeps the earlier requests.
Result<void, OscColorError> parseGetSetDynamicColor(OscColorRequestList& list, DynamicColor first,
                                                    OscColorTokenizer& tokens) {
  int current = static_cast<int>(first);
  while (current <= 19) {
    const auto token = tokens.next();
    if (!token) break;
    const OscColorTarget target = OscColorTarget::dynamic(static_cast<DynamicColor>(current));
    OscColorRequest r;
    if (*token == "?") {
      r = {OscColorRequest::Tag::query, target, {}};
    } else {
      const auto rgb = parseOscRGB(*token);
      if (!rgb) break;
      r = {OscColorRequest::Tag::set, target, *rgb};
    }
    if (auto res = list.append(r); !res) {
      list.clear();
      return res;
    }
    ++current;
  }
  return ok();
}

namespace {

// OSC 4 and OSC 5: index;colour pairs.
Result<void, OscColorError> parseIndexed(OscColorRequestList& list, OscColorTokenizer& tokens,
                                         bool special_only) {
  // Stops with success at the first incomplete or unreadable pair, keeping the pairs before it.
  // Unlike the dynamic colours, a failed append returns without clearing the list;
  // parseOscColorRequests does that.
  for (;;) {
    const auto index_token = tokens.next();
    if (!index_token) return ok();
    const auto colour_token = tokens.next();
    if (!colour_token) return ok();
    const auto index = parseOscColorNumber(*index_token);
    if (!index) return ok();
    OscColorTarget target;
    if (special_only) {
      if (*index > 4) return ok();
      target = OscColorTarget::special(static_cast<uint8_t>(*index));
    } else if (*index < 256) {
      // Indices 256 to 260 reach the special colours through OSC 4 as well: 258 becomes special
      // colour 2.
      target = OscColorTarget::palette(static_cast<uint8_t>(*index));
    } else if (*index <= 260) {
      target = OscColorTarget::special(static_cast<uint8_t>(*index - 256));
    } else {
      return ok();
    }
    OscColorRequest r;
    if (*colour_token == "?") {
      r = {OscColorRequest::Tag::query, target, {}};
    } else {
      const auto rgb = parseOscRGB(*colour_token);
      if (!rgb) return ok();
      r = {OscColorRequest::Tag::set, target, *rgb};
    }
    if (auto res = list.append(r); !res) return res;
  }
}

}  // namespace

Result<void, OscColorError> parseOscColorRequests(OscColorRequestList& list, OscColorOperation op,
                                                  std::string_view text) {
  OscColorTokenizer tokens(text);
  const int v = static_cast<int>(op);
  Result<void, OscColorError> res = ok();
  if (op == OscColorOperation::osc_4 || op == OscColorOperation::osc_5) {
    res = parseIndexed(list, tokens, op == OscColorOperation::osc_5);
  } else if (v >= static_cast<int>(OscColorOperation::osc_10) &&
             v <= static_cast<int>(OscColorOperation::osc_19)) {
    // osc_10 has the value 2, so osc_12, with value 4, gives 10 + 2 = 12, the cursor.
    res = parseGetSetDynamicColor(list, static_cast<DynamicColor>(10 + (v - 2)), tokens);
  } else if (op == OscColorOperation::osc_104 || op == OscColorOperation::osc_105) {
    const bool special = op == OscColorOperation::osc_105;
    while (res) {
      const auto token = tokens.next();
      if (!token) break;
      const auto n = parseOscColorNumber(*token);
      // A bad number is skipped and reading goes on, whereas the index;colour pairs stop at the
      // first bad one.
      if (!n) continue;
      if (special) {
        if (*n > 4) continue;
        res = list.append(
            {OscColorRequest::Tag::reset, OscColorTarget::special(static_cast<uint8_t>(*n)), {}});
      } else if (*n < 256) {
        res = list.append(
            {OscColorRequest::Tag::reset, OscColorTarget::palette(static_cast<uint8_t>(*n)), {}});
      } else if (*n <= 260) {
        res = list.append({OscColorRequest::Tag::reset,
                           OscColorTarget::special(static_cast<uint8_t>(*n - 256)),
                           {}});
      }
    }
    // No token produced a request, as with empty text, so a single request covers the whole
    // palette or all special colours.
    if (res && list.empty())
      res = list.append(
          {special ? OscColorRequest::Tag::reset_special : OscColorRequest::Tag::reset_palette,
           {},
           {}});
  } else {
    // OSC 110-119: reset one dynamic colour when the text is empty or only ';'.
    bool only_separators = true;
    for (char c : text)
      if (c != ';') only_separators = false;
    if (only_separators) {
      // The dynamic resets are consecutive from osc_110: osc_112 lies 2 above it and gives 12, the
      // cursor.
      const auto dyn =
          static_cast<DynamicColor>(10 + (v - static_cast<int>(OscColorOperation::osc_110)));
      res = list.append({OscColorRequest::Tag::reset, OscColorTarget::dynamic(dyn), {}});
    }
  }
  // Drops a partly built list, so running out of memory gives no requests rather than some.
  // Clearing again after parseGetSetDynamicColor has done so is harmless.
  if (!res) list.clear();
  return res;
}

// op.op must already name the operation, as it decides how the text is read. A failure is only
// logged, and the command is left with an empty request list.
void OscParser::endOscColor() {
  const std::string_view text = valueUpTo(buffer_len_);
  auto& op = command_.color_operation;
  if (auto res = parseOscColorRequests(op.requests, op.op, text); !res) {
    kLog.info("failed to parse OSC color request err={} data={}", res.error(), log::Escaped{text});
  }
}

// key_ must hold the option's key before this is called. An unknown key or a bad colour drops just
// this option, and the options already stored stay.
void OscParser::endKittyColorProtocolOption(bool has_value, bool last) {
  const std::string_view key = key_;
  if (key.empty()) {
    kLog.warn("zero length key in kitty color protocol");
    return;
  }
  const auto kind = kitty::ColorKind::parse(key);
  if (!kind) {
    kLog.warn("unknown key in kitty color protocol: {}", log::Escaped{key});
    return;
  }
  std::string_view value;
  if (has_value) {
    // Unless this is the last option, the final byte in the buffer is the separator and is left
    // out. With value_start_ 10 and buffer_len_ 14, the value is 3 bytes long, or 4 for the last
    // option.
    const size_t stop = last ? buffer_len_ : buffer_len_ - 1;
    value = valueUpTo(stop);
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
      value.remove_suffix(1);
  }
  auto& list = command_.kitty_color.list;
  // Going over the limit ends the whole sequence through the invalid state, where the other
  // failures here lose one option.
  if (list.size() >= kitty::ColorRequestList::kMax) {
    state_ = State::invalid;
    kLog.warn("exceeded limit for number of keys in kitty color protocol, ignoring");
    return;
  }
  using R = kitty::ColorRequest;
  R r;
  // A key without a value, an empty value and one made only of spaces all end up here as a reset.
  if (value.empty()) {
    r = {R::Tag::reset, *kind, {}};
  } else if (value == "?") {
    r = {R::Tag::query, *kind, {}};
  } else {
    const auto rgb = parseOscRGB(value);
    if (!rgb) {
      kLog.warn("invalid color format in kitty color protocol: {}", log::Escaped{value});
      return;
    }
    r = {R::Tag::set, *kind, *rgb};
  }
  if (auto res = list.append(r); !res) {
    kLog.warn("unable to append kitty color protocol option: {}", res.error());
  }
}

}  // namespace nuvix::terminal::vt
