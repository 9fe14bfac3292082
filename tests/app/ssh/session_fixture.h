// The session's tests against the real OpenSSH server: a fixture that starts the server,
// makes a session with its settings and records what the session reports.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/logger.h"
#include "ssh/ssh_client_session.h"
#include "test_server.h"

namespace velmoterm::ssh::testing {

// The session's log lines (the app's "ssh" logger) while it lives.
class SessionLogCapture {
 public:
  SessionLogCapture() { platform::log::setSink(&sink_); }
  ~SessionLogCapture() { platform::log::setSink(nullptr); }
  SessionLogCapture(const SessionLogCapture&) = delete;
  SessionLogCapture& operator=(const SessionLogCapture&) = delete;

  // The "ssh" lines in order, each as the system log shows it: "ssh: " and its full text.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : sink_.lines()) {
      if (line.category == "ssh") out.push_back("ssh: " + line.full);
    }
    return out;
  }
  bool systemContains(const std::string& text) const {
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  platform::log::CaptureSink sink_;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.start()) GTEST_SKIP() << server_.skipReason();
  }
  void TearDown() override { session_.reset(); }

  // A session with the server's settings (changed by `edit`), sized and connected.
  void connect(const std::function<void(ConnectionSettings&)>& edit = nullptr,
               bool give_size = true) {
    ConnectionSettings s = server_.settings();
    if (edit) edit(s);
    auto session = SSHClientSession::create(std::move(s), probe_.handlers());
    ASSERT_TRUE(session) << session.error();
    session_ = std::move(*session);
    if (give_size) session_->updateWindowSize(100, 30, 1000, 600);
    session_->connect();
  }
  // Waits until tmux reports `expected` for `format` of the session's clients. tmux is
  // another process: nothing wakes the probe when its state changes, so it is polled.
  bool waitForClient(const std::string& format, const std::string& expected) {
    return pollUntil([&] {
      std::string out;
      server_.tmux("list-clients -t velmoterm-main -F '" + format + "'", &out);
      return out == expected + "\n";
    });
  }

  TestServer server_;
  SessionProbe probe_;
  std::unique_ptr<SSHClientSession> session_;
};

// The lines of the session's log that contain `text`.
inline std::vector<std::string> linesWith(const SessionLogCapture& logs, const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : logs.lines()) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace velmoterm::ssh::testing
