// The current user's account entry.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::os::passwd {

// The fields of the account entry the core uses. A field is absent when the account
// database has no value for it (or no entry for the user at all).
struct Entry {
  std::optional<std::string> shell;  // the login shell
  std::optional<std::string> home;   // the home directory
  std::optional<std::string> name;   // the login name
};

enum class Error : uint8_t { OutOfMemory };
std::string_view errorName(Error e);

// The entry of the real user id. A failed lookup or a missing entry is logged as a
// warning and gives an entry with nothing present; only running out of memory fails.
Result<Entry, Error> get();

namespace detail {

// getpwuid_r's signature, so tests can stand in for the account database.
using LookupFn = int (*)(uid_t uid, struct passwd* pwd, char* buf, size_t buflen,
                         struct passwd** result);

// get() with the lookup and the first buffer size given. The buffer doubles on ERANGE
// up to kMaxBuffer bytes.
inline constexpr size_t kMaxBuffer = size_t{1} << 20;
Result<Entry, Error> get(uid_t uid, LookupFn lookup, size_t initial_buffer);

}  // namespace detail

}  // namespace nuvix::os::passwd
