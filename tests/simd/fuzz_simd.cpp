// Fuzzes the SIMD text helpers against their scalar reference on every target this
// processor runs: the UTF-8 decoder up to ESC, the whole-input decoder and base64 decoding
// (also in place). The first input byte picks the target and whether the base64 check maps
// the bytes onto base64 characters first (so that valid texts are common); the rest is the
// text.
#include <hwy/targets.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nuvix.h"
#include "simd/base64.h"
#include "simd/reference.h"
#include "simd/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  hwy::SetSupportedTargetsForTest(targets[(data[0] & 0x7F) % targets.size()]);
  const bool map_to_base64 = data[0] & 0x80;
  ++data;
  --size;

  // Exact-size outputs, so that ASan catches a write past `size` code points.
  std::vector<uint32_t> got(size);
  std::vector<uint32_t> want(size);
  size_t got_n = 0;
  size_t want_n = 0;
  const size_t got_consumed =
      nuvix_simd_decode_utf8_until_control_seq(data, size, got.data(), &got_n);
  const size_t want_consumed =
      nuvix::simd::reference::DecodeUTF8UntilControlSeq(data, size, want.data(), &want_n);
  check(got_consumed == want_consumed && got_n == want_n);
  check(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(got_n), want.begin()));

  got_n = nuvix::DecodeUTF8(data, size, got.data());
  want_n = nuvix::simd::reference::DecodeUTF8(data, size, want.data());
  check(got_n == want_n && got_n <= size);
  check(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(got_n), want.begin()));

  std::vector<uint8_t> text(data, data + size);
  if (map_to_base64) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t& b : text) {
      b = b < 0xF0 ? static_cast<uint8_t>(kChars[b % 64]) : static_cast<uint8_t>(" \n=\t"[b % 4]);
    }
  }
  data = text.data();
  std::vector<uint8_t> out(nuvix_simd_base64_max_length(data, size));
  std::vector<uint8_t> ref(size);
  const ptrdiff_t n = nuvix_simd_base64_decode(data, size, out.data());
  const ptrdiff_t ref_n = nuvix::simd::reference::Base64Decode(data, size, ref.data());
  check(n == ref_n);
  if (n > 0) check(std::memcmp(out.data(), ref.data(), static_cast<size_t>(n)) == 0);
  std::vector<uint8_t> in_place(data, data + size);
  check(nuvix_simd_base64_decode(in_place.data(), size, in_place.data()) == ref_n);
  if (n > 0) check(std::memcmp(in_place.data(), ref.data(), static_cast<size_t>(n)) == 0);
  return 0;
}
