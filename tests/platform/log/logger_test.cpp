// Log lines: arguments in order, private texts redacted, the capture sink.
#include "platform/log/logger.h"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

TEST(Logger, FormatsArgumentsAndRedactsPrivateTexts) {
  CaptureSink sink;
  setSink(&sink);
  const Logger log("ssh");
  log.info("tick #{} active={}", int64_t{7}, false);
  // pub() marks a text as fit to show; a plain std::string becomes <private> in `text` and stays
  // readable in `full` only.
  log.error("host {} said {}", pub("example.org"), std::string("remote text"));
  // Two arguments for three placeholders: the one left over stays in the line as a literal {}, and
  // the double gets six decimals.
  log.debug("value={} byte={} missing={}", 12.5, unsigned{200});
  // Detached before the checks, so that no line logged later can reach the local sink.
  setSink(nullptr);
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "tick #7 active=false");
  EXPECT_EQ(lines[0].level, Level::Info);
  EXPECT_EQ(lines[1].text, "host example.org said <private>");
  EXPECT_EQ(lines[1].full, "host example.org said remote text");
  EXPECT_EQ(lines[1].category, "ssh");
  EXPECT_EQ(lines[2].text, "value=12.500000 byte=200 missing={}");
  EXPECT_EQ(sink.texts("ssh").size(), 3u);
  EXPECT_TRUE(sink.texts("app").empty());
}

TEST(Logger, TheFourLoggersShareOneSubsystem) {
  // Keeps only where a line was filed, as "subsystem/category"; the level and both texts are
  // ignored.
  struct Recording : Sink {
    std::vector<std::string> seen;
    void write(std::string_view subsystem, std::string_view category, Level, std::string_view,
               std::string_view) override {
      seen.push_back(std::string(subsystem) + "/" + std::string(category));
    }
  } sink;
  setSink(&sink);
  for (const char* c : {"app", "nuvix", "ssh", "terminal"})
    Logger(c).info("x");
  setSink(nullptr);
  EXPECT_EQ(sink.seen,
            (std::vector<std::string>{"dev.velmoterm.app/app", "dev.velmoterm.app/nuvix",
                                      "dev.velmoterm.app/ssh", "dev.velmoterm.app/terminal"}));
}

}  // namespace
}  // namespace platform::log
