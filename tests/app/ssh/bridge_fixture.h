// The bridge's tests: a runtime with a headless surface on a manual clock (runtime_fixture.h),
// a bridge on that surface, and a scripted session the test drives by hand; or, for the
// tests against the real OpenSSH server, the real session.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/runtime_fixture.h"
#include "ssh/remote_session.h"
#include "ssh/ssh_client_session.h"
#include "ssh/terminal_bridge.h"

namespace velmoterm::ssh::testing {

// What the bridge did with the sessions it made, as the scripted sessions record it.
struct ScriptedSessions {
  struct Command {
    std::string command;  // "paste" and "upload <path>" for the insertions
    std::string input;    // the text or image bytes of an insertion
    RemoteSession::OutputCompletion done;
  };
  struct Session {
    SSHClientSession::Handlers handlers;
    ConnectionSettings settings;
    bool connected = false;
    bool closed = false;
    bool alive = true;
    std::vector<std::array<int64_t, 4>> sizes;
    std::string sent;
    std::vector<Command> commands;
    // The commands that have not completed yet.
    std::vector<Command*> pending() {
      std::vector<Command*> out;
      for (Command& c : commands) {
        if (c.done) out.push_back(&c);
      }
      return out;
    }
    // Completes the oldest pending command.
    void complete(bool success, const std::string& output = "") {
      for (Command& c : commands) {
        if (!c.done) continue;
        auto done = std::move(c.done);
        c.done = nullptr;
        done(success, output);
        return;
      }
      ADD_FAILURE() << "no pending command";
    }
  };
  std::vector<std::shared_ptr<Session>> sessions;
  std::shared_ptr<Session> last() { return sessions.empty() ? nullptr : sessions.back(); }
};

class ScriptedSession final : public RemoteSession {
 public:
  explicit ScriptedSession(std::shared_ptr<ScriptedSessions::Session> s) : s_(std::move(s)) {}
  ~ScriptedSession() override { s_->alive = false; }
  void connect() override { s_->connected = true; }
  void send(std::string_view bytes) override { s_->sent.append(bytes); }
  void updateWindowSize(int64_t c, int64_t r, int64_t w, int64_t h) override {
    s_->sizes.push_back({c, r, w, h});
  }
  void close() override { s_->closed = true; }
  void insertTextViaTmux(std::string_view text, Completion completion) override {
    s_->commands.push_back({"paste", std::string(text),
                            [completion](bool ok, const std::string&) { completion(ok); }});
  }
  void insertImageViaRemoteFile(std::string data, std::string_view path,
                                Completion completion) override {
    s_->commands.push_back({"upload " + std::string(path), std::move(data),
                            [completion](bool ok, const std::string&) { completion(ok); }});
  }
  void runTmuxCommand(std::string_view command, OutputCompletion completion) override {
    s_->commands.push_back({std::string(command), "", std::move(completion)});
  }

 private:
  std::shared_ptr<ScriptedSessions::Session> s_;
};

class BridgeTest : public runtime::testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    host_ = newHost();
    ASSERT_TRUE(host_ && host_->nuvixSurface() != nullptr);
    surface_ = host_->nuvixSurface();
  }
  void TearDown() override {
    bridge_.reset();  // before the surface
    SSHClientSession::joinEndedThreads();
    host_.reset();  // the surface before the runtime
    RuntimeTest::TearDown();
  }

  // Settings of a server that the scripted sessions stand for.
  static ConnectionSettings scriptedSettings() {
    ConnectionSettings s;
    s.host = "example.org";
    s.port = 2222;
    s.username = "me";
    return s;
  }
  TerminalBridge::Services scriptedServices() {
    return {[] { return nuvix::Result<ConnectionSettings, std::string>(scriptedSettings()); },
            [this](ConnectionSettings settings, SSHClientSession::Handlers handlers)
                -> nuvix::Result<std::unique_ptr<RemoteSession>, std::string> {
              auto s = std::make_shared<ScriptedSessions::Session>();
              s->handlers = std::move(handlers);
              s->settings = std::move(settings);
              scripted_.sessions.push_back(s);
              return std::unique_ptr<RemoteSession>(std::make_unique<ScriptedSession>(s));
            }};
  }
  void makeBridge(TerminalBridge::Services services) {
    bridge_ = TerminalBridge::create(runtime_, surface_, std::move(services));
    bridge_->settingsSignature = [this] { return settingsSignature_; };
    bridge_->terminalDataDidUpdate = [this] { ++dataUpdates_; };
    bridge_->shellStateDidChange = [this](int64_t count, int64_t active,
                                          const std::vector<int64_t>& ids) {
      published_.push_back({count, active, ids});
    };
  }
  // The surface's grid size, as the view would hand it on.
  void giveSize() {
    const nuvix_surface_size_s s = nuvix_surface_size(surface_);
    bridge_->updateWindowSize(s.columns, s.rows, s.width_px, s.height_px);
  }
  void advance(std::chrono::milliseconds d) {
    clock_.advance(d);
    queue_.drain();
  }

  // The active screen's text, rows joined by line feeds.
  std::string screenText() {
    const nuvix_point_s tl{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_TOP_LEFT, 0, 0};
    const nuvix_point_s br{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_BOTTOM_RIGHT, 0, 0};
    nuvix_text_s text{};
    if (!nuvix_surface_read_text(surface_, {tl, br, false}, &text)) return "";
    std::string out(text.text, text.text_len);
    nuvix_surface_free_text(surface_, &text);
    return out;
  }
  // The runtime fixture's drain with the SSH tests' time limit: a real server on a busy
  // machine may take longer than its ten seconds.
  bool drainUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (queue_.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Drains the main queue until the screen shows `text` (the bridge writes on its own
  // thread).
  bool waitForScreen(const std::string& text) {
    return drainUntil([&] { return screenText().find(text) != std::string::npos; });
  }
  std::vector<std::string> terminalLines() const { return log_.texts("terminal"); }
  bool loggedTerminal(const std::string& line) const { return log_.contains("terminal", line); }

  struct Published {
    int64_t count;
    int64_t active;
    std::vector<int64_t> ids;
    bool operator==(const Published&) const = default;
  };

  std::shared_ptr<runtime::HeadlessSurfaceHost> host_;
  nuvix_surface_t surface_ = nullptr;
  std::shared_ptr<TerminalBridge> bridge_;
  ScriptedSessions scripted_;
  // What the bridge finds of the settings files; a test changes it to stand for an edit.
  std::string settingsSignature_ = "settings v1";
  int dataUpdates_ = 0;
  std::vector<Published> published_;
};

}  // namespace velmoterm::ssh::testing
