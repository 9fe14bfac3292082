// The session against a real OpenSSH server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "os/log.h"
#include "session_fixture.h"
#include "ssh/ssh_client_session.h"
#include "support/log_capture.h"

namespace velmoterm::ssh::testing {
namespace {

TEST_F(SessionTest, ReachesReadyAndAttachesTheTmuxSession) {
  connect();
  // The wait also ends when a disconnect is reported, so a failed login shows its reason here at
  // once instead of using up the timeout.
  ASSERT_TRUE(probe_.waitForReady()) << ::testing::PrintToString(probe_.disconnects());
  // Ready is the session's word alone; that a client really is attached has to come from tmux
  // itself.
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // The server saw exactly one authentication request, a public-key one.
  const std::string log = server_.log();
  size_t requests = 0;
  // Stepping one character past each hit keeps the next search from finding the same request
  // again.
  for (size_t at = 0; (at = log.find("userauth-request for user", at)) != std::string::npos; ++at) {
    ++requests;
  }
  EXPECT_EQ(requests, 1u) << log;
  EXPECT_NE(log.find("method publickey"), std::string::npos);
}

// Checks that typed input comes back as shell output, and that the log of inbound packets stops
// growing after ten although more packets arrive.
TEST_F(SessionTest, TypedBytesEchoBack) {
  ::unsetenv("VELMOTERM_VERBOSE_LOGGING");
  SessionLogCapture logs;
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // Commands until ten inbound packets have been logged (tmux may send the output of
  // several in one packet), then three more, whose output comes in packets after those.
  auto echo = [this](int i) {
    // The shell does the sum, so the terminal's echo of the typed line cannot satisfy the wait:
    // for i = 0 the typed text holds velmo-$((6*7+0)) and only the result reads velmo-42. Each i
    // needs its own number because waitForOutput searches everything received so far. The numbers
    // stay at two digits (at most 94), so none is the beginning of another.
    session_->send("echo velmo-$((6*7+" + std::to_string(i) + "))\r");
    return probe_.waitForOutput("velmo-" + std::to_string(42 + i));
  };
  int i = 0;
  // The limit of 50 ends the loop if the log never reaches ten lines; the size check further down
  // then fails.
  for (; i < 50 && linesWith(logs, "inbound packet #").size() < 10; ++i) {
    ASSERT_TRUE(echo(i)) << probe_.output();
  }
  // The end is fixed from where the first loop stopped: if that was i = 7, the commands 7, 8 and 9
  // run here.
  for (const int last = i + 3; i < last; ++i) {
    ASSERT_TRUE(echo(i)) << probe_.output();
  }
  // Only the first ten inbound packets of a connection are logged.
  const auto packets = linesWith(logs, "inbound packet #");
  ASSERT_EQ(packets.size(), 10u);
  // rfind with position 0 matches only at the start of the line. The byte count stays open, since
  // it depends on how the output was split into packets.
  EXPECT_EQ(packets[0].rfind("ssh: inbound packet #1 type=data bytes=", 0), 0u) << packets[0];
  EXPECT_EQ(packets[9].rfind("ssh: inbound packet #10 type=", 0), 0u) << packets[9];
}

TEST_F(SessionTest, WindowChangesReachTmux) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  // The fixture's connect() gave 100x30. Waiting until tmux shows it makes the next size a real
  // change on a running client.
  ASSERT_TRUE(waitForClient("#{client_width}x#{client_height}", "100x30"));
  session_->updateWindowSize(91, 27, 910, 540);
  EXPECT_TRUE(waitForClient("#{client_width}x#{client_height}", "91x27"));
  session_->updateWindowSize(0, 0, -1, -1);  // clamped to one cell
  EXPECT_TRUE(waitForClient("#{client_width}x#{client_height}", "1x1"));
}

TEST_F(SessionTest, BytesSentBeforeReadyArriveInOrder) {
  ::unsetenv("VELMOTERM_VERBOSE_LOGGING");
  SessionLogCapture logs;
  ConnectionSettings s = server_.settings();
  // Built by hand because the fixture's connect() would size and connect the session before
  // anything could be sent.
  auto session = SSHClientSession::create(std::move(s), probe_.handlers());
  ASSERT_TRUE(session);
  session_ = std::move(*session);
  // As above, the sums keep the echoed command line from matching: only the executed command
  // prints one-1.
  session_->send("echo one-$((0+1))\r");
  session_->updateWindowSize(100, 30, 0, 0);
  session_->send("");  // ignored
  session_->send("echo two-$((1+1))\r");
  session_->connect();
  // Sent without waiting for ready, so it has to join the two earlier entries in the queue; the
  // flush count of 3 below includes it.
  session_->send("echo three-$((1+2))\r");
  // The last command's output is enough to wait for: if the order holds, the other two are already
  // in the buffer.
  ASSERT_TRUE(probe_.waitForOutput("three-3")) << probe_.output();
  const std::string out = probe_.output();
  const size_t one = out.find("one-1"), two = out.find("two-2"), three = out.find("three-3");
  // These checks must come before the comparisons: npos is the largest size_t, so a missing
  // "two-2" would still pass as greater than one. "three-3" was already found by the wait.
  ASSERT_NE(one, std::string::npos) << out;
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  // The queue's first two depths are logged, then the flush of all three at ready.
  EXPECT_EQ(linesWith(logs, "queued outbound bytes=").size(), 2u);
  EXPECT_EQ(linesWith(logs, "flushing queued outbound packets").size(), 1u);
  EXPECT_TRUE(logs.systemContains("flushing queued outbound packets count=3"));
  // One line for each queued entry. Had the empty send been queued, there would be four.
  EXPECT_EQ(linesWith(logs, "source=flush").size(), 3u);
  // Typed bytes stay out of the log.
  EXPECT_FALSE(logs.systemContains("echo one"));
}

// Two sizes arrive before there is a channel: the later one must win, while only the first is
// logged as queued.
TEST_F(SessionTest, LatestEarlySizeIsThePseudoTerminalsSize) {
  ::unsetenv("VELMOTERM_VERBOSE_LOGGING");
  SessionLogCapture logs;
  auto session = SSHClientSession::create(server_.settings(), probe_.handlers());
  ASSERT_TRUE(session);
  session_ = std::move(*session);
  session_->updateWindowSize(50, 20, 0, 0);
  session_->updateWindowSize(120, 40, 0, 0);
  session_->connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{client_width}x#{client_height}", "120x40"));
  // Comparing the whole list also proves that the second early size, 120x40, left no such line.
  EXPECT_EQ(
      linesWith(logs, "queued early window size update"),
      std::vector<std::string>{
          "ssh: queued early window size update: no shell channel yet cols=50 rows=20 px=0x0"});
  EXPECT_TRUE(logs.systemContains("requesting pty cols=120 rows=40 px=0x0"));
}

TEST_F(SessionTest, HostKeyMismatchEndsBeforeAuthentication) {
  // The same key type as the server's, so the key exchange finds a common algorithm and the
  // refusal comes from comparing the keys themselves.
  const std::string other = TestKey::generate().publicLine;  // an Ed25519 key, not the server's
  connect([&](ConnectionSettings& s) { s.knownHostKey = other; });
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_FALSE(probe_.ready());
  // The cause, what the server presented, and where the fix goes.
  EXPECT_EQ(probe_.disconnects(),
            std::vector<std::string>{
                "failed to open shell channel: host key rejected (mismatch): the server "
                "presented " +
                server_.hostKeyLine() +
                "; if its key changed on purpose, put that in ssh.knownHostKey in the settings"});
  // The log is read only after the server has recorded the end of the connection; before that, a
  // missing "userauth" would prove nothing.
  ASSERT_TRUE(server_.waitForConnectionEnd()) << server_.log();
  const std::string log = server_.log();
  EXPECT_EQ(log.find("userauth"), std::string::npos) << log;
  // The client asked for the configured key type alone.
  const size_t proposal = log.find("peer client KEXINIT proposal");
  ASSERT_NE(proposal, std::string::npos) << log;
  // The search starts at the client's proposal because sshd logs its own algorithm list in the
  // same form. The text right after the name shows that no second algorithm follows it.
  EXPECT_NE(log.find("host key algorithms: ssh-ed25519 [preauth]\r", proposal), std::string::npos)
      << log;
}

TEST_F(SessionTest, UnconfiguredHostKeyIsRefused) {
  // An empty known host key must not mean that any key is accepted: the session ends before
  // authentication and names the setting to fill in.
  connect([](ConnectionSettings& s) { s.knownHostKey.clear(); });
  ASSERT_TRUE(probe_.waitForDisconnect());
  // Index 0 exists because the wait returns true only once a disconnect has been recorded.
  EXPECT_EQ(probe_.disconnects()[0],
            "failed to open shell channel: host key rejected (not configured): the server "
            "presented " +
                server_.hostKeyLine() +
                "; put the server's key in ssh.knownHostKey in the settings");
  ASSERT_TRUE(server_.waitForConnectionEnd());
  EXPECT_EQ(server_.log().find("userauth"), std::string::npos);
}

TEST_F(SessionTest, DeniedKeyDisconnectsAtOnceAfterOneOffer) {
  const std::string stranger = TestKey::generate().seedBase64;
  const auto start = std::chrono::steady_clock::now();
  // Only the private key changes. The server's authorized_keys file still lists the key from
  // TestServer, so this one is unknown to it.
  connect([&](ConnectionSettings& s) { s.privateKeyRawBase64 = stranger; });
  ASSERT_TRUE(probe_.waitForDisconnect());
  // Far below the server's grace time of two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  ASSERT_EQ(probe_.disconnects().size(), 1u);
  // The key differs on every run, so the comparison stops at AAAA. That part is constant: the
  // encoded key starts with the length 11 as the bytes 0, 0, 0, 11, and three zero bytes are AAAA
  // in base64.
  EXPECT_EQ(
      probe_.disconnects()[0].rfind("server refused the key for user " +
                                        server_.settings().username + ": add ssh-ed25519 AAAA",
                                    0),
      0u)
      << probe_.disconnects()[0];
  EXPECT_NE(probe_.disconnects()[0].find(" to ~/.ssh/authorized_keys on the server"),
            std::string::npos);
  ASSERT_TRUE(server_.waitForConnectionEnd()) << server_.log();
  const std::string log = server_.log();
  const size_t first = log.find("userauth-request for user");
  ASSERT_NE(first, std::string::npos) << log;
  // Searching again from just past the first request shows that the client made no second offer.
  EXPECT_EQ(log.find("userauth-request for user", first + 1), std::string::npos) << log;
}

TEST_F(SessionTest, RefusedConnectionReportsOnce) {
  // The test counts on nothing listening on port 1 of the loopback address, so the connection is
  // refused straight away.
  connect([](ConnectionSettings& s) { s.port = 1; });
  ASSERT_TRUE(probe_.waitForDisconnect());
  // The failure has already been reported; neither closing nor destroying the session may add a
  // second report.
  session_->close();
  session_.reset();
  EXPECT_EQ(probe_.disconnects(), std::vector<std::string>{"connect failed: Connection refused"});
}

TEST_F(SessionTest, MissingSizeStopsBeforeThePtyRequest) {
  // The null edit leaves the server's settings as they are; only the size is held back.
  connect(nullptr, /*give_size=*/false);
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_EQ(probe_.disconnects(),
            std::vector<std::string>{"missing initial terminal size before PTY bootstrap"});
  session_.reset();
  EXPECT_EQ(probe_.disconnects().size(), 1u);
}

TEST_F(SessionTest, ExactlyOneDisconnectWhenTheShellEndsAndTheSessionCloses) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // The tmux session ends: the bootstrap falls back to a login zsh, whose exit ends the
  // channel.
  ASSERT_EQ(server_.tmux("kill-session -t velmoterm-main"), 0);
  // The prompt is set by the .zshrc that TestServer writes. Waiting for it makes sure that "exit"
  // is typed into the fallback shell.
  ASSERT_TRUE(probe_.waitForOutput("zsh> "));
  session_->send("exit\r");
  ASSERT_TRUE(probe_.waitForDisconnect());
  // Two calls to close and the destruction all follow a finished disconnect, and the list must
  // still hold one entry.
  session_->close();
  session_->close();
  session_.reset();
  EXPECT_EQ(probe_.disconnects(), std::vector<std::string>{"shell channel closed"});
}

