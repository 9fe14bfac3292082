// Links in the viewport: the set of cells drawn as links, the viewport text with a map
// from each of its bytes back to its cell, and the scan of that text with the configured
// link patterns (oniguruma, UTF-8).
//
//   ViewportText text;
//   text.appendCell(cp, graphemes, x, y);  ...  text.endRow(cols, y, wrapped);
//   LinkSet links;  links.reset(cols, rows);
//   auto r = scanLinks(patterns, text, links);   // cells of matching URLs
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"

namespace nuvix::renderer {

// A set of viewport cells, one bit per cell of a grid of `cols` × `rows`.
class LinkSet {
 public:
  // Empties the set for a grid of this size; keeps its storage.
  void reset(uint16_t cols, uint32_t rows);
  void clear();
  // A cell outside the grid is ignored.
  void add(uint32_t x, uint32_t y);
  bool contains(uint32_t x, uint32_t y) const;
  // Adds the cells of `other`, a set of the same grid (of another grid: nothing).
  void merge(const LinkSet& other);
  // Whether row `y` holds the same cells in both sets (never, for sets of two grids).
  bool sameRow(const LinkSet& other, uint32_t y) const;
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

 private:
  std::vector<uint64_t> bits_;
  uint16_t cols_ = 0;
  uint32_t rows_ = 0;
  size_t count_ = 0;
};

// The viewport as one UTF-8 text: each cell's codepoint (a blank or colour cell is one NUL
// byte) and grapheme codepoints, rows joined by "\n" unless soft-wrapped, with the cell of
// every byte.
class ViewportText {
 public:
  struct Cell {
    uint16_t x = 0;
    uint32_t y = 0;
  };
  enum class Error : uint8_t { WriteFailed };

  void clear();
  // Error: WriteFailed for a codepoint that has no UTF-8 form (a surrogate or above
  // U+10FFFF); nothing of the cell is written.
  Result<void, Error> appendCell(uint32_t codepoint, std::span<const uint32_t> grapheme, uint16_t x,
                                 uint32_t y);
  // The end of row `y` of `cells` cells: a "\n" unless the row wraps onto the next.
  void endRow(uint16_t cells, uint32_t y, bool wrapped);
  // Drops the line breaks that split a URL: a "\n" (or "\r\n") with URL bytes on both
  // sides. Returns whether anything was dropped.
  bool joinUrlContinuations();

  std::string_view text() const { return text_; }
  std::span<const Cell> map() const { return map_; }

 private:
  std::string text_;
  std::vector<Cell> map_;
};

std::string_view errorName(ViewportText::Error e);

// Whether a byte may continue a URL across a line break: ASCII letters and digits and the
// punctuation of URLs.
bool isURLContinuationByte(uint8_t byte);

// The configured link patterns, compiled once for UTF-8 in the Oniguruma syntax.
class LinkPatterns {
 public:
  enum class Error : uint8_t { InvalidPattern, Unavailable };
  // Errors: InvalidPattern, with the pattern's index in `failed`; Unavailable (the
  // library could not be loaded).
  static Result<std::shared_ptr<const LinkPatterns>, Error> compile(
      std::span<const std::string_view> patterns, size_t* failed = nullptr);
  ~LinkPatterns();
  LinkPatterns(const LinkPatterns&) = delete;
  LinkPatterns& operator=(const LinkPatterns&) = delete;

  size_t size() const { return regexes_.size(); }
  void* regex(size_t i) const { return regexes_[i]; }

 private:
  LinkPatterns() = default;
  std::vector<void*> regexes_;  // OnigRegex
};

std::string_view errorName(LinkPatterns::Error e);

enum class LinkScanError : uint8_t { RegexFailed, OutOfMemory };
std::string_view errorName(LinkScanError e);

// Whether a matched text begins with one of the URL schemes the renderer draws as links
// (ASCII letters compared without case).
bool hasLinkPrefix(std::string_view match);

// The first match of pattern `index` in `text` that starts at or after byte `offset`:
// its byte range [begin, end), or none.
struct LinkMatch {
  size_t begin = 0;
  size_t end = 0;
};
Result<std::optional<LinkMatch>, LinkScanError> searchLinkPattern(const LinkPatterns& patterns,
                                                                  size_t index,
                                                                  std::string_view text,
                                                                  size_t offset);

// Adds to `links` the cells of every match of every pattern that begins with a link
// prefix. Each search resumes where the last match ended, and at least one byte further
// after an empty match. On an error the cells found before it stay in the set.
Result<void, LinkScanError> scanLinks(const LinkPatterns& patterns, const ViewportText& text,
                                      LinkSet& links);

}  // namespace nuvix::renderer
