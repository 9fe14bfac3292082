/*
 * Keeps a text file of SSH destinations with the time each was last added, and answers whether one
 * is present and recent enough. Operations that take a key validate it first, then load the file
 * into a map through readEntries and parseEntries. Adding and removing do this under CacheLock and
 * hand the changed map to writeCacheFile, which also drops expired entries. Checking and listing
 * take no lock and apply expiry to the map alone, leaving the file as it is. Nothing is kept in
 * memory between calls: the file at the given path is the shared state.
 */
#include "cli/ssh_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "os/fs_error.h"
#include "os/log.h"
#include "os/xdg.h"

namespace nuvix::cli::ssh_cache {

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale and a negative char
// is simply no match.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Walks the labels between dots. One trailing dot is dropped before the length check, so
// "example.com." passes; "a..b" fails on its empty label and "-a.com" on its first character.
bool isHostName(std::string_view host) {
  if (host.empty() || host.front() == '.') return false;
  if (host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  while (true) {
    const size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    if (!isAlnum(label.front()) || !isAlnum(label.back())) return false;
    for (char c : label)
      if (!isAlnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

bool isIpv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    const size_t dot = s.find('.');
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    const std::string_view num = s.substr(0, dot);
    if (num.empty() || num.size() > 3 || (num.size() > 1 && num.front() == '0')) return false;
    int v = 0;
    for (char c : num) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  }
  return true;
}

// Strips the zone, splits the address at "::" and counts 16-bit groups on both sides. No "::"
// means exactly eight groups; with it, at most seven may be written out, because the gap stands
// for at least one.
bool isIpv6(std::string_view s) {
  // A zone after the address: "%" and decimal digits that fit 32 bits.
  const size_t percent = s.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = s.substr(percent + 1);
    uint64_t v = 0;
    for (char c : zone) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      // Checked after each digit, so the 64-bit v cannot overflow on a long zone.
      if (v > UINT32_MAX) return false;
    }
    s = s.substr(0, percent);
    // A zone needs an address ending in a group: "fe80::1%2" passes and "fe80::%2" does not.
    if (s.empty() || s.back() == ':') return false;
  }
  const size_t gap = s.find("::");
  // The search restarts one character after the gap, so overlapping colons count as a second "::"
  // as well.
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos)
    return false;
  if (s.find(":::") != std::string_view::npos) return false;
  // The groups on either side of "::" (or all of them without it).
  auto groups = [](std::string_view part, size_t& count, bool& ipv4, bool allow_ipv4,
                   bool first_after_gap) -> bool {
    // An empty side is fine, as in "::1" or "fe80::". An empty group inside a side is refused
    // further down, which catches a stray colon at either end.
    if (part.empty()) return true;
    bool first = true;
    while (true) {
      const size_t colon = part.find(':');
      const std::string_view g = part.substr(0, colon);
      if (colon == std::string_view::npos && allow_ipv4 && g.find('.') != std::string_view::npos) {
        if (!isIpv4(g)) return false;
        ipv4 = true;
        count += 2;
        return true;
      }
      if (g.empty() || g.size() > 4) return false;
      for (char c : g)
        if (!isHexDigit(c)) return false;
      if (first && first_after_gap && allow_ipv4) {
        // A dotted tail is accepted only in the form ::ffff:a.b.c.d.
        const bool ffff = g == "ffff" || g == "FFFF";
        if (!ffff) allow_ipv4 = false;
      }
      first = false;
      ++count;
      if (colon == std::string_view::npos) return true;
      part.remove_prefix(colon + 1);
    }
  };
  size_t count = 0;
  bool ipv4 = false;
  if (gap == std::string_view::npos) {
    if (!groups(s, count, ipv4, false, false)) return false;
    return count == 8;
  }
  const std::string_view head = s.substr(0, gap);
  const std::string_view tail = s.substr(gap + 2);
  if (!groups(head, count, ipv4, false, false)) return false;
  // A dotted tail is considered only when nothing stands before the "::".
  const bool tail_may_be_ipv4 = head.empty();
  if (!groups(tail, count, ipv4, tail_may_be_ipv4, true)) return false;
  if (ipv4 && tail.find(':') == std::string_view::npos) return false;  // "::1.2.3.4"
  return count <= 7;
}

