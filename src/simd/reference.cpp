/*
 * Computes UTF-8 decoding, code point widths and base64 decoding one element at a time, using
 * library routines and plain loops. The control-sequence decoder picks how many bytes to take and
 * hands them to DecodeUTF8, which repairs invalid text before decoding it. Widths come from the
 * rule template that the vector build also uses, with only the table lookup swapped. The functions
 * share no state, and callers supply output buffers that are large enough, since no capacity is
 * checked.
 */
#include "simd/reference.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include <utf8cpp/utf8.h>

#include "simd/utf8.h"
#include "simd/width_rules.h"
#include "simd/width_tables.h"

namespace nuvix::simd::reference {

size_t DecodeUTF8UntilControlSeq(const uint8_t* input, size_t len, uint32_t* output,
                                 size_t* output_len) {
  size_t esc = 0;
  while (esc < len && input[esc] != 0x1B)
    ++esc;
  // The ESC itself is not consumed. Without one, the bytes counted by partialTailLength are left
  // for the caller to pass again with more input. Before an ESC nothing is held back, so an
  // unfinished sequence there is decoded as a replacement.
  const size_t consumed = esc < len ? esc : len - partialTailLength(input, len);
  *output_len = DecodeUTF8(input, consumed, output);
  return consumed;
}

namespace {

// The unchecked reader trusts each lead byte for the sequence length, so the range must already be
// valid UTF-8 or it would read past the end.
template <class It>
size_t decodeValid(It begin, It end, uint32_t* output) {
  size_t count = 0;
  while (begin != end)
    output[count++] = utf8::unchecked::next(begin);
  return count;
}

}  // namespace

size_t DecodeUTF8(const uint8_t* input, size_t n, uint32_t* output) {
  if (n == 0) return 0;
  const uint8_t* end = input + n;
  if (utf8::is_valid(input, end)) return decodeValid(input, end, output);
  // The copy can have more bytes than the input, but each replacement stands for at least one
  // input byte, so the output never exceeds n code points.
  std::string repaired;
  utf8::replace_invalid(input, end, std::back_inserter(repaired), kReplacement);
  return decodeValid(repaired.begin(), repaired.end(), output);
}

namespace {

// Needs sorted, disjoint ranges. The search stops at count because the zero padding after it would
// break the order. For ranges 10-20 and 30-40, cp 25 lands on the second, whose start 30 is above
// it, so the answer is false.
template <typename T, size_t Padded>
bool inRanges(const T (&gte)[Padded], const T (&lte)[Padded], size_t count, uint32_t cp) {
  // The first range that ends at or after cp is the only one that can hold it.
  const T* it = std::lower_bound(lte, lte + count, cp);
  return it != lte + count && gte[it - lte] <= cp;
}

// The lookup policy for widthByRules, with the same four functions as VectorSearch in text.cpp.
struct BinarySearch {
  static bool wide16(uint16_t cp) { return inRanges(eaw_gte16, eaw_lte16, eaw_count16, cp); }
  static bool zero16(uint16_t cp) { return inRanges(nsm_gte16, nsm_lte16, nsm_count16, cp); }
  static bool wide32(uint32_t cp) { return inRanges(eaw_gte32, eaw_lte32, eaw_count32, cp); }
  static bool zero32(uint32_t cp) { return inRanges(nsm_gte32, nsm_lte32, nsm_count32, cp); }
};

}  // namespace

int8_t CodepointWidth(uint32_t cp) {
  return widthByRules<BinarySearch>(cp);
}

ptrdiff_t Base64Decode(const uint8_t* input, size_t len, uint8_t* output) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The input is read completely into this copy before the first write, so output may be the input
  // buffer.
  std::string data;
  for (size_t i = 0; i < len; ++i) {
    const char c = static_cast<char>(input[i]);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') data.push_back(c);
  }
  // Padding is removed only when it completes a group. In "YQ=" it stays, and the alphabet lookup
  // then rejects it.
  if (data.size() % 4 == 0 && data.ends_with('=')) {
    data.pop_back();
    if (data.ends_with('=')) data.pop_back();
  }
  // One leftover character carries six bits, too few for a byte.
  if (data.size() % 4 == 1) return -1;
  uint32_t bits = 0;
  int count = 0;
  size_t o = 0;
  for (char c : data) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return -1;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      output[o++] = static_cast<uint8_t>(bits >> 16);
      output[o++] = static_cast<uint8_t>(bits >> 8);
      output[o++] = static_cast<uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, of which the low four are dropped: "YQ" is 24 and 16, making
  // 1552, and 1552 >> 4 is 97, 'a'.
  if (count == 2) output[o++] = static_cast<uint8_t>(bits >> 4);
  // Three characters hold 18 bits, giving two bytes and dropping the low two bits.
  if (count == 3) {
    output[o++] = static_cast<uint8_t>(bits >> 10);
    output[o++] = static_cast<uint8_t>(bits >> 2);
  }
  return static_cast<ptrdiff_t>(o);
}

}  // namespace nuvix::simd::reference
