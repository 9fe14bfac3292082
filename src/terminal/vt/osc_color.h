// Colour requests carried by the OSC colour operations (OSC 4, 5, 10-19, 104, 105,
// 110-119): what to set, query or reset, and the request list they are stored in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/color.h"

namespace nuvix::terminal::vt {

enum class OscColorOperation : uint8_t {
  osc_4 = 0,
  osc_5 = 1,
  osc_10 = 2,
  osc_11,
  osc_12,
  osc_13,
  osc_14,
  osc_15,
  osc_16,
  osc_17,
  osc_18,
  osc_19,
  osc_104 = 12,
  osc_105 = 13,
  osc_110 = 14,
  osc_111,
  osc_112,
  osc_113,
  osc_114,
  osc_115,
  osc_116,
  osc_117,
  osc_118,
  osc_119,
};
std::string_view enumName(OscColorOperation op);

// The dynamic colours, numbered as their OSC numbers.
enum class DynamicColor : uint8_t {
  foreground = 10,
  background = 11,
  cursor = 12,
  pointer_foreground = 13,
  pointer_background = 14,
  tektronix_foreground = 15,
  tektronix_background = 16,
  highlight_background = 17,
  tektronix_cursor = 18,
  highlight_foreground = 19,
};
std::string_view enumName(DynamicColor c);

// What a request is about: a palette entry, a special colour (0-4) or a dynamic colour.
struct OscColorTarget {
  enum class Kind : uint8_t { palette, special, dynamic };
  Kind kind = Kind::palette;
  uint8_t value = 0;  // the palette index, the special number or the DynamicColor

  static constexpr OscColorTarget palette(uint8_t i) { return {Kind::palette, i}; }
  static constexpr OscColorTarget special(uint8_t i) { return {Kind::special, i}; }
  static constexpr OscColorTarget dynamic(DynamicColor c) {
    return {Kind::dynamic, static_cast<uint8_t>(c)};
  }
  friend constexpr bool operator==(const OscColorTarget&, const OscColorTarget&) = default;
};

struct OscColorRequest {
  enum class Tag : uint8_t { set, query, reset, reset_palette, reset_special };
  Tag tag = Tag::query;
  OscColorTarget target;      // set, query, reset
  terminal::ansi::RGB color;  // set
  friend constexpr bool operator==(const OscColorRequest&, const OscColorRequest&) = default;
};
std::string_view enumName(OscColorRequest::Tag tag);

enum class OscColorError : uint8_t { OutOfMemory };
std::string_view errorName(OscColorError e);

// The requests of one colour operation: the first two inline, the others in segments
// of 4, 8, 16, ... requests, so appending never moves a stored request. Memory comes
// from the allocator given to `init` and is released by `clear`.
class OscColorRequestList {
 public:
  static constexpr size_t kInline = 2;

  OscColorRequestList() = default;
  OscColorRequestList(const OscColorRequestList&) = delete;
  OscColorRequestList& operator=(const OscColorRequestList&) = delete;
  ~OscColorRequestList() { clear(); }

  void init(Allocator allocator) {
    clear();
    allocator_ = allocator;
  }
  Result<void, OscColorError> append(const OscColorRequest& r);
  // Frees every segment; the list is empty afterwards.
  void clear();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const OscColorRequest& operator[](size_t i) const;

 private:
  // Segment k holds 4 << k requests; it starts at index 2 + 4 * (2^k - 1).
  static size_t segmentOf(size_t i, size_t* offset);

  Allocator allocator_{};
  OscColorRequest inline_[kInline]{};
  OscColorRequest** segments_ = nullptr;
  size_t segment_count_ = 0;
  size_t count_ = 0;
};

// A colour value of a colour text, read by the terminal's colour parser (RGB::parse);
// none when it is not a colour.
std::optional<terminal::ansi::RGB> parseOscRGB(std::string_view text);

// Reads a number of a colour text: unsigned decimal up to 511, an optional leading '+',
// '-' only when every following digit is 0, '_' between digits.
std::optional<uint16_t> parseOscColorNumber(std::string_view text);

// Splits a colour text on ';', skipping empty tokens.
class OscColorTokenizer {
 public:
  explicit OscColorTokenizer(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The request list of OSC 10-19: from `first` on, one request per token, each for the
// next dynamic colour. On OutOfMemory the requests built so far are released.
Result<void, OscColorError> parseGetSetDynamicColor(OscColorRequestList& list, DynamicColor first,
                                                    OscColorTokenizer& tokens);

// Fills `list` for the colour operation `op` from its colour text.
Result<void, OscColorError> parseOscColorRequests(OscColorRequestList& list, OscColorOperation op,
                                                  std::string_view text);

}  // namespace nuvix::terminal::vt
