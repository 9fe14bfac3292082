// The stream's scalar UTF-8 decoder: it carries the sequence that one input buffer ends
// in over to the next. The bulk of text is decoded by the SIMD routine; this decoder
// follows the same repair rule (simd/utf8.h), so what the stream prints does not depend
// on where its input is split:
// - a byte that cannot start a sequence (a stray continuation byte 0x80-0xBF, or
//   0xF8-0xFF) is one U+FFFD;
// - a lead byte 0xC0-0xF7 followed by the continuation bytes its length asks for is a
//   code point when they are well formed; a lead whose sequence is cut short, overlong, a
//   surrogate or above U+10FFFF is one U+FFFD together with every continuation byte that
//   directly follows it, however many there are (they may arrive in later buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "simd/utf8.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::vt {

class Utf8Decoder {
 public:
  enum class Result : uint8_t {
    pending,    // consumed; the sequence needs more bytes, or continuation bytes of a
                // replaced one are being passed over
    codepoint,  // consumed; codepoint() is complete
    invalid,    // consumed; the byte ended a sequence that stands for one U+FFFD
    cut,        // not consumed: the byte cut the pending sequence short, which stands for
                // one U+FFFD; the decoder is empty and the caller reads the byte again
    resumed,    // not consumed: the byte ends a run of passed-over continuation bytes; the
                // decoder is empty and the caller reads the byte again
  };

  static constexpr bool isContinuation(uint8_t b) { return simd::isTrail(b); }

  // The length of the sequence a byte starts, as the bulk decoder reads lead bytes: 1 for
  // ASCII, 2-4 for a lead byte (0xC0-0xF7; 0xC0, 0xC1 and 0xF5-0xF7 only start
  // sequences that are never valid), 0 for a byte that cannot start one.
  static constexpr size_t sequenceLength(uint8_t b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    return 0;
  }

  Result next(uint8_t byte) {
    if (skipping_) {
      if (isContinuation(byte)) return Result::pending;
      skipping_ = false;
      return Result::resumed;
    }
    if (len_ == 0) {
      const size_t need = sequenceLength(byte);
      if (need == 1) {
        codepoint_ = byte;
        return Result::codepoint;
      }
      if (need == 0) return Result::invalid;
      bytes_[0] = byte;
      len_ = 1;
      need_ = static_cast<uint8_t>(need);
      return Result::pending;
    }
    if (!isContinuation(byte)) {
      len_ = 0;
      return Result::cut;
    }
    bytes_[len_++] = byte;
    if (len_ < need_) return Result::pending;
    const auto d =
        unicode::decodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes_), len_));
    len_ = 0;
    if (d) {
      codepoint_ = d->cp;
      return Result::codepoint;
    }
    skipping_ = true;
    return Result::invalid;
  }

  // Whether a sequence is unfinished or continuation bytes are being passed over: the
  // next byte belongs to this decoder first.
  bool pending() const { return len_ != 0 || skipping_; }
  uint32_t codepoint() const { return codepoint_; }

  // Takes up the state the decoder would be in after `text`, which the bulk decoder has
  // decoded whole and which holds no unfinished sequence at its end: when text ends in
  // a replaced sequence, the continuation bytes that open the next input belong to it.
  void resumeAfter(std::span<const uint8_t> text) {
    size_t lead = text.size();
    while (lead > 0 && isContinuation(text[lead - 1]))
      --lead;
    if (lead == 0 || lead == text.size()) return;
    --lead;
    if (sequenceLength(text[lead]) < 2) return;
    // The sequence is decided within its first four bytes; continuation bytes after that
    // do not change the state (stray ones or passed-over ones).
    const size_t end = text.size() - lead < 4 ? text.size() : lead + 4;
    for (size_t k = lead; k < end; ++k)
      (void)next(text[k]);
    if (len_ != 0) {  // the bulk decoder replaced an unfinished sequence
      len_ = 0;
      skipping_ = true;
    }
  }

 private:
  uint8_t bytes_[4] = {};
  uint8_t len_ = 0;
  uint8_t need_ = 0;
  bool skipping_ = false;
  uint32_t codepoint_ = 0;
};

}  // namespace nuvix::terminal::vt
