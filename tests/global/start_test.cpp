// Start-up changes process-wide state (signals, limits, environment, locale, the log
// destinations), so every test runs it in a forked child and reads back what the child
// reports through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "crash/handler.h"
#include "global/global_state.h"
#include "nuvix.h"
#include "os/log.h"
#include "support/log_capture.h"

namespace nuvix::global {
namespace {

// Runs `body` in a forked child with a private state directory and returns what it
// returned, or "<child failed>" when it did not end normally within 60 s.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // mkdtemp fills in the X characters in place, hence the writable array; setenv changes only
    // the child's environment.
    char state[] = "/tmp/nuvix-start-XXXXXX";
    if (::mkdtemp(state)) ::setenv("XDG_STATE_HOME", state, 1);
    const std::string out = body();
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done until the whole report is
    // out.
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // _Exit skips static destructors and exit handlers, so the forked copy neither goes on into
    // the parent's remaining tests nor flushes inherited output buffers a second time. Ending the
    // process also closes the child's write end, which the parent sees as end of file.
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Waiting 100 ms at a time lets the loop look at the deadline even when the child stays
    // silent; a timeout and an interrupted poll both just try again.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A read of 0 means no writer is left, which can happen only because the parent closed its own
    // copy of the write end.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // The kill must come before waitpid, which would otherwise block on a child that never ends.
  if (std::chrono::steady_clock::now() >= deadline) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // Whatever the child managed to write is appended, so a failing comparison shows how far it got.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "<child failed: status " + std::to_string(status) + "> " + out;
  return out;
}

// Arguments as the host passes them; they must outlive the process, so they are static.
char** argvOf(std::initializer_list<const char*> args) {
  static std::vector<std::string> storage;
  static std::vector<char*> ptrs;
  // A later call rewrites these strings, so within one process the pointers from an earlier call
  // must no longer be in use.
  storage.assign(args.begin(), args.end());
  ptrs.clear();
  for (auto& s : storage)
    ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs.data();
}

TEST(Start, LogDestinationsFromNuvixLog) {
  struct Case {
    const char* value;  // nullptr: unset
    int want;
  };
  // The wanted values add up as bits: unset gives 2, stderr adds 1 and no-macos takes 2 away, so "
  // stderr , no-macos\t" ends at 2 + 1 - 2 = 1. The row "stderr," wants 2 and not 3, because the
  // empty item after the comma discards the whole value and the default applies.
  const Case cases[] = {
      {nullptr, 2},       {"stderr", 3}, {" stderr , no-macos\t", 1},
      {"no-macos", 0},    {"TRUE", 2},   {"stderr,", 2},
      {"true", 3},        {"0", 0},      {"", 2},
      {"macos,bogus", 2},
  };
  // Each row needs its own process, because nuvix_init keeps its first outcome and would not act
  // on a second value.
  for (const auto& c : cases) {
    const std::string got = inChild([&] {
      if (c.value)
        ::setenv("NUVIX_LOG", c.value, 1);
      else
        ::unsetenv("NUVIX_LOG");
      // Keep the child's build report off this test's output.
      ::close(STDERR_FILENO);
      ::open("/dev/null", O_WRONLY);
      if (nuvix_init(1, argvOf({"velmoterm"})) != 0) return std::string("init failed");
      return std::to_string(log::destinations()) + " " + std::to_string(state().logging);
    });
    EXPECT_EQ(got, std::to_string(c.want) + " " + std::to_string(c.want))
        << (c.value ? c.value : "(unset)");
  }
}

TEST(Start, IgnoresSigpipe) {
  const std::string got = inChild([] {
    ::signal(SIGPIPE, SIG_DFL);
    // The default action was restored just before, so an ignore inherited from the parent cannot
    // pass for the one start-up installs.
    if (nuvix_init(1, argvOf({"velmoterm"})) != 0) return std::string("init failed");
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    // A write to a pipe without a reader now fails with EPIPE instead of ending us.
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe");
    ::close(fds[0]);
    const ssize_t n = ::write(fds[1], "x", 1);
    return std::string(now.sa_handler == SIG_IGN ? "ignored" : "not ignored") +
           (n < 0 && errno == EPIPE ? " EPIPE" : " no EPIPE");
  });
  EXPECT_EQ(got, "ignored EPIPE");
}

TEST(Start, RaisesALoweredSoftFileLimitToTheHardLimit) {
  const std::string got = inChild([] {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The test needs a finite hard limit above 256, or lowering the soft limit to 256 would leave
    // no exact target to check.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max <= 256) return std::string("skip");
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = 256;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("cannot lower");
    if (nuvix_init(1, argvOf({"velmoterm"})) != 0) return std::string("init failed");
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The state keeps the limits as they were read before the raise, so its soft value is 256 and
    // not the new one.
    const auto& kept = state().rlimits;
    return std::string(limit.rlim_cur == hard ? "raised" : "not raised") +
           (kept && kept->soft == 256 && kept->hard == hard ? " kept" : " not kept");
  });
  if (got == "skip") GTEST_SKIP() << "the hard open-file limit is unlimited or tiny here";
  EXPECT_EQ(got, "raised kept");
}

TEST(Start, ActionFromTheArguments) {
  const std::string got = inChild([] {
    if (nuvix_init(3, argvOf({"velmoterm", "+list-fonts", "--help"})) != 0)
      return std::string("init failed");
    return std::string(state().action ? enumName(*state().action) : "none");
  });
  EXPECT_EQ(got, "list_fonts");
}

TEST(Start, InvalidActionFailsAndIsLogged) {
  const std::string got = inChild([] {
    testing::LogCapture logs(log::kStderr);
    const int rc = nuvix_init(2, argvOf({"velmoterm", "+"}));
    return std::to_string(rc) + "|" + logs.stderrText();
  });
  // The whole captured text is compared, so the failure must be logged exactly once and with
  // nothing around it.
  EXPECT_EQ(got, "1|error: failed to initialize nuvix error=error.InvalidAction\n");
}

TEST(Start, SecondCallReturnsTheFirstOutcome) {
  const std::string got = inChild([] {
    ::close(STDERR_FILENO);
    ::open("/dev/null", O_WRONLY);
    const int first = nuvix_init(2, argvOf({"velmoterm", "+boo"}));
    // Different arguments, an action that would fail: nothing runs again.
    static char plus[] = "+";
    // The second list has its own arrays, because another argvOf call would rewrite the strings
    // already handed to the first nuvix_init.
    static char name[] = "velmoterm";
    static char* again[] = {name, plus, nullptr};
    const int second = nuvix_init(2, again);
    return std::to_string(first) + std::to_string(second) + " " +
           std::string(enumName(*state().action));
  });
  EXPECT_EQ(got, "00 boo");
}

TEST(Start, CrashCaptureStartsOnItsOwnThread) {
  const std::string got = inChild([] {
    ::close(STDERR_FILENO);
    ::open("/dev/null", O_WRONLY);
    if (nuvix_init(1, argvOf({"velmoterm"})) != 0) return std::string("init failed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The handler is installed by another thread and may lag behind nuvix_init; the 30 s limit
    // stays below the 60 s of inChild.
    while (!crash::sentry::installed() && std::chrono::steady_clock::now() < deadline)
      ::poll(nullptr, 0, 2);
    struct stat st {};
    const std::string dir = std::string(std::getenv("XDG_STATE_HOME")) + "/nuvix/crash";
    const bool made = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return std::string(crash::sentry::installed() ? "installed" : "not installed") +
           (made ? " dir" : " no dir");
  });
  EXPECT_EQ(got, "installed dir");
}

// A message catalog with one translation, in the binary form gettext reads.
void writeCatalog(const std::string& path, const std::string& id, const std::string& text) {
  const std::string header = "Content-Type: text/plain; charset=UTF-8\n";
  struct Str {
    std::string s;
  };
  // gettext searches the originals by bisection when there is no hash table, so they must be
  // sorted; the empty id comes first and carries the header.
  const Str originals[] = {{""}, {id}};
  const Str translations[] = {{header}, {text}};
  const uint32_t n = 2;
  // The header is seven 4-byte words, so the first table starts at 28. With two 8-byte entries per
  // table the second starts at 44 and the strings at 60.
  const uint32_t orig_table = 28;
  const uint32_t trans_table = orig_table + 8 * n;
  uint32_t offset = trans_table + 8 * n;
  std::vector<uint32_t> words = {0x950412de, 0, n, orig_table, trans_table, 0, offset};
  std::string strings;
  auto place = [&](const Str* list) {
    for (uint32_t i = 0; i < n; ++i) {
      words.push_back(static_cast<uint32_t>(list[i].s.size()));
      // Offsets count from the start of the file: the empty id sits at 60, and "Close Window"
      // follows its terminator at 61.
      words.push_back(offset + static_cast<uint32_t>(strings.size()));
      strings += list[i].s;
      strings += '\0';
    }
  };
  place(originals);
  place(translations);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * 4));
  out << strings;
}

