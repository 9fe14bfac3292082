/*
 * Builds notification values, each given an id from a process-wide random generator that is seeded
 * at the first call.
 */
#include "shell/in_app_notification.h"

#include <cstdio>
#include <random>

namespace velmoterm::shell {

std::string randomUuid() {
  static std::mt19937_64 generator{std::random_device{}()};
  uint64_t high = generator();
  uint64_t low = generator();
  // The version is the top four bits of the third group, the low 16 bits of high.
  high = (high & ~0xf000ULL) | 0x4000ULL;            // version 4
  // Sets the top two bits of low to 10, so the fourth group begins with 8, 9, A or B.
  low = (low & ~(0xc0ULL << 56)) | (0x80ULL << 56);  // the RFC 4122 variant
  // 32 digits, 4 hyphens and the closing NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

InAppNotification::InAppNotification(std::string title, std::string body,
                                     std::optional<std::string> subtitle,
                                     std::optional<int64_t> tmuxWindowId)
    : id(randomUuid()),
      title(std::move(title)),
      body(std::move(body)),
      subtitle(std::move(subtitle)),
      tmuxWindowId(tmuxWindowId) {}

}  // namespace velmoterm::shell
