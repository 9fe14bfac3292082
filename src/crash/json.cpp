/*
 * Validates JSON by recursive descent and writes JSON into a fixed buffer. A scan enters at
 * scanObject() and runs in one pass: value() picks a branch from the first character and recurses
 * through object() and array(), all moving one shared position forward. A false result leaves that
 * position where parsing stopped, so it ends the whole scan. On the writing side every byte passes
 * through put(), which holds the only bounds check, so a caller can make a run of calls and test
 * ok() once.
 */
#include "crash/json.h"

namespace nuvix::crash::json {
namespace {

// Objects and arrays share this limit, which bounds the recursion and so the stack used. The
// outermost object counts as 1: level 64 is accepted, level 65 fails.
constexpr int kMaxDepth = 64;

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool done() const { return i_ == t_.size(); }
  bool peek(char c) const { return i_ < t_.size() && t_[i_] == c; }

  // One value. `member` receives what the value was, for the top-level members asked for.
  bool value(int depth, Member* member) {
    blanks();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '{') return object(depth + 1, nullptr, nullptr);
    if (c == '[') return array(depth + 1);
    if (c == '"') {
      std::string_view s;
      if (!string(&s)) return false;
      if (member) *member = {Member::Kind::string, s, 0};
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(member);
    for (std::string_view word : {"true", "false", "null"}) {
      // Only the prefix is compared. "truex" passes here and fails in the caller, which finds x
      // where a comma or closing bracket must stand.
      if (t_.substr(i_, word.size()) == word) {
        i_ += word.size();
        // Since null counts as absent, a later "type":null cancels an earlier "type":"a".
        if (member) *member = {word == "null" ? Member::Kind::absent : Member::Kind::other, {}, 0};
        return true;
      }
    }
    return false;
  }

  bool object(int depth, Member* type, Member* length) {
    if (depth > kMaxDepth || !peek('{')) return false;
    ++i_;
    blanks();
    if (peek('}')) {
      ++i_;
      return true;
    }
    while (true) {
      blanks();
      std::string_view name;
      if (!peek('"') || !string(&name)) return false;
      blanks();
      if (!peek(':')) return false;
      ++i_;
      Member* target = nullptr;
      Member scratch;
      if (type && name == "type")
        target = type;
      else if (length && name == "length")
        target = length;
      // Objects and arrays get no member to fill in; this preset makes "length":{} come out as
      // other instead of absent.
      if (target) scratch = {Member::Kind::other, {}, 0};
      if (!value(depth, target ? &scratch : nullptr)) return false;
      if (target) *target = scratch;
      blanks();
      if (peek(',')) {
        ++i_;
        continue;
      }
      if (peek('}')) {
        ++i_;
        return true;
      }
      return false;
    }
  }

