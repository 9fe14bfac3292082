// Shell quoting, the side-command scripts and the texts made for logs and status lines.
#include <gtest/gtest.h>

#include "runtime/diagnostics.h"
#include "ssh/ssh_client_session.h"
#include "test_server.h"

namespace velmoterm::ssh {
namespace {

using testing::runShell;

// A single quote cannot be escaped inside single quotes, so the word is closed, the quote is added
// in double quotes, and the word is reopened: it's becomes 'it'"'"'s'.
TEST(ShellSingleQuoted, RoundTripsThroughSh) {
  EXPECT_EQ(SSHClientSession::shellSingleQuoted(""), "''");
  EXPECT_EQ(SSHClientSession::shellSingleQuoted("it's"), "'it'\"'\"'s'");
  const std::string texts[] = {
      "",
      "it's",
      "'",
      "''a''",
      "$HOME",
      "`id`",
      "$(id)",
      "a\\b",
      "line\nfeed",
      "\"dq\"",
      "semi;colon && | >x",
      "*?[a]",
      "caf\xC3\xA9 \xF0\x9F\x98\x80",
      "-n",
      "\x1b[31mred",
      "tab\there",
      " lead and trail ",
  };
  // Each text is quoted twice, once as printf's argument and once within the whole script given to
  // sh -c, so nested quoting is tested too. printf %s adds no newline, so the output must match
  // byte for byte.
  for (const std::string& text : texts) {
    const std::string word = SSHClientSession::shellSingleQuoted(text);
    std::string out;
    ASSERT_EQ(
        runShell("/bin/sh -c " + SSHClientSession::shellSingleQuoted("printf %s " + word), &out), 0)
        << word;
    EXPECT_EQ(out, text) << word;
  }
}

// With set -e a missing session ends the script before the buffer is loaded. A pane in a mode such
// as copy mode is taken out of it before the paste, and -d deletes the buffer afterwards.
TEST(RemoteScripts, PasteScriptHasItsLines) {
  // The text comes on standard input; the buffer has a name of its own.
  EXPECT_EQ(SSHClientSession::tmuxDictationInsertCommand("velmoterm-0F8E2A51"),
            "set -e\n"
            "tmux -u has-session -t velmoterm-main\n"
            "tmux -u if-shell -F -t velmoterm-main '#{pane_in_mode}' "
            "'send-keys -X -t velmoterm-main cancel' ''\n"
            "tmux -u load-buffer -b velmoterm-0F8E2A51 -\n"
            "tmux -u paste-buffer -p -d -b velmoterm-0F8E2A51 -t velmoterm-main");
  // The prefix has 10 characters and the unique part 36; two calls must differ so that pastes do
  // not share a buffer.
  const std::string name = SSHClientSession::newPasteBufferName();
  EXPECT_EQ(name.rfind("velmoterm-", 0), 0u);
  EXPECT_EQ(name.size(), 10u + 36u);
  EXPECT_NE(name, SSHClientSession::newPasteBufferName());
}

// The data goes to a .part file that is renamed only at the end, so the target never appears half
// written; test -s stops the script on an empty upload.
TEST(RemoteScripts, UploadScriptQuotesThePath) {
  EXPECT_EQ(SSHClientSession::remoteImageUploadCommand("/tmp/a'b.png"),
            "set -e\n"
            "umask 077\n"
            "target_path='/tmp/a'\"'\"'b.png'\n"
            "tmp_path=\"${target_path}.part\"\n"
            "cat > \"$tmp_path\"\n"
            "test -s \"$tmp_path\"\n"
            "mv \"$tmp_path\" \"$target_path\"");
  // sh -n only parses the script, so nothing is written to /x.
  std::string out;
  EXPECT_EQ(runShell("/bin/sh -n -c " + SSHClientSession::shellSingleQuoted(
                                            SSHClientSession::remoteImageUploadCommand("/x"))),
            0);
}

// The limit is 80 bytes, and the ellipsis appears only when something was cut. With 79 letters and
// a two-byte é the cut falls inside the é, whose lone first byte becomes U+FFFD. Escape characters
// pass through.
TEST(LogPreview, EscapesLineEndsAndCuts) {
  struct Case {
    std::string bytes;
    std::string preview;
  };
  const Case cases[] = {
      {"ls\r\n", "ls\\r\\n"},
      {std::string(100, 'a'), std::string(80, 'a') + "\u2026"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "\xC3\xA9", std::string(79, 'a') + "\xEF\xBF\xBD\u2026"},
      {"\x1b[A", "\x1b[A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SSHClientSession::logPreview(c.bytes), c.preview);
}

TEST(DisconnectReason, ControlCharactersAreStripped) {
  struct Case {
    std::string in, out;
  };
  // Only the control characters go, so the text of an escape sequence stays readable. C2 9B is one
  // C1 control in UTF-8 and is dropped whole, while a stray FF byte is replaced by U+FFFD. The
  // split literal keeps "31" out of the hex escape.
  const Case cases[] = {
      {"shell channel closed", "shell channel closed"},
      {"connect failed: \x1b]0;owned\x07title", "connect failed: ]0;ownedtitle"},
      {"a\r\nb\tc\x7f", "abc"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 31m"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SSHClientSession::strippedOfControls(c.in), c.out);
}

// Case and surrounding white space do not matter, but the whole word must match: "truee" is
// refused.
TEST(VelmoDiagnostics, VerboseValues) {
  using runtime::VelmoDiagnostics;
  const char* on[] = {"1", "true", "YES", " On\n"};
  const char* off[] = {"", "0", "no", "verbose", "truee"};
  for (const char* v : on)
    EXPECT_TRUE(VelmoDiagnostics::isVerboseValue(v)) << v;
  for (const char* v : off)
    EXPECT_FALSE(VelmoDiagnostics::isVerboseValue(v)) << v;
  EXPECT_FALSE(VelmoDiagnostics::isVerboseValue(nullptr));
}

}  // namespace
}  // namespace velmoterm::ssh
