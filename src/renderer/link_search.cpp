/*
 * Finds which viewport cells belong to links by running regexes over a UTF-8 copy of the viewport
 * and mapping the matched bytes back to cells. The caller fills a ViewportText, may then join URLs
 * split by line breaks, and hands it with compiled LinkPatterns to scanLinks, which marks cells in
 * a LinkSet that must already have its grid size from reset. Text and map keep the same length
 * throughout, because match offsets index the map directly. Oniguruma is loaded at run time on
 * first use, and compiling, searching and freeing share that one instance.
 */
#include "renderer/link_search.h"

#include <dlfcn.h>
#include <oniguruma.h>

#include <array>
#include <bit>
#include <mutex>
#include <new>

#include "os/log.h"

namespace nuvix::renderer {

// ---- LinkSet -----------------------------------------------------------------------------

void LinkSet::reset(uint16_t cols, uint32_t rows) {
  cols_ = cols;
  rows_ = rows;
  // Rounds up to whole 64-bit words: 80 by 24 cells are 1920 bits in 30 words, 81 by 24 are 1944
  // bits in 31. The product is taken in size_t so it does not wrap at 32 bits.
  bits_.assign((size_t{cols} * rows + 63) / 64, 0);
  count_ = 0;
}

void LinkSet::clear() {
  std::fill(bits_.begin(), bits_.end(), 0);
  count_ = 0;
}

void LinkSet::add(uint32_t x, uint32_t y) {
  // The column needs its own check, not just the final index: in an 80-column grid, x = 80 on row
  // 0 would otherwise set the bit of column 0 on row 1.
  if (x >= cols_ || y >= rows_) return;
  // Row-major bit index: column 5 of row 2 in an 80-column grid is bit 165, which is bit 37 of
  // word 2.
  const size_t i = size_t{y} * cols_ + x;
  uint64_t& word = bits_[i / 64];
  const uint64_t bit = uint64_t{1} << (i % 64);
  // Counting only a bit that was clear keeps count_ equal to the number of set bits, so adding a
  // cell twice is harmless.
  if (!(word & bit)) {
    word |= bit;
    ++count_;
  }
}

bool LinkSet::contains(uint32_t x, uint32_t y) const {
  if (x >= cols_ || y >= rows_ || count_ == 0) return false;
  const size_t i = size_t{y} * cols_ + x;
  return (bits_[i / 64] >> (i % 64)) & 1;
}

void LinkSet::merge(const LinkSet& other) {
  if (other.count_ == 0 || cols_ != other.cols_ || rows_ != other.rows_) return;
  // The count is rebuilt from the merged words, since adding the two counts would count shared
  // cells twice. Unused bits of the last word don't disturb it, because add never sets them.
  count_ = 0;
  for (size_t i = 0; i < bits_.size(); ++i) {
    bits_[i] |= other.bits_[i];
    count_ += static_cast<size_t>(std::popcount(bits_[i]));
  }
}

bool LinkSet::sameRow(const LinkSet& other, uint32_t y) const {
  if (cols_ != other.cols_ || rows_ != other.rows_) return false;
  // A row beyond the grid reads as empty in both sets, so it compares equal.
  for (uint32_t x = 0; x < cols_; ++x)
    if (contains(x, y) != other.contains(x, y)) return false;
  return true;
}

// ---- ViewportText ------------------------------------------------------------------------

namespace {

// The UTF-8 form of a codepoint into `out`; 0 bytes when it has none.
size_t encodeUtf8(uint32_t cp, std::array<char, 4>& out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  // Longer forms put the high bits in the lead byte and six bits in each byte after it: U+20AC
  // becomes E2 82 AC.
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  // Surrogates lie inside the three-byte range, so they have to be refused before it is encoded.
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) return 0;
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

void ViewportText::clear() {
  text_.clear();
  map_.clear();
}

Result<void, ViewportText::Error> ViewportText::appendCell(uint32_t codepoint,
                                                           std::span<const uint32_t> grapheme,
                                                           uint16_t x, uint32_t y) {
  std::array<char, 4> buf{};
  const size_t start = text_.size();
  auto put = [&](uint32_t cp) {
    const size_t n = encodeUtf8(cp, buf);
    if (n == 0) return false;
    text_.append(buf.data(), n);
    return true;
  };
  bool written = put(codepoint);
  for (size_t i = 0; written && i < grapheme.size(); ++i)
    written = put(grapheme[i]);
  if (!written) {
    // Takes back codepoints of this cell that were already written; the map has not grown yet, so
    // both are again at their length before the call.
    text_.resize(start);
    return Err(Error::WriteFailed);
  }
  // The map was as long as the text before this cell, so resizing fills just the new bytes with
  // it: a cell that encodes to three bytes gets three equal entries.
  map_.resize(text_.size(), Cell{x, y});
  return ok();
}

void ViewportText::endRow(uint16_t cells, uint32_t y, bool wrapped) {
  if (wrapped) return;
  text_.push_back('\n');
  // The break is mapped to the column just past the row's last cell. When `cells` is the full grid
  // width, LinkSet::add ignores it, so a match running across the break marks no extra cell.
  map_.push_back(Cell{cells, y});
}

// Compacts text and map in place with a read index `i` and a write index `out`. As `out` never
// passes `i`, the neighbours tested are still the original bytes. For "ab\ncd" the result is
// "abcd", and the entry of "d" moves from index 4 to 3 along with its byte.
bool ViewportText::joinUrlContinuations() {
  const size_t n = text_.size();
  auto url = [&](size_t i) { return isURLContinuationByte(static_cast<uint8_t>(text_[i])); };
  size_t out = 0;
  bool dropped = false;
  for (size_t i = 0; i < n;) {
    if (i > 0 && text_[i] == '\n' && i + 1 < n && url(i - 1) && url(i + 1)) {
      ++i;
      dropped = true;
      continue;
    }
    // The two-byte break needs its own test: at its "\n" the byte before is "\r", which is not a
    // URL byte, so the test above would keep it.
    if (i > 0 && text_[i] == '\r' && i + 2 < n && text_[i + 1] == '\n' && url(i - 1) &&
        url(i + 2)) {
      i += 2;
      dropped = true;
      continue;
    }
    text_[out] = text_[i];
    map_[out] = map_[i];
    ++out;
    ++i;
  }
  text_.resize(out);
  map_.resize(out);
  return dropped;
}

bool isURLContinuationByte(uint8_t b) {
  if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return true;
  switch (b) {
    case 0x21:
    case 0x3A:
    case 0x3B:
    case 0x3D:
    case 0x3F:
    case 0x40:
    case 0x5B:
    case 0x5D:
    case 0x5F:
    case 0x7E:
      return true;
    default:
      // This range runs from "#" to "/". Bytes from 0x80 up and the NUL of a blank cell fall
      // outside it, so a row ending in a blank is not joined to the next.
      return b >= 0x23 && b <= 0x2F;
  }
}

// ---- patterns ----------------------------------------------------------------------------

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// Oniguruma, loaded with its symbols kept to itself. The library also exports the POSIX
// regcomp and regexec; linked into the process it would stand in for the C library's own
// for every other library (the GL driver parses its configuration with them), and a
// regex compiled by one and run by the other corrupts memory or hangs.
struct Onig {
  decltype(&onig_initialize) initialize = nullptr;
  decltype(&onig_new) compile = nullptr;
  decltype(&onig_free) free = nullptr;
  decltype(&onig_search) search = nullptr;
  decltype(&onig_region_new) region_new = nullptr;
  decltype(&onig_region_free) region_free = nullptr;
  OnigEncoding utf8 = nullptr;
  OnigSyntaxType* syntax = nullptr;
};

const Onig* onig() {
  // The static's initializer runs once, even with several threads calling, and its result is kept:
  // after a failed load each later call returns null without trying again.
  static const Onig* loaded = []() -> const Onig* {
    void* lib = dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      kLog.warn("link patterns disabled, oniguruma not loadable: {}", log::Escaped{dlerror(), 256});
      return nullptr;
    }
    static Onig o;
    auto sym = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    // The last two symbols are data, not functions: dlsym gives the address of the encoding and
    // syntax objects, which is the pointer form the library's calls take.
    bool all = sym(o.initialize, "onig_initialize") && sym(o.compile, "onig_new") &&
               sym(o.free, "onig_free") && sym(o.search, "onig_search") &&
               sym(o.region_new, "onig_region_new") && sym(o.region_free, "onig_region_free") &&
               sym(o.utf8, "OnigEncodingUTF8") && sym(o.syntax, "OnigSyntaxOniguruma");
    if (!all) {
      kLog.warn("link patterns disabled, oniguruma lacks a function");
      return nullptr;
    }
    // The library is initialized here, before the pointer is handed out, so no caller can compile
    // or search ahead of it.
    OnigEncoding encodings[] = {o.utf8};
    o.initialize(encodings, 1);
    return &o;
  }();
  return loaded;
}

}  // namespace