TEST_F(SessionTest, ServerGoingAwayReportsOnceAndFailsPendingCommands) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  CommandWaiter running;
  session_->runTmuxCommand("sleep 58", running.completion());
  // The connection may be cut only once the command runs on the server; otherwise the failure
  // could come from a command that never started. The length differs from the sleep 60 used
  // elsewhere, so the two command lines cannot be confused.
  ASSERT_TRUE(pollUntil([] { return descendantRuns("sleep 58"); }));
  server_.killConnections();
  ASSERT_TRUE(probe_.waitForDisconnect());
  ASSERT_TRUE(running.wait());
  EXPECT_FALSE(running.result().success);
  session_.reset();
  // The reason names the transport and not the shell channel, which tells a lost connection from a
  // shell that ended.
  EXPECT_EQ(probe_.disconnects(), std::vector<std::string>{"ssh transport closed"});
}

TEST_F(SessionTest, CloseAfterReadyReportsOnce) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  session_->close();
  ASSERT_TRUE(probe_.waitForDisconnect());
  session_.reset();
  // A close by the caller is reported like a shell that ended, with the same reason and once only.
  EXPECT_EQ(probe_.disconnects(), std::vector<std::string>{"shell channel closed"});
}

TEST_F(SessionTest, CloseBeforeConnectIsQuiet) {
  auto session = SSHClientSession::create(server_.settings(), probe_.handlers());
  ASSERT_TRUE(session);
  (*session)->close();
  (*session)->close();
  // The arrow reaches the unique_ptr inside the result, so this destroys the session, whereas the
  // calls above went to the session itself.
  session->reset();
  EXPECT_TRUE(probe_.disconnects().empty());
}

