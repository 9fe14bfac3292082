/*
 * Tests what happens to a finished envelope: it is scanned, then dropped if it holds no event, or
 * written to a new file in the crash directory. The result has three outcomes: an error, success
 * without a path for a discarded envelope, and success with the path of the file. Each test uses
 * its own temporary directory and most also check the log line.
 */
#include "crash/transport.h"

#include <gtest/gtest.h>

#include <string>

#include "crash_dir.h"
#include "os/scoped_env.h"
#include "support/log_capture.h"

namespace nuvix::crash::sentry {
namespace {

using nuvix::testing::CrashDir;

const std::string kHeader = "{\"event_id\":\"0123\"}\n";

// The attachment's 5 bytes include a line feed, and no line feed ends the text, so a writer that
// worked by lines or added an ending would fail the byte comparison.
std::string eventWithAttachment() {
  const std::string event = R"({"level":"fatal"})";
  return kHeader + "{\"type\":\"event\",\"length\":" + std::to_string(event.size()) + "}\n" +
         event + "\n{\"type\":\"attachment\",\"length\":5}\nab\ncd";
}

TEST(CrashTransport, SessionOnlyIsDiscardedWithoutAFile) {
  CrashDir tmp;
  nuvix::testing::LogCapture logs;
  auto r = detail::send(kHeader + "{\"type\":\"session\"}\n{}\n", tmp.path() + "/crash");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(
      logs.hasStderrLine("info(sentry): sentry envelope does not contain crash, discarding"));
  // An empty parent shows that not even the crash directory was made.
  EXPECT_TRUE(CrashDir::list(tmp.path()).empty());
}

TEST(CrashTransport, EventIsWrittenByteForByteIntoACreatedDirectory) {
  CrashDir tmp;
  nuvix::testing::LogCapture logs;
  const std::string dir = tmp.path() + "/state/nuvix/crash";  // none of it exists yet
  const std::string envelope = eventWithAttachment();
  auto r = detail::send(envelope, dir);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const auto files = CrashDir::list(dir);
  ASSERT_EQ(files.size(), 1u);
  // The name is a 36-character UUID text followed by the extension.
  EXPECT_EQ(files[0].size(), 36 + kCrashExtension.size());
  EXPECT_TRUE(files[0].ends_with(".nuvixcrash"));
  EXPECT_EQ(**r, dir + "/" + files[0]);
  EXPECT_EQ(CrashDir::read(**r), envelope);
  EXPECT_TRUE(logs.hasStderrLine("warning(sentry): crash report written to disk path=" + **r));
}

TEST(CrashTransport, MissingTypeFailsTheReport) {
  CrashDir tmp;
  nuvix::testing::LogCapture logs;
  auto r = detail::send(kHeader + "{\"length\":2}\n{}\n", tmp.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().name, "EnvelopeItemTypeMissing");
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(sentry): failed to persist crash report err=error.EnvelopeItemTypeMissing"));
  EXPECT_TRUE(CrashDir::list(tmp.path()).empty());
}

TEST(CrashTransport, DirectoryBlockedByAFileFails) {
  CrashDir tmp;
  nuvix::testing::LogCapture logs;
  // A regular file stands where a parent directory is needed. The inner block closes the stream,
  // so the file is complete before send runs.
  const std::string blocker = tmp.path() + "/file";
  { std::ofstream(blocker) << "x"; }
  auto r = detail::send(eventWithAttachment(), blocker + "/crash");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().name, "NotDir");
}

TEST(CrashTransport, SendUsesTheStateDirectory) {
  CrashDir tmp;
  nuvix::testing::LogCapture logs;
  // Must be set before send, which takes its directory from the environment and appends
  // nuvix/crash.
  nuvix::testing::ScopedEnv state("XDG_STATE_HOME", tmp.path().c_str());
  auto r = send(eventWithAttachment());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(CrashDir::list(tmp.path() + "/nuvix/crash").size(), 1u);
}

}  // namespace
}  // namespace nuvix::crash::sentry