Result<std::shared_ptr<const LinkPatterns>, LinkPatterns::Error> LinkPatterns::compile(
    std::span<const std::string_view> patterns, size_t* failed) {
  const Onig* lib = onig();
  if (lib == nullptr) return Err(Error::Unavailable);
  std::shared_ptr<LinkPatterns> out(new LinkPatterns());
  out->regexes_.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    const auto* p = reinterpret_cast<const OnigUChar*>(patterns[i].data());
    OnigRegex regex = nullptr;
    OnigErrorInfo info;
    const int r = lib->compile(&regex, p, p + patterns[i].size(), ONIG_OPTION_NONE, lib->utf8,
                               lib->syntax, &info);
    if (r != ONIG_NORMAL) {
      // Returning drops `out`, whose destructor frees the patterns compiled before this one.
      // `failed` is written just here and keeps its old value on success or Unavailable.
      if (failed != nullptr) *failed = i;
      return Err(Error::InvalidPattern);
    }
    out->regexes_.push_back(regex);
  }
  return std::shared_ptr<const LinkPatterns>(std::move(out));
}

LinkPatterns::~LinkPatterns() {
  // No null check is needed: an entry exists only if compile had the library, and a loaded library
  // stays loaded.
  for (void* r : regexes_)
    onig()->free(static_cast<OnigRegex>(r));
}

