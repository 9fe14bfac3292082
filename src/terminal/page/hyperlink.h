// Hyperlinks (OSC 8): the cursor's own copy and the entries a page stores.
//
// A cursor's `Hyperlink` owns its bytes outside page memory. A page's `HyperlinkEntry` keeps
// the same link with every string an offset and length into the page's string chunks,
// and the page's `HyperlinkSet` counts references to entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/page/bitmap_allocator.h"
#include "terminal/page/ref_counted_set.h"
#include "terminal/page/size.h"

namespace nuvix::terminal::page {

enum class HyperlinkIdKind : uint8_t { explicit_id = 0, implicit_id = 1 };

// Hyperlink strings live in 32-byte chunks of the page's string storage.
using StringAlloc = page::BitmapAllocator<32>;

enum class HyperlinkError : uint8_t { OutOfMemory };
constexpr std::string_view errorName(HyperlinkError) {
  return "OutOfMemory";
}

// Bytes owned through an Allocator; an empty string owns no memory.
struct OwnedBytes {
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::string_view view() const { return {reinterpret_cast<const char*>(ptr), len}; }
};

struct Hyperlink {
  HyperlinkIdKind kind = HyperlinkIdKind::implicit_id;
  uint32_t implicit_id = 0;
  OwnedBytes explicit_id;
  OwnedBytes uri;

  // A copy of the given strings; `id` present makes the id explicit.
  static Result<Hyperlink, HyperlinkError> create(Allocator alloc, std::string_view uri,
                                                  std::optional<std::string_view> id,
                                                  uint32_t implicit_id);
  Result<Hyperlink, HyperlinkError> clone(Allocator alloc) const;
  void deinit(Allocator alloc);
};

struct HyperlinkEntry {
  HyperlinkIdKind kind = HyperlinkIdKind::implicit_id;
  uint32_t implicit_id = 0;
  page::OffsetSlice explicit_id;  // bytes in the page
  page::OffsetSlice uri;          // bytes in the page

  // Copies the entry's strings from the source block into the destination's string
  // storage (nothing to copy when both are the same block).
  static Result<HyperlinkEntry, HyperlinkError> dupe(const HyperlinkEntry& entry,
                                                     const uint8_t* src_base, uint8_t* dst_base,
                                                     const StringAlloc& dst_strings);
  // Frees the entry's strings in the block that holds them.
  void freeStrings(uint8_t* base, const StringAlloc& strings) const;

  std::string_view uriIn(const uint8_t* base) const {
    return {reinterpret_cast<const char*>(base + uri.offset), uri.len};
  }
  std::string_view explicitIdIn(const uint8_t* base) const {
    return {reinterpret_cast<const char*>(base + explicit_id.offset), explicit_id.len};
  }
  // Equal kinds, ids and URIs; the entries may live in different blocks.
  static bool eql(const HyperlinkEntry& a, const uint8_t* a_base, const HyperlinkEntry& b,
                  const uint8_t* b_base);
  uint64_t hash(const uint8_t* base) const;
};

struct HyperlinkSetTraits {
  using Value = HyperlinkEntry;
  // The block the set's entries use, its string storage, and optionally the block whose
  // strings the value being looked up or added uses.
  struct Context {
    uint8_t* base = nullptr;
    const StringAlloc* strings = nullptr;
    const uint8_t* other = nullptr;
    const uint8_t* valueBase() const { return other ? other : base; }
  };
  static constexpr bool kHasDeleted = true;
  static uint64_t hash(const Context& ctx, const HyperlinkEntry& v) {
    return v.hash(ctx.valueBase());
  }
  static bool eql(const Context& ctx, const HyperlinkEntry& a, const HyperlinkEntry& b) {
    return HyperlinkEntry::eql(a, ctx.valueBase(), b, ctx.base);
  }
  static void deleted(const Context& ctx, const HyperlinkEntry& v) {
    v.freeStrings(ctx.base, *ctx.strings);
  }
};

using HyperlinkSet = page::RefCountedSet<HyperlinkSetTraits>;
static_assert(sizeof(HyperlinkSet::Item) == 48, "a hyperlink set item is 48 bytes");

}  // namespace nuvix::terminal::page