// Side commands

TEST_F(SessionTest, SideCommandsReportStatusAndCappedOutput) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  struct Case {
    const char* name;
    std::string command;
    bool success;
    std::string output;
  };
  // Output is capped at 512 bytes, includes stderr, and success means exit status 0. The format
  // x%.0s prints one x per argument and nothing of the argument. In "cut character", 511 letters
  // and a two-byte character make 513 bytes; the cap splits the character, and its remaining half
  // becomes the three-byte replacement character, so 514 bytes come back. "cat" returns at once
  // because its input is empty.
  const Case cases[] = {
      {"2000 bytes", "printf 'x%.0s' $(seq 2000)", true, std::string(512, 'x')},
      {"stderr only", "echo oops >&2", true, "oops\n"},
      {"exit 1", "echo bad; exit 1", false, "bad\n"},
      {"signal", "kill -TERM $$", false, ""},
      {"cut character", "printf 'a%.0s' $(seq 511); printf '\\303\\251'", true,
       std::string(511, 'a') + "\xEF\xBF\xBD"},
      {"stdin is empty", "cat; echo done", true, "done\n"},
  };
  // Capturing starts after ready, so the counts below cover the side commands alone.
  SessionLogCapture logs;
  for (const Case& c : cases) {
    // A fresh waiter for each command, because a waiter reports a second completion as a failure.
    CommandWaiter waiter;
    session_->runTmuxCommand(c.command, waiter.completion());
    ASSERT_TRUE(waiter.wait()) << c.name;
    EXPECT_EQ(waiter.result().success, c.success) << c.name;
    EXPECT_EQ(waiter.result().output, c.output) << c.name;
  }
  // The failures name the status, or its absence after a signal.
  EXPECT_EQ(linesWith(logs, "tmux command exec failed status=").size(), 2u);
  EXPECT_TRUE(logs.systemContains("tmux command exec failed status=Optional(1) output=bad"));
  EXPECT_TRUE(logs.systemContains("tmux command exec failed status=nil output="));
}