 private:
  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;
    blanks();
    if (peek(']')) {
      ++i_;
      return true;
    }
    while (true) {
      if (!value(depth, nullptr)) return false;
      blanks();
      if (peek(',')) {
        ++i_;
        continue;
      }
      if (peek(']')) {
        ++i_;
        return true;
      }
      return false;
    }
  }

  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool string(std::string_view* out) {
    // Callers have already seen the opening quote, so it is skipped unchecked.
    const size_t start = ++i_;
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        *out = t_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      // Stepping onto the escaped character lets the increment at the loop's end pass over it, so
      // \" does not close the string.
      if (c == '\\') {
        if (++i_ >= t_.size()) return false;
        const char e = t_[i_];
        if (e == 'u') {
          if (i_ + 4 >= t_.size()) return false;
          for (size_t k = 1; k <= 4; ++k)
            if (!isHex(t_[i_ + k])) return false;
          i_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++i_;
    }
    return false;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Member* member) {
    const bool negative = peek('-');
    if (negative) ++i_;
    if (i_ >= t_.size() || !digit(t_[i_])) return false;
    uint64_t v = 0;
    bool fits = true;
    // A leading zero stands alone: for 01 the scan stops at the 1, which the caller then rejects.
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < t_.size() && digit(t_[i_])) {
        const auto d = static_cast<uint64_t>(t_[i_] - '0');
        // Tests v * 10 + d before computing it. With v = 1844674407370955161, d = 5 gives exactly
        // UINT64_MAX and fits, while d = 6 does not. Scanning goes on either way, because an
        // oversized number is still valid JSON.
        if (v > (UINT64_MAX - d) / 10) fits = false;
        v = v * 10 + d;
        ++i_;
      }
    }
    bool integral = true;
    if (peek('.')) {
      integral = false;
      ++i_;
      if (i_ >= t_.size() || !digit(t_[i_])) return false;
      while (i_ < t_.size() && digit(t_[i_]))
        ++i_;
    }
    if (peek('e') || peek('E')) {
      integral = false;
      ++i_;
      if (peek('+') || peek('-')) ++i_;
      if (i_ >= t_.size() || !digit(t_[i_])) return false;
      while (i_ < t_.size() && digit(t_[i_]))
        ++i_;
    }
    if (member) {
      if (integral && fits && !negative)
        *member = {Member::Kind::integer, {}, v};
      else
        *member = {Member::Kind::other, {}, 0};
    }
    return true;
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

bool scanObject(std::string_view text, Member* type, Member* length) {
  Scanner s(text);
  s.blanks();
  // Results are collected locally, so a failed scan leaves the caller's members untouched.
  Member t, l;
  if (!s.object(1, &t, &l)) return false;
  s.blanks();
  if (!s.done()) return false;
  if (type) *type = t;
  if (length) *length = l;
  return true;
}

void Writer::put(char c) {
  if (full_) return;
  // Bytes already stored stay, so text() may end in the middle of a token once ok() is false.
  if (len_ == cap_) {
    full_ = true;
    return;
  }
  buf_[len_++] = c;
}

void Writer::raw(std::string_view text) {
  for (char c : text)
    put(c);
}

void Writer::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up are not taken for control characters; they pass through
    // unchanged, which keeps UTF-8 intact.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      put('\\');
      put(ch);
    } else if (c == '\n') {
      raw("\\n");
    } else if (c < 0x20 || c == 0x7f) {
      raw("\\u00");
      put(kHex[c >> 4]);
      put(kHex[c & 15]);
    } else {
      put(ch);
    }
  }
  put('"');
}

void Writer::unsignedInteger(uint64_t value) {
  // UINT64_MAX has 20 digits. They are produced lowest first and written out backwards; the do
  // loop makes zero print as 0.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0)
    put(digits[--n]);
}

void Writer::integer(int64_t value) {
  if (value < 0) {
    put('-');
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude, 2^63, does not
    // fit int64_t.
    unsignedInteger(~static_cast<uint64_t>(value) + 1);
  } else {
    unsignedInteger(static_cast<uint64_t>(value));
  }
}

void Writer::hexString(uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // One digit per four bits, without leading zeros: 255 becomes "0xff" and 0 becomes "0x0".
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  raw("\"0x");
  while (n > 0)
    put(digits[--n]);
  put('"');
}

void Writer::key(std::string_view name) {
  const uint64_t bit = depth_ < 64 ? uint64_t{1} << depth_ : 0;
  if (has_member_ & bit) put(',');
  has_member_ |= bit;
  string(name);
  put(':');
}

void Writer::beginObject() {
  put('{');
  ++depth_;
  // Clears what an earlier sibling left at this depth: in {"a":{"b":1},"c":{"d":2}} no comma goes
  // before "d", while the outer depth's bit still puts one before "c".
  if (depth_ < 64) has_member_ &= ~(uint64_t{1} << depth_);
}

void Writer::endObject() {
  put('}');
  // The check keeps an unmatched call from wrapping the unsigned depth.
  if (depth_ > 0) --depth_;
}

}  // namespace nuvix::crash::json
