// The session's tests against the real OpenSSH server: a fixture that starts the server,
// makes a session with its settings and records what the session reports.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/log.h"
#include "ssh/ssh_client_session.h"
#include "support/log_capture.h"
#include "test_server.h"

namespace velmoterm::ssh::testing {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nuvix::log::initDestinationsFromEnvironment();  // NUVIX_LOG=stderr shows the session's lines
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
inline std::vector<std::string> linesWith(const nuvix::testing::LogCapture& logs,
                                          const std::string& text) {
  std::vector<std::string> lines;
  for (const auto& line : logs.systemLines()) {
    if (line.text.find(text) != std::string::npos) lines.push_back(line.text);
  }
  return lines;
}

}  // namespace velmoterm::ssh::testing
