// Wyhash: a fast 64-bit hash used for the page-resident maps and sets.
//
// This is the streaming form; feeding the same bytes in any split gives the same value as
// hashing them at once. Keys of the page maps and the page hyperlink entries are hashed
// with seed 0, so the layout of those tables depends only on their contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nuvix::datastruct {

class Wyhash {
 public:
  explicit Wyhash(uint64_t seed) {
    state_[0] = seed ^ mix(seed ^ kSecret[0], kSecret[1]);
    state_[1] = state_[0];
    state_[2] = state_[0];
  }

  static uint64_t hash(uint64_t seed, const void* data, size_t len) {
    Wyhash h(seed);
    h.update(data, len);
    return h.final();
  }
  static uint64_t hash(uint64_t seed, std::string_view s) { return hash(seed, s.data(), s.size()); }
  // hash(seed, bytes, 4) of the four bytes of `v`, lowest first, without the streaming
  // state: the short-input step of `final` for exactly four bytes.
  static uint64_t hash4(uint64_t seed, uint32_t v) {
    const uint64_t s0 = seed ^ mix(seed ^ kSecret[0], kSecret[1]);
    const uint64_t both = (uint64_t{v} << 32) | v;
    uint64_t a = both ^ kSecret[1];
    uint64_t b = both ^ s0;
    mum(a, b);
    return mix(a ^ kSecret[0] ^ 4, b ^ kSecret[1]);
  }

  void update(const void* data, size_t len) {
    const auto* input = static_cast<const uint8_t*>(data);
    total_len_ += len;
    if (len <= 48 - buf_len_) {
      if (len) std::memcpy(buf_ + buf_len_, input, len);
      buf_len_ += len;
      return;
    }
    size_t i = 0;
    if (buf_len_ > 0) {
      i = 48 - buf_len_;
      std::memcpy(buf_ + buf_len_, input, i);
      round(buf_);
      buf_len_ = 0;
    }
    while (i + 48 < len) {
      round(input + i);
      i += 48;
    }
    const size_t remaining = len - i;
    if (remaining < 16 && i >= 48) {
      // Keep the bytes before the tail: the final step reads 16 bytes back from the end.
      const size_t rem = 16 - remaining;
      std::memcpy(buf_ + 48 - rem, input + i - rem, rem);
    }
    std::memcpy(buf_, input + i, remaining);
    buf_len_ = remaining;
  }

  void updateU64(uint64_t v) {
    uint8_t b[8];
    for (int k = 0; k < 8; ++k)
      b[k] = static_cast<uint8_t>(v >> (8 * k));
    update(b, 8);
  }

  uint64_t final() const {
    uint64_t s0 = state_[0];
    uint64_t a = 0;
    uint64_t b = 0;
    if (total_len_ <= 16) {
      const uint8_t* in = buf_;
      const size_t n = buf_len_;
      if (n >= 4) {
        const size_t end = n - 4;
        const size_t quarter = (n >> 3) << 2;
        a = (read4(in) << 32) | read4(in + quarter);
        b = (read4(in + end) << 32) | read4(in + end - quarter);
      } else if (n > 0) {
        a = (uint64_t{in[0]} << 16) | (uint64_t{in[n >> 1]} << 8) | in[n - 1];
      }
    } else {
      uint8_t scratch[16];
      const uint8_t* in = buf_;
      size_t in_len = buf_len_;
      size_t start = 0;
      if (buf_len_ < 16) {
        const size_t rem = 16 - buf_len_;
        std::memcpy(scratch, buf_ + 48 - rem, rem);
        std::memcpy(scratch + rem, buf_, buf_len_);
        in = scratch;
        in_len = 16;
        start = rem;
      }
      s0 ^= state_[1] ^ state_[2];
      size_t i = 0;
      while (i + 16 < in_len - start) {
        s0 = mix(read8(in + start + i) ^ kSecret[1], read8(in + start + i + 8) ^ s0);
        i += 16;
      }
      a = read8(in + in_len - 16);
      b = read8(in + in_len - 8);
    }
    a ^= kSecret[1];
    b ^= s0;
    mum(a, b);
    return mix(a ^ kSecret[0] ^ total_len_, b ^ kSecret[1]);
  }

 private:
  static constexpr uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                          0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

  __extension__ typedef unsigned __int128 U128;
  static void mum(uint64_t& a, uint64_t& b) {
    const U128 r = static_cast<U128>(a) * b;
    a = static_cast<uint64_t>(r);
    b = static_cast<uint64_t>(r >> 64);
  }
  static uint64_t mix(uint64_t a, uint64_t b) {
    mum(a, b);
    return a ^ b;
  }
  static uint64_t read8(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
      v = (v << 8) | p[k];
    return v;
  }
  static uint64_t read4(const uint8_t* p) {
    return uint64_t{p[0]} | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 24);
  }
  void round(const uint8_t* in) {
    state_[0] = mix(read8(in) ^ kSecret[1], read8(in + 8) ^ state_[0]);
    state_[1] = mix(read8(in + 16) ^ kSecret[2], read8(in + 24) ^ state_[1]);
    state_[2] = mix(read8(in + 32) ^ kSecret[3], read8(in + 40) ^ state_[2]);
  }

  uint64_t state_[3];
  uint64_t total_len_ = 0;
  uint8_t buf_[48] = {};
  size_t buf_len_ = 0;
};

}  // namespace nuvix::datastruct
