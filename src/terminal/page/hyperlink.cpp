/*
 * Moves hyperlinks between two forms: one whose strings come from an allocator, and one whose
 * strings are offsets into a page block. Both forms follow the same pattern: copy the URI, then an
 * explicit id if there is one, and undo the first copy when the second fails. Because an entry
 * holds only offsets, its functions take the base of the block along with it. Comparison and
 * hashing read through those bases, so entries from different blocks can be matched.
 */
#include "terminal/page/hyperlink.h"

#include <cstring>

#include "datastruct/wyhash.h"

namespace nuvix::terminal::page {

namespace {

Result<OwnedBytes, HyperlinkError> copyBytes(Allocator alloc, std::string_view s) {
  OwnedBytes b;
  if (s.empty()) return b;
  b.ptr = static_cast<uint8_t*>(alloc.alloc(s.size(), 1));
  if (b.ptr == nullptr) return Err(HyperlinkError::OutOfMemory);
  std::memcpy(b.ptr, s.data(), s.size());
  b.len = s.size();
  return b;
}

// Resetting the struct makes a second call on it do nothing.
void freeBytes(Allocator alloc, OwnedBytes& b) {
  if (b.len != 0) alloc.free(b.ptr, b.len, 1);
  b = {};
}

Result<page::OffsetSlice, HyperlinkError> copyInto(uint8_t* dst_base, const StringAlloc& strings,
                                                   std::string_view s) {
  if (s.empty()) return page::OffsetSlice{};
  auto off = strings.alloc(dst_base, s.size());
  if (!off) return Err(HyperlinkError::OutOfMemory);
  std::memcpy(dst_base + *off, s.data(), s.size());
  return page::OffsetSlice{*off, s.size()};
}

}  // namespace

// On success the caller owns the copies and gives them back with deinit, using the same allocator.
// `implicit_id` is ignored when `id` is present.
Result<Hyperlink, HyperlinkError> Hyperlink::create(Allocator alloc, std::string_view uri,
                                                    std::optional<std::string_view> id,
                                                    uint32_t implicit_id) {
  Hyperlink h;
  auto u = copyBytes(alloc, uri);
  if (!u) return Err(u.error());
  h.uri = *u;
  if (id) {
    h.kind = HyperlinkIdKind::explicit_id;
    auto i = copyBytes(alloc, *id);
    if (!i) {
      // The URI copy is already owned at this point and would leak on this return.
      freeBytes(alloc, h.uri);
      return Err(i.error());
    }
    h.explicit_id = *i;
  } else {
    h.kind = HyperlinkIdKind::implicit_id;
    h.implicit_id = implicit_id;
  }
  return h;
}

Result<Hyperlink, HyperlinkError> Hyperlink::clone(Allocator alloc) const {
  return create(
      alloc, uri.view(),
      kind == HyperlinkIdKind::explicit_id ? std::optional(explicit_id.view()) : std::nullopt,
      implicit_id);
}

void Hyperlink::deinit(Allocator alloc) {
  freeBytes(alloc, uri);
  freeBytes(alloc, explicit_id);
}

Result<HyperlinkEntry, HyperlinkError> HyperlinkEntry::dupe(const HyperlinkEntry& entry,
                                                            const uint8_t* src_base,
                                                            uint8_t* dst_base,
                                                            const StringAlloc& dst_strings) {
  // Within one block the result shares its strings with `entry`, so the two must not both be
  // passed to freeStrings.
  if (src_base == dst_base) return entry;
  HyperlinkEntry out = entry;
  auto u = copyInto(dst_base, dst_strings, entry.uriIn(src_base));
  if (!u) return Err(u.error());
  out.uri = *u;
  if (entry.kind == HyperlinkIdKind::explicit_id) {
    auto i = copyInto(dst_base, dst_strings, entry.explicitIdIn(src_base));
    if (!i) {
      // The caller gets no entry to free on failure, so the URI chunks just claimed go back here.
      dst_strings.free(dst_base, out.uri.offset, out.uri.len);
      return Err(i.error());
    }
    out.explicit_id = *i;
  }
  return out;
}

void HyperlinkEntry::freeStrings(uint8_t* base, const StringAlloc& strings) const {
  strings.free(base, uri.offset, uri.len);
  if (kind == HyperlinkIdKind::explicit_id) strings.free(base, explicit_id.offset, explicit_id.len);
}

// Strings are compared by content, since equal links in two blocks usually sit at different
// offsets.
bool HyperlinkEntry::eql(const HyperlinkEntry& a, const uint8_t* a_base, const HyperlinkEntry& b,
                         const uint8_t* b_base) {
  if (a.kind != b.kind) return false;
  if (a.kind == HyperlinkIdKind::implicit_id) {
    if (a.implicit_id != b.implicit_id) return false;
  } else if (a.explicitIdIn(a_base) != b.explicitIdIn(b_base)) {
    return false;
  }
  return a.uriIn(a_base) == b.uriIn(b_base);
}

// Wyhash over the id kind, the id (number, or bytes then length), then the URI bytes and
// length; integers little-endian.
uint64_t HyperlinkEntry::hash(const uint8_t* base) const {
  datastruct::Wyhash h(0);
  const uint8_t k = static_cast<uint8_t>(kind);
  h.update(&k, 1);
  if (kind == HyperlinkIdKind::implicit_id) {
    // Byte by byte, so the hash does not depend on the machine: 0x01020304 is fed as 04 03 02 01.
    const uint8_t n[4] = {static_cast<uint8_t>(implicit_id), static_cast<uint8_t>(implicit_id >> 8),
                          static_cast<uint8_t>(implicit_id >> 16),
                          static_cast<uint8_t>(implicit_id >> 24)};
    h.update(n, 4);
  } else {
    const std::string_view id = explicitIdIn(base);
    h.update(id.data(), id.size());
    // The length marks where the id ends: id "ab" with URI "c" and id "a" with URI "bc" would
    // otherwise feed the same bytes.
    h.updateU64(id.size());
  }
  const std::string_view u = uriIn(base);
  h.update(u.data(), u.size());
  h.updateU64(u.size());
  return h.final();
}

}  // namespace nuvix::terminal::page
