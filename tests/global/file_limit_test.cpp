#include <gtest/gtest.h>

#include <sys/resource.h>

#include "global/global_state.h"
#include "support/log_capture.h"

namespace nuvix::global {
namespace {

// A system whose open-file limits are `soft`/`hard` and that accepts soft limits up to
// `max_accepted`.
struct FakeLimits {
  rlim_t soft = 0;
  rlim_t hard = 0;
  rlim_t max_accepted = 0;
  bool readable = true;
  int attempts = 0;
};
FakeLimits fake;

int fakeGet(int resource, struct rlimit* limit) {
  EXPECT_EQ(resource, RLIMIT_NOFILE);
  if (!fake.readable) return -1;
  *limit = {fake.soft, fake.hard};
  return 0;
}
int fakeSet(int resource, const struct rlimit* limit) {
  EXPECT_EQ(resource, RLIMIT_NOFILE);
  EXPECT_EQ(limit->rlim_max, fake.hard);
  ++fake.attempts;
  if (limit->rlim_cur > fake.max_accepted) return -1;
  fake.soft = limit->rlim_cur;
  return 0;
}

TEST(FileLimit, Table) {
  struct Case {
    rlim_t soft, hard, max_accepted;
    rlim_t want_soft;
    int want_attempts;  // -1: any number
  };
  const Case cases[] = {
      // A finite hard limit: one attempt, at the hard limit.
      {256, 4096, RLIM_INFINITY, 4096, 1},
      {256, 4096, 1000, 256, 1},
      // Unlimited hard limit: bisection below 2^20, ending at the highest accepted value.
      {256, RLIM_INFINITY, RLIM_INFINITY, 1048575, -1},
      {256, RLIM_INFINITY, 524288, 524288, -1},
      {256, RLIM_INFINITY, 300000, 300000, -1},
      {256, RLIM_INFINITY, 100, 256, -1},
      // Nothing to raise.
      {4096, 4096, RLIM_INFINITY, 4096, 0},
      {RLIM_INFINITY, RLIM_INFINITY, RLIM_INFINITY, RLIM_INFINITY, 0},
      // Unlimited hard limit with the soft one at or past 2^20: the range is empty.
      {1u << 20, RLIM_INFINITY, RLIM_INFINITY, 1u << 20, 0},
      {2u << 20, RLIM_INFINITY, RLIM_INFINITY, 2u << 20, 0},
  };
  for (const auto& c : cases) {
    fake = {c.soft, c.hard, c.max_accepted, true, 0};
    const auto found = detail::raiseFileLimit(&fakeGet, &fakeSet);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (FileLimits{c.soft, c.hard})) << "limits as read";
    EXPECT_EQ(fake.soft, c.want_soft) << c.soft << "/" << c.hard << " max " << c.max_accepted;
    if (c.want_attempts >= 0) {
      EXPECT_EQ(fake.attempts, c.want_attempts);
    }
    EXPECT_LE(fake.attempts, 21);
  }
}

TEST(FileLimit, UnreadableLimitsWarnAndLeaveNothing) {
  testing::LogCapture logs;
  fake = {};
  fake.readable = false;
  EXPECT_FALSE(detail::raiseFileLimit(&fakeGet, &fakeSet).has_value());
  EXPECT_EQ(fake.attempts, 0);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(os): failed to query file handle limit, may limit max windows"));
}

TEST(LocaleDir, Table) {
  EXPECT_EQ(*detail::localeDir("/usr/share/nuvix"), "/usr/share/locale");
  EXPECT_EQ(*detail::localeDir("/usr/share/nuvix//"), "/usr/share/locale");
  // Directly below the root: the root's name, a slash and "locale".
  EXPECT_EQ(*detail::localeDir("/nuvix"), "//locale");
  EXPECT_EQ(detail::localeDir("nuvix").error(), detail::I18nError::InvalidResourcesDir);
  EXPECT_EQ(detail::localeDir("/").error(), detail::I18nError::InvalidResourcesDir);
}

}  // namespace
}  // namespace nuvix::global
