/*
 * Builds, reads and frees the payloads of write messages, and frees configuration payloads.
 * writeReq() chooses by length: 38 bytes stay inline, 39 go into an allocated copy. Copying a
 * message copies its pointers and not what they point to, so just one copy may be released with
 * deinit().
 */
#include "termio/message.h"

#include "termio/derived_config.h"

namespace nuvix::termio {

Result<Message, datastruct::AllocError> Message::writeReq(const Allocator* allocator,
                                                          std::span<const uint8_t> bytes) {
  if (bytes.size() <= kSmallCapacity) {
    Message m(Tag::write_small);
    // An empty span may hold a null pointer, which must not be passed to memcpy even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(m.bytes_, bytes.data(), bytes.size());
    m.small_len_ = static_cast<uint8_t>(bytes.size());
    return m;
  }
  auto* copy = static_cast<uint8_t*>(allocator->alloc(bytes.size(), 1));
  if (copy == nullptr) return Err(datastruct::AllocError::OutOfMemory);
  std::memcpy(copy, bytes.data(), bytes.size());
  return with(Tag::write_alloc, WriteSlice{allocator, copy, bytes.size()});
}

std::span<const uint8_t> Message::writeBytes() const {
  // This span points into the message itself, so it must not outlive it.
  if (tag_ == Tag::write_small) return {bytes_, small_len_};
  if (tag_ == Tag::write_stable || tag_ == Tag::write_alloc) {
    const auto s = get<WriteSlice>();
    return {s.ptr, static_cast<size_t>(s.len)};
  }
  return {};
}

void Message::deinit() {
  if (tag_ == Tag::write_alloc) {
    const auto s = get<WriteSlice>();
    s.allocator->free(const_cast<uint8_t*>(s.ptr), s.len, 1);
  } else if (tag_ == Tag::change_config) {
    const auto c = get<ChangeConfig>();
    destroyDerivedConfig(*c.allocator, c.config);
  } else {
    return;
  }
  *this = Message();
}

}  // namespace nuvix::termio
