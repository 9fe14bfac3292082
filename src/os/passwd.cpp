/*
 * Looks up the real user's account entry and copies shell, home and name out of it. get() picks
 * the uid, the lookup and the first buffer size; detail::get() grows the buffer and tells a failed
 * lookup from a missing entry. Both are logged and give an empty entry, so the caller gets an
 * error only when memory runs out.
 */
#include "os/passwd.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "os/log.h"

namespace nuvix::os::passwd {
namespace {

constexpr log::Scoped kLog{"passwd"};

// A present field: non-null and not empty (an account without a shell has an empty
// shell field).
std::optional<std::string> field(const char* value) {
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "OutOfMemory";
}

Result<Entry, Error> get() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to suggest, hence the 1024.
  const size_t initial = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
  return detail::get(getuid(), &getpwuid_r, initial);
}

namespace detail {

Result<Entry, Error> get(uid_t uid, LookupFn lookup, size_t initial_buffer) {
  size_t size = initial_buffer == 0 ? 1024 : initial_buffer;
  if (size > kMaxBuffer) size = kMaxBuffer;
  struct passwd pw {};
  struct passwd* found = nullptr;
  int code = 0;
  std::unique_ptr<char[]> buf;
  for (;;) {
    buf.reset(new (std::nothrow) char[size]);
    if (!buf) return Err(Error::OutOfMemory);
    found = nullptr;
    code = lookup(uid, &pw, buf.get(), size, &found);
    // ERANGE means the buffer was too small: 1024 becomes 2048, then 4096. At kMaxBuffer it falls
    // through as a failed lookup.
    if (code != ERANGE || size >= kMaxBuffer) break;
    size = size * 2 > kMaxBuffer ? kMaxBuffer : size * 2;
  }

  if (code != 0) {
    kLog.warn("error retrieving pw entry code={}", code);
    return Entry{};
  }
  if (found == nullptr) {
    kLog.warn("no pw entry to detect default shell, will default to 'sh'");
    return Entry{};
  }
  // The strings in `pw` point into `buf`, so they are copied before it is freed.
  try {
    Entry entry;
    entry.shell = field(found->pw_shell);
    entry.home = field(found->pw_dir);
    entry.name = field(found->pw_name);
    return entry;
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

}  // namespace detail

}  // namespace nuvix::os::passwd