// Reads a signed decimal with optional "_" between digits. `error` is empty on success and
// otherwise names the failure; the returned 0 is then meaningless, so callers must test `error`
// and not the value.
int64_t parseTimestamp(std::string_view text, std::string_view& error) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Set in advance, so the plain returns below report it; the overflow paths replace it and
  // success clears it.
  error = "InvalidCharacter";
  if (text.empty() || text.front() == '_' || text.back() == '_') return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying: v * 10 + d fits in 64 bits exactly when v is at most (UINT64_MAX -
    // d) / 10.
    if (v > (UINT64_MAX - d) / 10) {
      error = "Overflow";
      return 0;
    }
    v = v * 10 + d;
  }
  // The negative range reaches one further than the positive one, so -9223372036854775808 is
  // accepted and its positive counterpart overflows.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (v > limit) {
    error = "Overflow";
    return 0;
  }
  error = {};
  // Negating while still unsigned avoids signed overflow for the lowest value.
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Takes errno as an argument, so it is read before a later call can change it.
Error fsError(int err) {
  return Error{os::errorName(os::fsErrorFromErrno(err))};
}

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Creates each missing level from the top: for "/a/b" the empty part before the first slash is
// skipped, then "/a" and "/a/b" are made.
Result<void, Error> makeDirs(const std::string& dir) {
  std::string sofar;
  size_t pos = 0;
  while (pos <= dir.size()) {
    const size_t slash = dir.find('/', pos);
    sofar = dir.substr(0, slash == std::string::npos ? dir.size() : slash);
    pos = slash == std::string::npos ? dir.size() + 1 : slash + 1;
    if (sofar.empty()) continue;
    if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return Err(fsError(errno));
    // mkdir reports EEXIST for a regular file too, so the type is checked. stat follows links, so
    // a link to a directory is accepted.
    struct stat st {};
    if (::stat(sofar.c_str(), &st) != 0) return Err(fsError(errno));
    if (!S_ISDIR(st.st_mode)) return Err(Error{"NotDir"});
  }
  return ok();
}

// The whole file, or nothing when it does not exist.
Result<std::optional<std::string>, Error> readFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return Err(fsError(errno));
  }
  std::string content;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errors::ReadFailed);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    // Checked after each chunk, so an oversized file is abandoned early instead of being read to
    // its end. A file of exactly kMaxFileSize is refused too.
    if (content.size() >= kMaxFileSize) return Err(errors::StreamTooLong);
  }
  return std::optional<std::string>{std::move(content)};
}