TEST_F(SessionTest, SideCommandsRunSideBySide) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  CommandWaiter slow, fast;
  session_->runTmuxCommand("sleep 1; echo slow", slow.completion());
  session_->runTmuxCommand("echo fast", fast.completion());
  ASSERT_TRUE(fast.wait());
  // The whole output is compared, so text from the other command would show up here.
  EXPECT_EQ(fast.result().output, "fast\n");
  ASSERT_TRUE(slow.wait());
  EXPECT_EQ(slow.result().output, "slow\n");
}

// connect() is never called, so there is no connection for a command to run on. The results are
// read without waiting, which requires each completion to run before its call returns.
TEST_F(SessionTest, EarlyOutcomesCompleteBeforeReturning) {
  auto session = SSHClientSession::create(server_.settings(), probe_.handlers());
  ASSERT_TRUE(session);
  CommandWaiter empty_command, no_root, empty_text, text_no_root, no_image;
  (*session)->runTmuxCommand("", empty_command.completion());
  (*session)->runTmuxCommand("true", no_root.completion());
  (*session)->insertTextViaTmux("", empty_text.flagCompletion());
  (*session)->insertTextViaTmux("x", text_no_root.flagCompletion());
  (*session)->insertImageViaRemoteFile("", "/tmp/x.png", no_image.flagCompletion());
  EXPECT_TRUE(empty_command.result().done && !empty_command.result().success);
  EXPECT_TRUE(no_root.result().done && !no_root.result().success);
  // Inserting no text counts as done, unlike an empty command or an empty image, which fail.
  EXPECT_TRUE(empty_text.result().done && empty_text.result().success);
  EXPECT_TRUE(text_no_root.result().done && !text_no_root.result().success);
  EXPECT_TRUE(no_image.result().done && !no_image.result().success);
}

