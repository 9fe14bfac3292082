// The cache of SSH destinations that already have the core's terminfo entry: the file
// "ssh_cache" in the core's state directory, one "key|timestamp|terminfo" line per host.
//
// Changes are serialised between processes by an exclusive lock on the file
// "ssh_cache.lock" beside it (a file that is never replaced, so every process locks
// the same one), taken without waiting. A change writes the whole new file beside the
// old one, syncs it, renames it over the old one and syncs the directory: a reader
// sees the old or the new file, and a crash leaves one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cli/error.h"

namespace nuvix::cli::ssh_cache {

struct Entry {
  std::string key;
  int64_t timestamp = 0;  // Unix seconds of the last add
  std::string terminfo = "xterm-nuvix";
};
using Entries = std::unordered_map<std::string, Entry>;

inline constexpr size_t kMaxFileSize = 512 * 1024;  // files this large are refused
inline constexpr std::string_view kDefaultTerminfo = "xterm-nuvix";

namespace errors {
inline constexpr Error HostnameIsInvalid{"HostnameIsInvalid"};
inline constexpr Error CacheIsLocked{"CacheIsLocked"};
inline constexpr Error XdgLookupFailed{"XdgLookupFailed"};
inline constexpr Error StreamTooLong{"StreamTooLong"};
inline constexpr Error ReadFailed{"ReadFailed"};
}  // namespace errors

// A host name (labels of letters, digits and "-"; an IPv4 address in dotted form
// passes as one) or an IPv6 address, optionally with a numeric zone.
bool isValidHost(std::string_view host);
// A host, or "user@host" with a user of 1 to 64 letters, digits, ".", "_" or "-".
bool isValidCacheKey(std::string_view key);

// The cache file: the state directory's "nuvix" folder and "ssh_cache".
Result<std::string, Error> cachePath();

// Parses the file's content. Lines with fewer than two fields, a bad timestamp or a
// key that fails the key rules are skipped (the last two with a warning in the log);
// for a key given twice the newer timestamp wins.
Entries parseEntries(std::string_view content);

enum class AddOutcome : uint8_t { added, updated };

// `expire_days`: entries older than that many whole days are dropped from the file
// written (or not shown or found, for the operations that only read).
Result<void, Error> clearCache(const std::string& path);
Result<AddOutcome, Error> addHost(const std::string& path, std::string_view key,
                                  std::optional<uint32_t> expire_days = std::nullopt);
Result<void, Error> removeHost(const std::string& path, std::string_view key,
                               std::optional<uint32_t> expire_days = std::nullopt);
Result<bool, Error> containsHost(const std::string& path, std::string_view key,
                                 std::optional<uint32_t> expire_days = std::nullopt);
Result<Entries, Error> loadEntries(const std::string& path,
                                   std::optional<uint32_t> expire_days = std::nullopt);

// Whether an entry `now - timestamp` seconds old is past `expire_days` whole days.
bool expired(int64_t now, int64_t timestamp, std::optional<uint32_t> expire_days);
int64_t nowSeconds();
// now - timestamp, saturating at the 64-bit limits.
int64_t ageSeconds(int64_t now, int64_t timestamp);

}  // namespace nuvix::cli::ssh_cache
