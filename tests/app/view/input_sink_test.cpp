// The view as the input router's sink: key bytes and insertions reach the bridge and its
// session; without a bridge an insertion's fallback bytes take the view's own road out;
// empty input sends nothing at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ssh/bridge_fixture.h"
#include "app/view/view_fixture.h"

namespace velmoterm::view {
namespace {

using Bytes = std::vector<uint8_t>;
using ssh::testing::ScriptedSession;
using ssh::testing::ScriptedSessions;

Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

const std::string kKeyboardLine = "in-app keyboard input routed directly to SSH byte stream";

// One insertion, as the router would make it.
struct Insertion {
  const char* name;
  std::function<void(input::TerminalInputSink&)> insert;
  std::string command;   // the side command it becomes; its prefix for an upload
  std::string input;     // what that command carries
  std::string fallback;  // the bytes typed when the command fails
  std::function<void(input::TerminalInputSink&)> insertNothing;  // the same with empty input
};

const std::vector<Insertion>& insertions() {
  static const std::vector<Insertion> table = {
      {"dictation",
       [](input::TerminalInputSink& s) {
         s.insertDictationText("git status", bytesOf("git st\r"));
       },
       "paste", "git status", "git st\r",
       [](input::TerminalInputSink& s) { s.insertDictationText("", bytesOf("x")); }},
      {"clipboard_text",
       [](input::TerminalInputSink& s) { s.insertClipboardText("a\nb", bytesOf("\x16")); }, "paste",
       "a\nb", "\x16",
       [](input::TerminalInputSink& s) { s.insertClipboardText("", bytesOf("\x16")); }},
      {"clipboard_image",
       [](input::TerminalInputSink& s) {
         s.insertClipboardImage(bytesOf(std::string("\x89PNG\r\n", 6)), "png", bytesOf("\x16"));
       },
       "upload /tmp/velmoterm-clipboard-", std::string("\x89PNG\r\n", 6), "\x16",
       [](input::TerminalInputSink& s) { s.insertClipboardImage({}, "png", bytesOf("\x16")); }},
  };
  return table;
}

class ViewInputSinkTest : public testing::ViewTest {
 protected:
  // A view whose bridge talks to a scripted session that is ready.
  std::shared_ptr<ScriptedSessions::Session> makeViewWithReadySession() {
    if (!makeView()) return nullptr;
    ssh::TerminalBridge::Services services{
        [] {
          ssh::ConnectionSettings s;
          s.host = "example.org";
          s.username = "me";
          return nuvix::Result<ssh::ConnectionSettings, std::string>(s);
        },
        [this](ssh::ConnectionSettings settings, ssh::SSHClientSession::Handlers handlers)
            -> nuvix::Result<std::unique_ptr<ssh::RemoteSession>, std::string> {
          auto s = std::make_shared<ScriptedSessions::Session>();
          s->handlers = std::move(handlers);
          s->settings = std::move(settings);
          scripted_.sessions.push_back(s);
          return std::unique_ptr<ssh::RemoteSession>(std::make_unique<ScriptedSession>(s));
        }};
    view_->attachBridge(ssh::TerminalBridge::create(runtime_, view_->nuvixSurface(), services));
    view_->sizeDidChange({400, 600});  // the first size: the bridge connects
    auto session = scripted_.last();
    if (!session) return nullptr;
    session->handlers.ready();
    queue_.drain();
    session->commands.clear();
    session->sent.clear();
    return session;
  }
  size_t keyboardLines() const {
    size_t n = 0;
    for (const std::string& line : log_.texts("terminal"))
      n += line == kKeyboardLine ? 1 : 0;
    return n;
  }

  ScriptedSessions scripted_;
};

TEST_F(ViewInputSinkTest, WithABridgeEachInsertionBecomesItsSideCommandAndFailsOverToItsBytes) {
  for (const Insertion& c : insertions()) {
    SCOPED_TRACE(c.name);
    auto session = makeViewWithReadySession();
    ASSERT_TRUE(session);
    input::TerminalInputSink& sink = *view_->inputSink();

    c.insertNothing(sink);
    EXPECT_TRUE(session->commands.empty());
    c.insert(sink);
    ASSERT_EQ(session->pending().size(), 1u);
    EXPECT_EQ(session->commands[0].command.rfind(c.command, 0), 0u) << session->commands[0].command;
    EXPECT_EQ(session->commands[0].input, c.input);

    session->complete(false);
    queue_.drain();
    EXPECT_EQ(session->sent, c.fallback);
    // The fallback went out through the bridge's session, not the view's key road.
    EXPECT_EQ(keyboardLines(), 0u);
    view_.reset();
    scripted_.sessions.clear();
  }
}

TEST_F(ViewInputSinkTest, KeyBytesReachTheSessionThroughTheBridgeAndLogOnce) {
  auto session = makeViewWithReadySession();
  ASSERT_TRUE(session);
  input::TerminalInputSink& sink = *view_->inputSink();
  sink.sendTerminalBytes({});
  EXPECT_EQ(keyboardLines(), 0u);
  sink.sendTerminalBytes(bytesOf("ls"));
  sink.sendTerminalBytes(bytesOf("\r"));
  EXPECT_EQ(session->sent, "ls\r");
  EXPECT_EQ(keyboardLines(), 1u);
}

TEST_F(ViewInputSinkTest, WithoutABridgeEachInsertionTypesItsFallbackBytes) {
  for (const Insertion& c : insertions()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeView());
    std::string sent;
    view_->setRemoteByteSink([&](std::span<const uint8_t> b) { sent.append(b.begin(), b.end()); });
    input::TerminalInputSink& sink = *view_->inputSink();
    log_.clear();

    c.insertNothing(sink);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(keyboardLines(), 0u);
    c.insert(sink);
    c.insert(sink);
    EXPECT_EQ(sent, c.fallback + c.fallback);
    EXPECT_EQ(keyboardLines(), 1u);  // they took the key road, whose line comes once
    view_.reset();
  }
}

TEST_F(ViewInputSinkTest, TheSinkGoesWithTheView) {
  ASSERT_TRUE(makeView());
  std::weak_ptr<input::TerminalInputSink> held = view_->inputSink();
  EXPECT_FALSE(held.expired());
  view_.reset();
  EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace velmoterm::view