// write may take fewer bytes than asked, so the loop continues with the rest; an interrupted call
// is repeated.
Result<void, Error> writeAllFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(fsError(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

// Replaces the cache file: a new file beside it, synced, renamed over it, the directory
// synced. On failure the old file stays as it was.
Result<void, Error> writeCacheFile(const std::string& path, const Entries& entries,
                                   std::optional<uint32_t> expire_days) {
  if (path.size() > 1023) return Err(Error{"NameTooLong"});
  std::string content;
  const int64_t now = nowSeconds();
  for (const auto& [key, e] : entries) {
    // The place where expired entries leave the file: adding or removing one host with a limit
    // also purges the others that are too old.
    if (expired(now, e.timestamp, expire_days)) continue;
    content.append(e.key).push_back('|');
    content.append(std::to_string(e.timestamp)).push_back('|');
    content.append(e.terminfo).push_back('\n');
  }
  // The temporary file is in the cache file's own directory, which keeps the rename within one
  // file system. mkostemp overwrites the X's in place, so `tmp` then holds the real name.
  std::string tmp = path + ".tmp.XXXXXX";
  Fd f{::mkostemp(tmp.data(), O_CLOEXEC)};
  if (f.fd < 0) return Err(fsError(errno));
  // Removes the temporary file. The error is built from errno before the call, so unlink cannot
  // disturb it.
  auto fail = [&tmp](Error e) -> Result<void, Error> {
    ::unlink(tmp.c_str());
    return Err(e);
  };
  if (::fchmod(f.fd, 0600) != 0) return fail(fsError(errno));
  if (auto r = writeAllFd(f.fd, content); !r) return fail(r.error());
  // Syncing before the rename keeps the final name from pointing at data that has not reached the
  // disk.
  if (::fsync(f.fd) != 0) return fail(fsError(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(fsError(errno));
  Fd dir{::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // The new file is already in place, so a failure here is not reported.
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return ok();
}

// The exclusive lock of the cache, held while the object lives.
class CacheLock {
 public:
  // Fails at once with CacheIsLocked when the lock is held. flock belongs to the open descriptor,
  // so a second take in the same process conflicts as well: do not call addHost or removeHost
  // while holding one.
  static Result<CacheLock, Error> take(const std::string& path) {
    const std::string lock_path = path + ".lock";
    CacheLock lock;
    lock.fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock.fd_ < 0) return Err(fsError(errno));
    int r = 0;
    do {
      r = ::flock(lock.fd_, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return Err(errors::CacheIsLocked);
    return lock;
  }
  // Leaves -1 behind, so the moved-from object's destructor does not unlock or close the
  // descriptor.
  CacheLock(CacheLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  CacheLock& operator=(CacheLock&&) = delete;
  ~CacheLock() {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
    }
    ::close(fd_);
  }

 private:
  CacheLock() = default;
  int fd_ = -1;
};

// A cache file that does not exist yet counts as an empty cache, not as an error.
Result<Entries, Error> readEntries(const std::string& path) {
  auto content = readFile(path);
  if (!content) return Err(content.error());
  if (!*content) return Entries{};
  return parseEntries(**content);
}

}  // namespace

// Text with colons fails the host name test and falls through to the IPv6 one. Brackets are not
// accepted: "::1" passes and "[::1]" does not.
bool isValidHost(std::string_view host) {
  if (host.empty()) return false;
  if (isHostName(host)) return true;
  return isIpv6(host);
}

// Splits at the first "@"; a second one lands in the host part and is refused there. Accepted keys
// contain no "|" or line break, so they cannot upset the file format.
bool isValidCacheKey(std::string_view key) {
  if (key.empty()) return false;
  const size_t at = key.find('@');
  if (at == std::string_view::npos) return isValidHost(key);
  const std::string_view user = key.substr(0, at);
  if (user.empty() || user.size() > 64) return false;
  for (char c : user)
    if (!isAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  return isValidHost(key.substr(at + 1));
}

// Gives 0 if the clock cannot be read; entries with ordinary timestamps then have a negative age
// and do not expire.
int64_t nowSeconds() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

int64_t ageSeconds(int64_t now, int64_t timestamp) {
  int64_t age = 0;
  // Subtraction overflows only when the signs differ, so the sign of the timestamp tells which
  // limit was passed.
  if (__builtin_sub_overflow(now, timestamp, &age)) return timestamp < 0 ? INT64_MAX : INT64_MIN;
  return age;
}

bool expired(int64_t now, int64_t timestamp, std::optional<uint32_t> expire_days) {
  if (!expire_days) return false;
  // Division drops the partial day: with a limit of 1, an age of 172799 seconds is 1 day and
  // stays, and 172800 is 2 and expires. A timestamp in the future gives a negative age and is
  // kept.
  return ageSeconds(now, timestamp) / 86400 > static_cast<int64_t>(*expire_days);
}

Entries parseEntries(std::string_view content) {
  static constexpr log::Scoped kCacheLog{"default"};
  Entries entries;
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.empty()) continue;
    std::string_view fields[3];
    size_t count = 0;
    while (!line.empty() && count < 3) {
      const size_t bar = line.find('|');
      const std::string_view field = line.substr(0, bar);
      // Empty fields are skipped, not counted, so "host||5" reads like "host|5". Anything after
      // the third field is ignored.
      if (!field.empty()) fields[count++] = field;
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    if (count < 2) continue;
    std::string_view error;
    const int64_t timestamp = parseTimestamp(fields[1], error);
    if (!error.empty()) {
      kCacheLog.warn("Invalid timestamp in cache entry: {} err={}", log::Escaped{fields[1]},
                     Error{error});
      continue;
    }
    // A file edited by hand or by something else may hold anything: only keys that the
    // cache itself would accept are taken.
    if (!isValidCacheKey(fields[0])) {
      kCacheLog.warn("Invalid host in cache entry: {}", log::Escaped{fields[0]});
      continue;
    }
    const std::string_view terminfo = count >= 3 ? fields[2] : kDefaultTerminfo;
    auto [it, fresh] = entries.try_emplace(std::string(fields[0]));
    if (fresh) {
      it->second = Entry{std::string(fields[0]), timestamp, std::string(terminfo)};
    } else if (timestamp > it->second.timestamp) {
      it->second.timestamp = timestamp;
      it->second.terminfo = std::string(terminfo);
    }
  }
  return entries;
}

Result<std::string, Error> cachePath() {
  auto dir = os::xdg::dir({.subdir = std::nullopt}, ".local/state");
  if (!dir) {
    if (dir.error() == os::xdg::Error::OutOfMemory) return Err(cli::errors::OutOfMemory);
    return Err(errors::XdgLookupFailed);
  }
  return *dir + "/ssh_cache";
}

Result<void, Error> clearCache(const std::string& path) {
  if (path.size() > 1023) return Err(Error{"NameTooLong"});
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ok();
  // Saved because the stat below may overwrite errno. Unlinking a directory fails with EISDIR or
  // EPERM depending on the system, and both become "IsDir".
  const int err = errno;
  struct stat st {};
  if ((err == EPERM || err == EISDIR) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Err(Error{"IsDir"});
  return Err(fsError(err));
}

Result<AddOutcome, Error> addHost(const std::string& path, std::string_view key,
                                  std::optional<uint32_t> expire_days) {
  if (!isValidCacheKey(key)) return Err(errors::HostnameIsInvalid);
  // The lock file lives in this directory, so it must exist before the lock is taken.
  if (auto r = makeDirs(dirOf(path)); !r) return Err(r.error());
  auto lock = CacheLock::take(path);
  if (!lock) return Err(lock.error());
  // Reading happens after locking, so a change by another process cannot slip in between the read
  // and the write and be lost.
  auto entries = readEntries(path);
  if (!entries) return Err(entries.error());
  AddOutcome outcome = AddOutcome::added;
  const std::string k(key);
  // An entry past the limit is still in the map at this point, so adding it again refreshes it and
  // counts as an update. Its terminfo field is kept.
  if (auto it = entries->find(k); it != entries->end()) {
    it->second.timestamp = nowSeconds();
    outcome = AddOutcome::updated;
  } else {
    entries->emplace(k, Entry{k, nowSeconds(), std::string(kDefaultTerminfo)});
  }
  if (auto r = writeCacheFile(path, *entries, expire_days); !r) return Err(r.error());
  return outcome;
}

Result<void, Error> removeHost(const std::string& path, std::string_view key,
                               std::optional<uint32_t> expire_days) {
  if (!isValidCacheKey(key)) return Err(errors::HostnameIsInvalid);
  // Checked before locking, so removing from a cache that was never written creates no lock file
  // and does not fail on a missing directory.
  if (::access(path.c_str(), F_OK) != 0) {
    if (errno == ENOENT) return ok();  // nothing cached: nothing to write
    return Err(fsError(errno));
  }
  auto lock = CacheLock::take(path);
  if (!lock) return Err(lock.error());
  auto entries = readEntries(path);
  if (!entries) return Err(entries.error());
  // Erasing an absent key is no error; the file is rewritten all the same.
  entries->erase(std::string(key));
  return writeCacheFile(path, *entries, expire_days);
}

// An expired entry is reported as absent although it stays in the file.
Result<bool, Error> containsHost(const std::string& path, std::string_view key,
                                 std::optional<uint32_t> expire_days) {
  if (!isValidCacheKey(key)) return Err(errors::HostnameIsInvalid);
  auto entries = readEntries(path);
  if (!entries) return Err(entries.error());
  auto it = entries->find(std::string(key));
  return it != entries->end() && !expired(nowSeconds(), it->second.timestamp, expire_days);
}

Result<Entries, Error> loadEntries(const std::string& path, std::optional<uint32_t> expire_days) {
  auto entries = readEntries(path);
  if (!entries) return entries;
  // One clock reading serves the whole pass, so all entries are judged against the same moment.
  const int64_t now = nowSeconds();
  std::erase_if(*entries,
                [&](const auto& e) { return expired(now, e.second.timestamp, expire_days); });
  return entries;
}

}  // namespace nuvix::cli::ssh_cache