TEST(Start, ResourcesDirectoryAndTranslations) {
  char root[] = "/tmp/nuvix-res-XXXXXX";
  ASSERT_NE(::mkdtemp(root), nullptr);
  const std::string base = root;
  const std::string messages = base + "/share/locale/de/LC_MESSAGES";
  ASSERT_EQ(std::system(("mkdir -p " + messages + " " + base + "/share/nuvix").c_str()), 0);
  writeCatalog(messages + "/" + NUVIX_TEST_APP_ID + ".mo", "Close Window", "Fenster schließen");

  const std::string got = inChild([&] {
    ::close(STDERR_FILENO);
    ::open("/dev/null", O_WRONLY);
    ::setenv("NUVIX_RESOURCES_DIR", (base + "/share/nuvix").c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    if (nuvix_init(1, argvOf({"velmoterm"})) != 0) return std::string("init failed");
    return state().resources_dir.value_or("none") + "|" + nuvix_translate("Close Window") + "|" +
           nuvix_translate("Not in the catalog");
  });
  std::system(("rm -rf " + base).c_str());
  EXPECT_EQ(got, base + "/share/nuvix|Fenster schließen|Not in the catalog");
}

TEST(Info, VersionAndBuildMode) {
  const nuvix_info_s info = nuvix_info();
  EXPECT_EQ(std::string(info.version, info.version_len), NUVIX_TEST_VERSION);
  EXPECT_LE(info.build_mode, 3u);
}

TEST(Info, VersionIsTheReleaseHeadAndTheShortCommit) {
  const nuvix_info_s info = nuvix_info();
  const std::string version(info.version, info.version_len);
  EXPECT_TRUE(std::regex_match(version, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+-HEAD\+[0-9a-f]{9})")))
      << version;
  // "-HEAD+" and nine hex digits take 15 characters, which leaves 5 for the release, as in 1.2.3.
  // A two-digit component would make it 21 and fail here.
  EXPECT_EQ(version.size(), 20u);
}

}  // namespace
}  // namespace nuvix::global
