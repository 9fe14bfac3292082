// Captures the core's log lines for a test's assertions.
//
//   LogCapture logs;                 // both destinations on, nothing reaches the real ones
//   runTheThing();
//   EXPECT_TRUE(logs.hasStderrLine("warning(os): failed to query file handle limit"));
//   EXPECT_EQ(logs.systemLines()[0].text, "os: failed to query file handle limit");
//
// The previous sink and destinations are restored when the capture ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "os/log.h"

namespace nuvix::testing {

class LogCapture final : public log::Sink {
 public:
  struct SystemLine {
    uint8_t type;
    std::string scope;
    std::string text;
  };

  explicit LogCapture(uint8_t destinations = log::kStderr | log::kSystemLog);
  ~LogCapture() override;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<SystemLine> systemLines() const;
  // Everything written to standard error, lines included with their newlines.
  std::string stderrText() const;
  // The standard-error lines, without their newlines.
  std::vector<std::string> stderrLines() const;
  bool hasStderrLine(const std::string& line) const;
  // True when some system-log line contains `part`.
  bool systemContains(const std::string& part) const;
  // Number of system-log calls and standard-error writes (the order they arrived in is in
  // `events`: 's' for a system line, 'e' for a standard-error write).
  std::string events() const;
  void clear();

  // When set, every standard-error write fails (to test write errors).
  void failStderrWrites(bool fail) { fail_writes_ = fail; }

  void systemLog(uint8_t type, std::string_view scope, const char* text) override;
  bool writeStderr(const char* data, size_t len) override;

 private:
  mutable std::mutex mutex_;
  std::vector<SystemLine> system_;
  std::string stderr_;
  std::string events_;
  bool fail_writes_ = false;
  log::Sink* previous_sink_ = nullptr;
  uint8_t previous_destinations_ = 0;
};

}  // namespace nuvix::testing