// ---- scanning ----------------------------------------------------------------------------

std::string_view errorName(ViewportText::Error e) {
  switch (e) {
    case ViewportText::Error::WriteFailed:
      return "WriteFailed";
  }
  return "unknown";
}

std::string_view errorName(LinkPatterns::Error e) {
  switch (e) {
    case LinkPatterns::Error::InvalidPattern:
      return "InvalidPattern";
    case LinkPatterns::Error::Unavailable:
      return "Unavailable";
  }
  return "unknown";
}

std::string_view errorName(LinkScanError e) {
  switch (e) {
    case LinkScanError::RegexFailed:
      return "RegexFailed";
    case LinkScanError::OutOfMemory:
      return "OutOfMemory";
  }
  return "unknown";
}

bool hasLinkPrefix(std::string_view match) {
  static constexpr std::string_view kPrefixes[] = {
      "http://", "https://", "mailto:", "ftp://",  "file:",     "ssh:",      "git://", "ssh://",
      "tel:",    "magnet:",  "ipfs://", "ipns://", "gemini://", "gopher://", "news:"};
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::string_view p : kPrefixes) {
    if (match.size() < p.size()) continue;
    bool equal = true;
    for (size_t i = 0; equal && i < p.size(); ++i)
      equal = lower(match[i]) == p[i];
    if (equal) return true;
  }
  return false;
}

Result<std::optional<LinkMatch>, LinkScanError> searchLinkPattern(const LinkPatterns& patterns,
                                                                  size_t index,
                                                                  std::string_view text,
                                                                  size_t offset) {
  const Onig* lib = onig();
  // An offset equal to the text's length is allowed, so a pattern can still match empty at the
  // end. A missing library or an index out of range reads as no match, not as an error.
  if (lib == nullptr || index >= patterns.size() || offset > text.size())
    return std::optional<LinkMatch>{};
  const auto* base = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = base + text.size();
  OnigRegion* region = lib->region_new();
  if (region == nullptr) return Err(LinkScanError::OutOfMemory);
  const OnigUChar* start = base + offset;
  // The search is given `start` as the beginning of its string, so the pattern sees nothing before
  // `offset` and the region counts from there. With offset 10, a region of 3 to 23 becomes the
  // match 13 to 33.
  const int r = lib->search(static_cast<OnigRegex>(patterns.regex(index)), start, end, start, end,
                            region, ONIG_OPTION_NONE);
  std::optional<LinkMatch> match;
  if (r >= 0) match = LinkMatch{offset + size_t(region->beg[0]), offset + size_t(region->end[0])};
  // Freed before the error check so that failure, mismatch and match all release the region.
  lib->region_free(region, 1);
  if (r < 0 && r != ONIG_MISMATCH) return Err(LinkScanError::RegexFailed);
  return match;
}

Result<void, LinkScanError> scanLinks(const LinkPatterns& patterns, const ViewportText& text,
                                      LinkSet& links) {
  const std::string_view t = text.text();
  const auto map = text.map();
  for (size_t p = 0; p < patterns.size(); ++p) {
    size_t offset = 0;
    while (offset <= t.size()) {
      auto found = searchLinkPattern(patterns, p, t, offset);
      if (!found) return Err(found.error());
      if (!*found) break;
      const size_t beg = (*found)->begin;
      const size_t stop = (*found)->end;
      // A match without a link prefix marks nothing, yet the scan still moves past it.
      if (stop > beg && hasLinkPrefix(t.substr(beg, stop - beg))) {
        for (size_t i = beg; i < stop; ++i)
          links.add(map[i].x, map[i].y);
      }
      // The next search starts after the match; after an empty one, at the next
      // character, so a pattern that matches nothing never holds the scan in place.
      size_t next = stop;
      if (stop == beg) {
        next = beg + 1;
        // Skips UTF-8 continuation bytes so the next search starts on a whole character: after an
        // empty match before a two-byte character, `next` goes from beg + 1 to beg + 2. At the end
        // of the text it becomes size + 1, which ends the loop.
        while (next < t.size() && (static_cast<uint8_t>(t[next]) & 0xC0) == 0x80)
          ++next;
      }
      offset = next;
    }
  }
  return ok();
}

}  // namespace nuvix::renderer
