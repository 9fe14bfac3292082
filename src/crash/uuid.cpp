/*
 * Makes version 4 UUIDs and prints them as lower-case hex. v4 fills the bytes from the kernel, or
 * from a generator seeded by clock and process id when that falls short, then stamps the version
 * and variant bits. text and hex both print the high half of each byte first.
 */
#include "crash/uuid.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace nuvix::crash {
namespace {
constexpr char kHex[] = "0123456789abcdef";
}

Uuid Uuid::v4() {
  Uuid u;
  size_t got = 0;
  while (got < u.bytes.size()) {
    // GRND_NONBLOCK makes the call fail rather than wait for entropy, which leads to the fallback
    // below.
    const ssize_t n = ::getrandom(u.bytes.data() + got, u.bytes.size() - got, GRND_NONBLOCK);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < u.bytes.size()) {
    // No entropy to be had: the clock and the process id still make names unique enough
    // for files that are written one at a time.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = static_cast<uint64_t>(ts.tv_sec) * 1'000'000'007u ^
                 static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 40);
    for (auto& b : u.bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<uint8_t>(x);
    }
  }
  // Byte 6 keeps its low four bits: 0xab becomes 0x4b.
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0f) | 0x40);
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3f) | 0x80);
  return u;
}

std::array<char, 36> Uuid::text() const {
  std::array<char, 36> out{};
  size_t o = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Bytes 4, 6, 8 and 10 start new groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = kHex[bytes[i] >> 4];
    out[o++] = kHex[bytes[i] & 15];
  }
  return out;
}

std::array<char, 32> Uuid::hex() const {
  std::array<char, 32> out{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace nuvix::crash