TEST_F(SessionTest, PendingSideCommandsFailWhenTheSessionCloses) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  CommandWaiter running;
  session_->runTmuxCommand("sleep 60", running.completion());
  // The command is under way once the server has started it.
  ASSERT_TRUE(pollUntil([] { return descendantRuns("sleep 60"); }));
  session_->close();
  // The completion has to come from close() itself, as the command would otherwise go on sleeping
  // for a minute.
  ASSERT_TRUE(running.wait());
  EXPECT_FALSE(running.result().success);
  // After close every entry point fails at once.
  CommandWaiter after;
  // Read without a wait: the completion must already have run when the call returns.
  session_->runTmuxCommand("true", after.completion());
  EXPECT_TRUE(after.result().done && !after.result().success);
}

TEST_F(SessionTest, ImageUploadStoresTheFileAtomically) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  // At 2097152 bytes a window, the image needs more than two of them, so the upload finishes only
  // if the client waits for the server to open the window again.
  std::string image(5000000, '\0');  // more than the server's 2 MiB channel window
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so misplaced blocks show.
  // With i * 7 alone, bytes 0 and 256 would both be 0; with the term, byte 256 is 1792 + 1, stored
  // as 1.
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i * 7 + i / 251);
  // The quote in the name breaks the upload if the path reaches the remote shell without proper
  // quoting.
  const std::string path = server_.dir() + "/clip'board.png";
  CommandWaiter upload;
  session_->insertImageViaRemoteFile(image, path, upload.flagCompletion());
  ASSERT_TRUE(upload.wait());
  EXPECT_TRUE(upload.result().success);
  std::ifstream in(path, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  // A plain comparison inside EXPECT_TRUE keeps five million binary bytes out of the failure
  // message; the stored size is enough to tell a short file.
  EXPECT_TRUE(stored.str() == image) << "stored " << stored.str().size() << " bytes";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. The image must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(::access((path + ".part").c_str(), F_OK), 0);

  // A directory that does not exist makes the remote side fail while the connection stays up, and
  // that must reach the completion.
  CommandWaiter nowhere;
  session_->insertImageViaRemoteFile("x", server_.dir() + "/no/such/dir/a.png",
                                     nowhere.flagCompletion());
  ASSERT_TRUE(nowhere.wait());
  EXPECT_FALSE(nowhere.result().success);
}

TEST_F(SessionTest, TextInsertPastesIntoTheTmuxPane) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // Quotes, a variable, a command substitution and a two-byte character: a shell that interpreted
  // any of it would change the text.
  const std::string text = "it's \"quoted\" $HOME `id` caf\xC3\xA9";
  CommandWaiter insert;
  session_->insertTextViaTmux(text, insert.flagCompletion());
  ASSERT_TRUE(insert.wait());
  EXPECT_TRUE(insert.result().success);
  // The condition asks tmux but is checked again only when the session reports something. The
  // paste repaints the attached client, and that output wakes the wait.
  EXPECT_TRUE(probe_.waitFor([&] {
    std::string pane;
    server_.tmux("capture-pane -p -t velmoterm-main", &pane);
    return pane.find(text) != std::string::npos;
  }));
  // The paste buffer is deleted after the paste.
  std::string buffers;
  server_.tmux("list-buffers", &buffers);
  EXPECT_EQ(buffers, "");
}

TEST_F(SessionTest, TextInsertFailsWithoutTheTmuxSession) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // The SSH connection survives this because the bootstrap falls back to a login shell, so the
  // failure below comes from the missing tmux session.
  ASSERT_EQ(server_.tmux("kill-session -t velmoterm-main"), 0);
  CommandWaiter insert;
  session_->insertTextViaTmux("hello", insert.flagCompletion());
  ASSERT_TRUE(insert.wait());
  EXPECT_FALSE(insert.result().success);
}

}  // namespace
}  // namespace velmoterm::ssh::testing
