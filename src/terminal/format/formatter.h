// Formatter: screen content as plain text, as text with VT sequences that reproduce its
// styles (and, on request, the cursor state), or as an HTML fragment with inline CSS.
//
// A PageFormatter writes a range of rows of one page and hands the line breaks and
// blanks it still owes to the next page; a ScreenFormatter walks the page list in page
// chunks through PageFormatters. A cell is written where it stands when it has text or,
// in the vt and html forms, when its style shows on a blank (a background, reverse
// video, a line through, over or under it); any other cell is a blank, owed until such a
// cell follows it, so the output never ends in line breaks or in blanks that show
// nothing. Every blank is written in the style of the cell it stands for. Optionally
// every written byte is mapped back to the cell it came from.
//
// The formatter reads pages in place: callers hold the terminal still (the renderer-state
// lock) for the whole call. It keeps no state between calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/color.h"
#include "terminal/page/page.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"
#include "terminal/page/selection.h"
#include "terminal/page/style.h"
#include "terminal/screen.h"

namespace nuvix::terminal::format {

enum class Format : uint8_t { plain = 0, vt = 1, html = 2 };
std::string_view enumName(Format f);

enum class Error : uint8_t { WriteFailed };
std::string_view errorName(Error e);

// A byte sink that may fail.
class Writer {
 public:
  virtual Result<void, Error> write(std::string_view bytes) = 0;

 protected:
  ~Writer() = default;
};

// The formatter's side of a writer: the first failure sticks and every later write does
// nothing, so a formatting function writes its whole output and its caller checks
// `status()` once. Each piece reaches the writer as one write of its own.
class StickyWriter {
 public:
  explicit StickyWriter(Writer& sink) : sink_(sink) {}
  StickyWriter(const StickyWriter&) = delete;
  StickyWriter& operator=(const StickyWriter&) = delete;

  template <class... Pieces>
  void write(const Pieces&... pieces) {
    (put(pieces), ...);
  }
  // In decimal.
  void number(uint64_t n);
  // As two lower-case hex digits.
  void hex2(uint8_t v);
  void spaces(size_t n);

  // Records a failure found outside the writer (a byte map that cannot grow).
  void fail(Error e) {
    if (!error_) error_ = e;
  }
  bool failed() const { return error_.has_value(); }
  Result<void, Error> status() const {
    if (error_) return Err(*error_);
    return ok();
  }

 private:
  void put(std::string_view bytes) {
    if (error_) return;
    if (auto r = sink_.write(bytes); !r) error_ = r.error();
  }

