// +ssh-cache: list, check, add and remove the hosts that have the terminfo entry.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/ssh_cache.h"
#include "cli/writer.h"
#include "config/process.h"

namespace nuvix::cli {

namespace {

// "-0" is taken as zero before the general parser sees it. The upper bound makes the later cast to
// 32 bits lossless: 4294967295 is accepted and 4294967296 is not.
std::optional<uint64_t> parseDays(std::string_view text) {
  if (text == "-0") return 0;
  auto v = args::parseDecimal(text);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return v;
}

// Runs one operation per call: clear, add, remove and host are tested in that order, the first one
// given wins and the rest are ignored. With none of them the cache is listed. Answers go to `out`
// and explanations of failures to `err`, while errors without a message here are returned to the
// caller.
Outcome sshCache(Writer& out, Writer& err) {
  bool clear = false;
  std::optional<std::string> add, remove, host;
  std::optional<uint64_t> expire_days;
  const args::Option options[] = {
      args::Option::flag("clear", clear), args::Option::string("add", add),
      args::Option::string("remove", remove), args::Option::string("host", host),
      args::Option::number("expire-days", expire_days, parseDays)};
  args::ArgsIterator it(config::process::args());
  // No diagnostics list is passed here, and a failed parse is returned without printing anything.
  if (auto r = args::parse({.options = options}, it); !r) return Err(r.error());
  // Stays empty without --expire-days, and then no entry expires.
  std::optional<uint32_t> days;
  if (expire_days) days = static_cast<uint32_t>(*expire_days);

  auto path = ssh_cache::cachePath();
  if (!path) return Err(path.error());

  // Turns a message and an exit status into the outcome; if the write fails, that error takes the
  // place of the status.
  auto say = [](Writer& w, std::string_view text, uint8_t status) -> Outcome {
    if (auto r = w.write(text); !r) return Err(r.error());
    return status;
  };
  auto invalid = [&](const std::string& key) {
    return say(err,
               "Error: Invalid hostname format '" + key +
                   "'\nExpected format: hostname or user@hostname\n",
               1);
  };

  // Returns before --expire-days matters, since the whole file is removed.
  if (clear) {
    if (auto r = ssh_cache::clearCache(*path); !r) return Err(r.error());
    return say(out, "Cache cleared.\n", 0);
  }
  if (add) {
    auto r = ssh_cache::addHost(*path, *add, days);
    if (r) {
      return say(out,
                 *r == ssh_cache::AddOutcome::added ? "Added '" + *add + "' to cache.\n"
                                                    : "Updated '" + *add + "' cache entry.\n",
                 0);
    }
    if (r.error() == ssh_cache::errors::HostnameIsInvalid) return invalid(*add);
    // The lock is taken without waiting, so another process changing the cache at this moment is
    // an expected case with its own message.
    if (r.error() == ssh_cache::errors::CacheIsLocked)
      return say(err, "Error: Cache is busy, try again\n", 1);
    return say(err,
               "Error: Unable to add '" + *add + "' to cache. Error: error." +
                   std::string(r.error().name) + "\n",
               1);
  }
  if (remove) {
    auto r = ssh_cache::removeHost(*path, *remove, days);
    // Also reached when the host was not cached, because removeHost treats that as success.
    if (r) return say(out, "Removed '" + *remove + "' from cache.\n", 0);
    if (r.error() == ssh_cache::errors::HostnameIsInvalid) return invalid(*remove);
    if (r.error() == ssh_cache::errors::CacheIsLocked)
      return say(err, "Error: Cache is busy, try again\n", 1);
    return say(err,
               "Error: Unable to remove '" + *remove + "' from cache. Error: error." +
                   std::string(r.error().name) + "\n",
               1);
  }
  // The exit status carries the answer: 0 when cached, 1 when absent or expired. A failed check
  // gives 1 as well, but its text goes to `err`, not `out`.
  if (host) {
    auto r = ssh_cache::containsHost(*path, *host, days);
    if (!r) {
      if (r.error() == ssh_cache::errors::HostnameIsInvalid) return invalid(*host);
      return say(err,
                 "Error: Unable to check host '" + *host + "' in cache. Error: error." +
                     std::string(r.error().name) + "\n",
                 1);
    }
    if (*r) return say(out, "'" + *host + "' has Nuvix terminfo installed.\n", 0);
    return say(out, "'" + *host + "' does not have Nuvix terminfo installed.\n", 1);
  }

  auto entries = ssh_cache::loadEntries(*path, days);
  if (!entries) return Err(entries.error());
  if (entries->empty()) return say(out, "No hosts in cache.\n", 0);
  // Pointers into the map avoid copying the entries; they stay valid because `entries` is not
  // changed from here on. Sorting by key is needed because an unordered map has no stable order to
  // print.
  std::vector<const ssh_cache::Entry*> sorted;
  for (const auto& [key, e] : *entries)
    sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
  std::string text = "Cached hosts (" + std::to_string(sorted.size()) + "):\n";
  const int64_t now = ssh_cache::nowSeconds();
  for (const auto* e : sorted) {
    // Counts periods of 24 hours, not calendar days: an age of 90000 seconds gives 1 and prints
    // "(yesterday)", while 80000 gives 0 and prints "(today)" even if midnight has passed.
    const int64_t days_old = ssh_cache::ageSeconds(now, e->timestamp) / 86400;
    text.append("  ").append(e->key);
    if (days_old == 0)
      text.append(" (today)\n");
    else if (days_old == 1)
      text.append(" (yesterday)\n");
    else
      text.append(" (").append(std::to_string(days_old)).append(" days ago)\n");
  }
  return say(out, text, 0);
}

}  // namespace

Outcome runSshCache() {
  Writer out(STDOUT_FILENO, 1024);
  Writer err(STDERR_FILENO, 1024);
  // The outcome is held until both writers are flushed, so messages written before a failure still
  // go out.
  auto outcome = sshCache(out, err);
  (void)out.flush();
  (void)err.flush();
  return outcome;
}

}  // namespace nuvix::cli
