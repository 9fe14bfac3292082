/*
 * Checks the account lookup, first against the real entry of the current user and then against a
 * scripted database. The scripted tests pass FakeDb::lookup and a first buffer size to
 * passwd::detail::get, after setting FakeDb's static fields to choose the outcome. Those fields
 * are shared by the tests, so the fixture resets them before each one. Failures are expected to
 * give an entry with empty fields and a logged warning, not an error result.
 */
#include "os/passwd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/log_capture.h"

namespace nuvix::os {
namespace {

using testing::LogCapture;

TEST(Passwd, ReadsTheRealUsersEntry) {
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  auto entry = passwd::get();
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->name);
  EXPECT_EQ(*entry->name, pw->pw_name);
  ASSERT_TRUE(entry->home);
  EXPECT_EQ(*entry->home, pw->pw_dir);
}

// A stand-in account database. It serves one entry into the caller's buffer, needing
// `need` bytes of it, and records the buffer sizes it was offered.
struct FakeDb {
  static inline std::vector<size_t> sizes;
  static inline size_t need = 0;
  static inline int code = 0;  // returned when non-zero
  static inline bool found = true;
  static inline const char* shell = "/bin/zsh";

  static void reset() {
    sizes.clear();
    need = 0;
    code = 0;
    found = true;
    shell = "/bin/zsh";
  }

  // Has the signature of getpwuid_r and no context argument, which is why the state is static. An
  // error code wins over a short buffer, and a short buffer over a missing entry.
  static int lookup(uid_t, struct passwd* pw, char* buf, size_t len, struct passwd** result) {
    sizes.push_back(len);
    *result = nullptr;
    if (code != 0) return code;
    if (len < need) return ERANGE;
    // Returning 0 with a null result is how getpwuid_r reports that there is no such account.
    if (!found) return 0;
    std::memset(buf, 0, len);
    // The strings sit at fixed offsets: "alice" takes 6 bytes of the first 8, and "/home/alice"
    // takes 12 of the next 16. The pointers refer to the caller's buffer, so they are valid only
    // as long as it is.
    std::strcpy(buf, "alice");
    std::strcpy(buf + 8, "/home/alice");
    std::strcpy(buf + 24, shell);
    pw->pw_name = buf;
    pw->pw_dir = buf + 8;
    pw->pw_shell = buf + 24;
    *result = pw;
    return 0;
  }
};

class PasswdLookup : public ::testing::Test {
 protected:
  void SetUp() override { FakeDb::reset(); }
};

TEST_F(PasswdLookup, GrowsTheBufferOnERANGE) {
  FakeDb::need = 5000;
  auto entry = passwd::detail::get(0, &FakeDb::lookup, 1024);
  ASSERT_TRUE(entry);
  // The size doubles after each ERANGE: 4096 is still below 5000, and 8192 is enough.
  EXPECT_EQ(FakeDb::sizes, (std::vector<size_t>{1024, 2048, 4096, 8192}));
  EXPECT_EQ(entry->name, "alice");
  EXPECT_EQ(entry->home, "/home/alice");
  EXPECT_EQ(entry->shell, "/bin/zsh");
}

TEST_F(PasswdLookup, GrowthIsBounded) {
  // No buffer can satisfy this need, so only the limit ends the growth.
  FakeDb::need = ~size_t{0};
  LogCapture logs;
  auto entry = passwd::detail::get(0, &FakeDb::lookup, 1024);
  ASSERT_TRUE(entry);
  EXPECT_EQ(FakeDb::sizes.back(), passwd::detail::kMaxBuffer);
  // Doubling from 1024 reaches 1048576 at the eleventh attempt, where the lookup gives up and
  // reports ERANGE, 34 on Linux.
  EXPECT_EQ(FakeDb::sizes.size(), 11u);
  EXPECT_FALSE(entry->name || entry->home || entry->shell);
  EXPECT_TRUE(logs.hasStderrLine("warning(passwd): error retrieving pw entry code=34"));
}

TEST_F(PasswdLookup, LookupErrorIsAWarningWithAnEmptyEntry) {
  FakeDb::code = EIO;
  LogCapture logs;
  auto entry = passwd::detail::get(0, &FakeDb::lookup, 1024);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->name || entry->home || entry->shell);
  // Only ERANGE leads to another attempt; EIO ends the lookup after the first.
  EXPECT_EQ(FakeDb::sizes.size(), 1u);
  EXPECT_TRUE(logs.hasStderrLine("warning(passwd): error retrieving pw entry code=5"));
}

TEST_F(PasswdLookup, MissingEntryIsAWarningWithAnEmptyEntry) {
  FakeDb::found = false;
  LogCapture logs;
  auto entry = passwd::detail::get(0, &FakeDb::lookup, 1024);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->name || entry->home || entry->shell);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(passwd): no pw entry to detect default shell, will default to 'sh'"));
}

TEST_F(PasswdLookup, AccountWithoutShell) {
  FakeDb::shell = "";
  auto entry = passwd::detail::get(0, &FakeDb::lookup, 1024);
  ASSERT_TRUE(entry);
  // An empty shell string is treated as no shell, while the other fields are kept.
  EXPECT_FALSE(entry->shell);
  EXPECT_EQ(entry->home, "/home/alice");
  EXPECT_EQ(entry->name, "alice");
}

}  // namespace
}  // namespace nuvix::os
