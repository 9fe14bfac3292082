// Small JSON pieces that work in a fixed buffer: a validator for one value and a writer.
//
// Both run inside the crash handler, so neither allocates, throws or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvix::crash::json {

// What a scan of an object's top level found of the keys it was asked about.
struct Member {
  enum class Kind : uint8_t { absent, string, integer, other };
  Kind kind = Kind::absent;
  // string: the raw text between the quotes (escapes left as they are).
  std::string_view text;
  // integer: a non-negative integer without fraction or exponent that fits 64 bits.
  uint64_t integer = 0;
};

// Checks that `text` (surrounding blanks allowed) is exactly one JSON object, nested at
// most 64 deep. When it is, fills `type` and `length` from its top-level members of
// those names (the last one wins) and returns true.
bool scanObject(std::string_view text, Member* type, Member* length);

// Appends JSON to a caller's buffer. Running out of room marks the writer full; every
// write after that does nothing, and `ok()` tells.
class Writer {
 public:
  Writer(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}

  void raw(std::string_view text);
  // A string value, quoted and escaped.
  void string(std::string_view text);
  void integer(int64_t value);
  void unsignedInteger(uint64_t value);
  // Lower-case hexadecimal with a "0x" prefix, as a string value.
  void hexString(uint64_t value);
  // "key": (with a separating comma when a member came before in this object).
  void key(std::string_view name);
  void beginObject();
  void endObject();

  // Convenience for "key":"value" and "key":integer.
  void member(std::string_view name, std::string_view value) {
    key(name);
    string(value);
  }
  void member(std::string_view name, int64_t value) {
    key(name);
    integer(value);
  }

  bool ok() const { return !full_; }
  std::string_view text() const { return {buf_, len_}; }
  size_t size() const { return len_; }

 private:
  void put(char c);

  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool full_ = false;
  // Whether the innermost open object already has a member, one bit per depth.
  uint64_t has_member_ = 0;
  uint32_t depth_ = 0;
};

}  // namespace nuvix::crash::json