  Writer& sink_;
  std::optional<Error> error_;
};

// A growable array of trivially copyable items over an allocator; append reports failure
// instead of throwing.
template <class T>
class List {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit List(Allocator alloc = Allocator::heap()) : alloc_(alloc) {}
  ~List() { deinit(); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  bool append(const T& v) { return appendN(v, 1); }
  bool appendN(const T& v, size_t n) {
    if (!reserve(len_ + n)) return false;
    for (size_t i = 0; i < n; ++i)
      items_[len_++] = v;
    return true;
  }
  bool appendSlice(const T* vs, size_t n) {
    if (n == 0) return true;
    if (!reserve(len_ + n)) return false;
    std::memcpy(static_cast<void*>(items_ + len_), vs, n * sizeof(T));
    len_ += n;
    return true;
  }
  void clear() { len_ = 0; }
  void deinit() {
    alloc_.free(items_, cap_ * sizeof(T), alignof(T));
    items_ = nullptr;
    len_ = cap_ = 0;
  }

  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const T* data() const { return items_; }
  const T& operator[](size_t i) const { return items_[i]; }
  const T& back() const { return items_[len_ - 1]; }
  Allocator allocator() const { return alloc_; }

 private:
  bool reserve(size_t want) {
    if (want <= cap_) return true;
    size_t cap = cap_ < 16 ? 16 : cap_;
    while (cap < want)
      cap *= 2;
    if (cap > SIZE_MAX / sizeof(T)) return false;
    auto* fresh = static_cast<T*>(alloc_.alloc(cap * sizeof(T), alignof(T)));
    if (fresh == nullptr) return false;
    if (len_) std::memcpy(static_cast<void*>(fresh), items_, len_ * sizeof(T));
    alloc_.free(items_, cap_ * sizeof(T), alignof(T));
    items_ = fresh;
    cap_ = cap;
    return true;
  }

  Allocator alloc_;
  T* items_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

// A writer into a growing buffer.
class AllocatingWriter final : public Writer {
 public:
  explicit AllocatingWriter(Allocator alloc = Allocator::heap()) : bytes_(alloc) {}
  Result<void, Error> write(std::string_view bytes) override;
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  List<char> bytes_;
};

// A writer that only counts.
class CountingWriter final : public Writer {
 public:
  Result<void, Error> write(std::string_view bytes) override {
    count += bytes.size();
    return ok();
  }
  size_t count = 0;
};

// What a code point of the map's ranges is written as.
struct Replacement {
  enum class Tag : uint8_t { codepoint, string };
  Tag tag = Tag::codepoint;
  uint32_t codepoint = 0;
  std::string_view string;  // UTF-8; the caller keeps the bytes alive

  static Replacement of(uint32_t cp) { return {Tag::codepoint, cp, {}}; }
  static Replacement of(std::string_view s) { return {Tag::string, 0, s}; }
};

struct CodepointMapEntry {
  uint32_t first = 0;  // inclusive
  uint32_t last = 0;   // inclusive
  Replacement replacement;
};
// Later entries win over earlier ones.
using CodepointMap = std::span<const CodepointMapEntry>;

struct Options {
  std::optional<CodepointMap> codepoint_map;
  // Present: palette colours are written as the palette's RGB values; absent: as indexes.
  const ansi::Palette* palette = nullptr;
  std::optional<ansi::RGB> background;
  std::optional<ansi::RGB> foreground;
  Format emit = Format::plain;
  // Join soft-wrapped rows into one line.
  bool unwrap = false;
  // Treat spaces like empty cells, so that trailing spaces disappear.
  bool trim = false;
  // The screen is in reverse video (DECSCNM): vt sets the mode after the header's
  // colours, html swaps the default colours.
  bool reverse_colors = false;
};

// What one page chunk leaves owed to the next.
struct State {
  size_t pending_newlines = 0;
  size_t pending_blanks = 0;
  friend bool operator==(const State&, const State&) = default;
};

// Writes one colour of a style as an SGR sequence (code 38, 48 or 58).
struct VTFormatter {
  static void formatColor(const ansi::Palette* palette, StickyWriter& w, int code,
                          const page::Color& c);
};

// Writes one colour of a style as a CSS declaration.
struct HtmlFormatter {
  static void formatColor(const ansi::Palette* palette, StickyWriter& w, std::string_view name,
                          const page::Color& c);
};

class PageFormatter {
 public:
  const page::Page* page = nullptr;
  Options opts;
  // One coordinate per written byte, rows counted within the page.
  List<page::Coordinate>* point_map = nullptr;
  std::optional<State> state;
  uint16_t start_x = 0;
  uint16_t start_y = 0;
  std::optional<uint16_t> end_x;
  std::optional<uint16_t> end_y;
  bool rectangle = false;

  Result<State, Error> formatWithState(Writer& w) const;

  void writeCell(StickyWriter& w, const page::Cell& cell) const;
  void writeCodepointWithReplacement(StickyWriter& w, uint32_t cp) const;
  static void writeCodepoint(Format emit, StickyWriter& w, uint32_t cp);
  void formatStyleOpen(StickyWriter& w, const page::Style& s, bool close_previous) const;
  // The opening alone, straight to a writer.
  Result<void, Error> formatStyleOpen(Writer& w, const page::Style& s, bool close_previous) const;
  void formatStyleClose(StickyWriter& w) const;
};

// Cursor state written after the content in the `vt` form.
struct Extra {
  bool cursor = false;
  bool style = false;
  bool hyperlink = false;
  bool protection = false;
  bool kitty_keyboard = false;
  bool charsets = false;
  bool any() const {
    return cursor || style || hyperlink || protection || kitty_keyboard || charsets;
  }
};

class ScreenFormatter {
 public:
  // Absent selection: the whole screen.
  struct Content {
    std::optional<page::Selection> selection;
  };

  const Screen* screen = nullptr;
  Options opts;
  // Absent: nothing but the extras.
  std::optional<Content> content = Content{};
  Extra extra;
  // One pin per written byte.
  List<page::PageList::Pin>* pin_map = nullptr;

  Result<void, Error> format(Writer& w) const;

 private:
  Result<void, Error> formatExtra(Writer& w) const;
};

// What plainText formats: the active area, or every row including the scrollback.
enum class Area : uint8_t { active, screen };

// The screen's rows as plain text, one line per row (soft wraps kept as line breaks),
// trailing spaces and empty cells dropped, no trailing line breaks.
Result<std::string, Error> plainText(const Screen& screen, Area area);

}  // namespace nuvix::terminal::format
