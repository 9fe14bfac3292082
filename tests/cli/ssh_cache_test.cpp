// The SSH host cache: its key rules, its file, and +ssh-cache between processes.
#include "cli/ssh_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace nuvix::cli {
namespace {

using testing::ProgramOptions;
using testing::runNuvix;
using testing::TempHome;
using testing::writeFile;

// The two lists pair up around the limits: a case just inside is accepted and its neighbour just
// outside is refused, so moving a limit by one breaks a row.
TEST(SshCacheKeys, Table) {
  // Three labels of 63, one of 61 and three dots make 253 characters. With a trailing dot the name
  // is still accepted. With an added "x" the last label is 62 long, within the label limit, so
  // that row fails on the total of 254 alone.
  const std::string name253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(61, 'd');
  ASSERT_EQ(name253.size(), 253u);
  const std::string user64(64, 'u');
  const std::vector<std::string> valid = {"a.b-c.d",
                                          "10.0.0.1",
                                          name253 + ".",
                                          user64 + "@host",
                                          "me@example.com",
                                          "::",
                                          "::1",
                                          "fe80::1%3",
                                          "::ffff:192.0.2.1",
                                          "1:2:3:4:5:6:7:8",
                                          "a_b.c@h",
                                          "2001:db8::8a2e:370:7334"};
  const std::vector<std::string> invalid = {"",
                                            "a..b",
                                            ".a",
                                            "-a.b",
                                            "a-.b",
                                            std::string(64, 'x') + ".com",
                                            name253 + "x",
                                            std::string(65, 'u') + "@host",
                                            "us er@host",
                                            "@host",
                                            "user@",
                                            "a@b@c",
                                            "[::1]",
                                            "fe80::1%eth0",
                                            "1:2:3:4:5:6:7:8:9",
                                            "::ffff:192.0.2.01",
                                            "1::2::3",
                                            "a:::b",
                                            "host;rm -rf",
                                            "host\n",
                                            "h|1"};
  for (const auto& k : valid)
    EXPECT_TRUE(ssh_cache::isValidCacheKey(k)) << k;
  for (const auto& k : invalid)
    EXPECT_FALSE(ssh_cache::isValidCacheKey(k)) << k;
}

// One text holds good and damaged lines together, which also shows that a bad line does not stop
// the reading of those after it. Runs of '|' count as one separator, so "host||10|||name|extra"
// gives host, 10 and name, and the fourth field is ignored.
TEST(SshCacheFile, LenientReading) {
  auto e = ssh_cache::parseEntries(
      "a|5\n\n\n  b|7|vt220  \r\nhost||10|||name|extra\nhost\nlonely|\n|10|x\n"
      "h | 12\nt|1_000\nu|1__000\nv|_1\nw|1_\nx|+\ny|-5\nd|5|first\nd|9|second\n"
      "s|9|one\ns|5|two\nbad key|3\n");
  // Gives null for an absent key, so the refused lines can be checked without inserting anything
  // into the map.
  auto get = [&](const std::string& k) -> const ssh_cache::Entry* {
    auto it = e.find(k);
    return it == e.end() ? nullptr : &it->second;
  };
  ASSERT_NE(get("a"), nullptr);
  EXPECT_EQ(get("a")->timestamp, 5);
  // A line without a third field gets this default name.
  EXPECT_EQ(get("a")->terminfo, "xterm-nuvix");
  ASSERT_NE(get("b"), nullptr);
  EXPECT_EQ(get("b")->terminfo, "vt220");
  ASSERT_NE(get("host"), nullptr);
  // The later bare "host" line has no timestamp and leaves this entry as it was.
  EXPECT_EQ(get("host")->timestamp, 10);
  EXPECT_EQ(get("host")->terminfo, "name");
  EXPECT_EQ(get("lonely"), nullptr);
  EXPECT_EQ(get("10"), nullptr);
  EXPECT_EQ(get("h "), nullptr);
  // Underscores may stand between digits, even doubled, but not first or last: "1__000" is 1000,
  // while "_1" and "1_" drop their lines.
  EXPECT_EQ(get("t")->timestamp, 1000);
  EXPECT_EQ(get("u")->timestamp, 1000);
  EXPECT_EQ(get("v"), nullptr);
  EXPECT_EQ(get("w"), nullptr);
  EXPECT_EQ(get("x"), nullptr);
  EXPECT_EQ(get("y")->timestamp, -5);
  // For a repeated key the larger timestamp wins, whatever the line order: d takes its second line
  // (9 over 5), s keeps its first.
  EXPECT_EQ(get("d")->terminfo, "second");
  EXPECT_EQ(get("s")->terminfo, "one");
  // Keys the cache itself would refuse are not taken from the file either.
  EXPECT_EQ(get("bad key"), nullptr);
  // The survivors are a, b, host, t, u, y, d and s; the count catches a stray key that the lookups
  // above do not name.
  EXPECT_EQ(e.size(), 8u);
}

// The arguments are the current time, the entry's timestamp and the permitted age in days. Age
// counts in whole days and has to exceed the limit: 86399 seconds are 0 days and pass a limit of
// 0, while 86400 are 1 day and do not.
TEST(SshCacheFile, Expiry) {
  constexpr int64_t kDay = 86400;
  EXPECT_FALSE(ssh_cache::expired(100 * kDay, 100 * kDay - kDay + 1, 0u));
  EXPECT_TRUE(ssh_cache::expired(100 * kDay, 99 * kDay, 0u));
  // The age is 30 days and 23 hours, still 30 whole days; the next case is 31.
  EXPECT_FALSE(ssh_cache::expired(100 * kDay, 70 * kDay - 23 * 3600, 30u));
  EXPECT_TRUE(ssh_cache::expired(100 * kDay, 69 * kDay, 30u));
  // A timestamp in the future is not expired, and without a limit even timestamp 0 is kept. The
  // last case has a difference too large for int64_t, so plain subtraction would overflow.
  EXPECT_FALSE(ssh_cache::expired(100 * kDay, 200 * kDay, 0u));
  EXPECT_FALSE(ssh_cache::expired(100 * kDay, 0, std::nullopt));
  EXPECT_FALSE(ssh_cache::expired(INT64_MIN, INT64_MAX, 0u));
}

// Has to agree with the XDG_STATE_HOME that runNuvix sets from the same home.
std::string cacheFile(const TempHome& home) {
  return home.state() + "/nuvix/ssh_cache";
}

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each call is a new process, so the state passes between steps through the files in `home`, and
// later steps rely on what earlier ones left there.
TEST(CliSshCache, Operations) {
  TempHome home;
  auto none = runNuvix(home, {"+ssh-cache"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No hosts in cache.\n");
  auto absent = runNuvix(home, {"+ssh-cache", "--host=example.com"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "'example.com' does not have Nuvix terminfo installed.\n");
  // Removing an unknown host still reports success, but must not create the cache file.
  auto removed = runNuvix(home, {"+ssh-cache", "--remove=example.com"});
  EXPECT_EQ(removed.out, "Removed 'example.com' from cache.\n");
  EXPECT_FALSE(std::filesystem::exists(cacheFile(home)));

  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--add=example.com"}).out,
            "Added 'example.com' to cache.\n");
  // The host is already present, so this is an update; --remove is ignored when --add is given
  // too.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--add=example.com", "--remove=x"}).out,
            "Updated 'example.com' cache entry.\n");
  struct stat st {};
  ASSERT_EQ(::stat(cacheFile(home).c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--host=example.com"}).status, 0);
  auto bad = runNuvix(home, {"+ssh-cache", "--add=us er@host"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(
      bad.err,
      "Error: Invalid hostname format 'us er@host'\nExpected format: hostname or user@hostname\n");

  // Ages: written by hand, with a line the cache refuses.
  const int64_t now = ssh_cache::nowSeconds();
  // Replaces the whole cache. The extra 60 seconds keep A.example at two whole days ahead although
  // time passes before the program runs. The lines are out of order on purpose of the check below,
  // which expects them sorted by name, with the bad key not counted.
  writeFile(cacheFile(home), "b.example|" + std::to_string(now - 86400 - 5) + "\nA.example|" +
                                 std::to_string(now + 2 * 86400 + 60) + "\nc.example|" +
                                 std::to_string(now - 40 * 86400) + "|vt220\nbad key|1\n");
  auto list = runNuvix(home, {"+ssh-cache"});
  EXPECT_EQ(list.out,
            "Cached hosts (3):\n  A.example (-2 days ago)\n  b.example (yesterday)\n"
            "  c.example (40 days ago)\n");
  // --expire-days is applied: older entries are not shown or found, and a change drops them.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--expire-days=30"}).out,
            "Cached hosts (2):\n  A.example (-2 days ago)\n  b.example (yesterday)\n");
  // c.example is 40 days old, over the limit of 30, so it counts as absent though its line is
  // still in the file. The add that follows rewrites the file without it.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--host=c.example", "--expire-days=30"}).status, 1);
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--add=d.example", "--expire-days=30"}).status, 0);
  EXPECT_EQ(readAll(cacheFile(home)).find("c.example"), std::string::npos);
  // Not a number, negative, no value, and 2^32, one more than an unsigned 32-bit integer holds.
  for (const char* bad_days :
       {"--expire-days=x", "--expire-days=-1", "--expire-days", "--expire-days=4294967296"})
    EXPECT_EQ(runNuvix(home, {"+ssh-cache", bad_days}).status, 1) << bad_days;

  // --clear wins over --add: the file is gone afterwards, so x.example was not stored.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--clear", "--add=x.example"}).out, "Cache cleared.\n");
  EXPECT_FALSE(std::filesystem::exists(cacheFile(home)));
}

// The first add creates the lock file, which the open below needs as it does not pass O_CREAT.
TEST(CliSshCache, HeldLockIsBusy) {
  TempHome home;
  ASSERT_EQ(runNuvix(home, {"+ssh-cache", "--add=a.example"}).status, 0);
  const std::string before = readAll(cacheFile(home));
  // An flock lock belongs to the open file description, so the programs started below, which open
  // the file themselves, conflict with it. Close-on-exec keeps them from inheriting this
  // descriptor.
  const int fd = ::open((cacheFile(home) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* op : {"--add=b.example", "--remove=a.example"}) {
    auto run = runNuvix(home, {"+ssh-cache", op});
    EXPECT_EQ(run.status, 1) << op;
    EXPECT_EQ(run.err, "Error: Cache is busy, try again\n") << op;
  }
  // A refused change must leave the cache byte for byte as it was.
  EXPECT_EQ(readAll(cacheFile(home)), before);
  // Reading needs no lock.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--host=a.example"}).status, 0);
  ::close(fd);
  // Closing the descriptor released the lock; the lock file still being there does not block
  // anyone.
  EXPECT_EQ(runNuvix(home, {"+ssh-cache", "--add=b.example"}).status, 0);
}

// Adding is a read, a change and a write of one shared file, so writers that overlap without a
// lock could overwrite each other's entries.
TEST(CliSshCache, ConcurrentAddsLoseNothing) {
  TempHome home;
  constexpr int kWriters = 8;
  // Sized before the threads start, so each thread writes its own element and the vector does not
  // reallocate under them.
  std::vector<testing::ProgramRun> runs(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] {
      std::string add = "--add=h";
      add.append(std::to_string(i)).append(".example");
      runs[i] = runNuvix(home, {"+ssh-cache", add});
    });
  for (auto& t : threads)
    t.join();
  const auto entries = ssh_cache::parseEntries(readAll(cacheFile(home)));
  int added = 0;
  for (int i = 0; i < kWriters; ++i) {
    std::string key = "h";
    key.append(std::to_string(i)).append(".example");
    // A writer may succeed or find the cache busy, depending on timing; what must not happen is a
    // reported success without its entry.
    if (runs[i].status == 0) {
      ++added;
      EXPECT_TRUE(entries.contains(key)) << key << " was reported added but is missing";
    } else {
      EXPECT_EQ(runs[i].err, "Error: Cache is busy, try again\n");
    }
  }
  EXPECT_GE(added, 1);
  // With the check above this also rules out extra entries: if five writers succeed and three are
  // busy, the file holds exactly those five hosts.
  EXPECT_EQ(static_cast<int>(entries.size()), added);
}

TEST(CliSshCache, TemporaryDirectoryOnAnotherFileSystem) {
  TempHome home;
  // /dev/shm is a file system of its own: a temporary file there could not be renamed
  // into the state directory.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // Reaches the started program alone and replaces any TMPDIR passed on from the test run; `home`
  // was already created elsewhere by then.
  const ProgramOptions shm{.env = {"TMPDIR=/dev/shm"}};
  auto run = runNuvix(home, {"+ssh-cache", "--add=a.example"}, shm);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Added 'a.example' to cache.\n");
  // Nothing is left beside the cache but its lock (and the crash reports' folder).
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home.state() + "/nuvix"))
    if (e.path().filename() != "crash") names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ssh_cache", "ssh_cache.lock"}));
}

}  // namespace
}  // namespace nuvix::cli
