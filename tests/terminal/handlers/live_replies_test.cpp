// What a program reads back from the live handler: every reply byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/handlers/live.h"
#include "terminal/handlers/live_fixture.h"
#include "terminal/kitty/kitty_image_support.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::handlers {
namespace {

using live_testing::Live;
using Tag = SurfaceMessage::Tag;

// The replies are compared as a list, so their split counts as well as their bytes: two queries in
// one input must give two entries. An empty list expects silence.
struct ReplyCase {
  std::string input;
  std::vector<std::string> replies;
};

// Builds a new terminal for each case, so nothing one input sets can change the answer to the
// next. Within a case state does carry over, which lets an input set something and then query it.
void expectReplies(const std::vector<ReplyCase>& cases, LiveHandler::Defaults defaults = {}) {
  for (const ReplyCase& c : cases) {
    Live l;
    l.h().applyDefaults(defaults);
    l.feed(c.input);
    EXPECT_EQ(l.host.replies, c.replies) << ::testing::PrintToString(c.input);
    // The flag must also stay clear when the input was only logged or ignored.
    EXPECT_EQ(l.h().replies_queued, !c.replies.empty()) << ::testing::PrintToString(c.input);
  }
}

// Positions are one-based, so the cursor at home answers 1;1. In a mode report the last digit is 1
// for set, 2 for reset and 0 for an unknown mode: 25 starts set and answers 1, gives 2 after its
// reset, and 9999 gives 0. The keyboard query returns the flags last pushed, or 0.
TEST(LiveRepliesTest, DeviceAttributesStatusModesAndKeyboard) {
  LiveHandler::Defaults d;
  d.version = "1.2.3-dev+abc";
  expectReplies(
      {
          {"\x1b[c", {"\x1b[?62;22;52c"}},
          {"\x1b[0c", {"\x1b[?62;22;52c"}},
          {"\x1bZ", {"\x1b[?62;22;52c"}},
          {"\x1b[>c", {"\x1b[>1;10;0c"}},
          {"\x1b[=c", {}},
          {"\x1b[5n", {"\x1b[0n"}},
          {"\x1b[6n", {"\x1b[1;1R"}},
          {"\x1b[12;40H\x1b[6n", {"\x1b[12;40R"}},
          {"\x1b[?25$p", {"\x1b[?25;1$y"}},
          {"\x1b[?25l\x1b[?25$p", {"\x1b[?25;2$y"}},
          {"\x1b[?1000$p", {"\x1b[?1000;2$y"}},
          {"\x1b[?9999$p", {"\x1b[?9999;0$y"}},
          {"\x1b[25$p", {}},  // the ANSI form is not answered
          {"\x1b[?u", {"\x1b[?0u"}},
          {"\x1b[>5u\x1b[?u", {"\x1b[?5u"}},
          {"\x1b[>31u\x1b[?u", {"\x1b[?31u"}},
          {"\x1b[>q", {"\x1bP>|nuvix 1.2.3-dev+abc\x1b\\"}},
          {"\x1b[c\x1b[6n", {"\x1b[?62;22;52c", "\x1b[1;1R"}},
      },
      d);
}

TEST(LiveRepliesTest, PrimaryAttributesDropClipboardWhenWritesAreDenied) {
  LiveHandler::Defaults d;
  d.clipboard_write = LiveHandler::ClipboardWrite::deny;
  expectReplies({{"\x1b[c", {"\x1b[?62;22c"}}}, d);
}

TEST(LiveRepliesTest, TertiaryAttributesOnlyWarn) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  l.feed("\x1b[=c");
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_TRUE(
      logs.hasStderrLine("warning(io_handler): unimplemented device attributes req: .tertiary"));
}

TEST(LiveRepliesTest, LongVersionIsSentWhole) {
  // The reply comes to 212 bytes: 10 up to the version, 200 of version and 2 for the terminator.
  const std::string version(200, 'v');
  LiveHandler::Defaults d;
  d.version = version;
  expectReplies({{"\x1b[>q", {"\x1bP>|nuvix " + version + "\x1b\\"}}}, d);
}

TEST(LiveRepliesTest, CursorPositionIsRelativeToTheMarginsInOriginMode) {
  Live l;
  // Rows 5 to 20 and columns 3 to 70, zero-based.
  l.feed("\x1b[6;21r\x1b[?69h\x1b[4;71s");
  // Column 2, row 4 lies left of and above the margins. Counted from them both coordinates would
  // fall below 1, so in origin mode they stop there and the reply is 1;1.
  l.term.screen().cursorAbsolute(2, 4);
  ASSERT_TRUE(l.term.setMode(ansi::Mode::origin, true));
  l.feed("\x1b[6n");
  // Now inside the margins: row 9 - 5 + 1 = 5 and column 12 - 3 + 1 = 10, hence 5;10.
  l.term.screen().cursorAbsolute(12, 9);
  l.feed("\x1b[6n");
  ASSERT_TRUE(l.term.setMode(ansi::Mode::origin, false));
  // The first position again with origin mode off. The margins no longer count, so the reply is 4
  // + 1 = 5 and 2 + 1 = 3.
  l.term.screen().cursorAbsolute(2, 4);
  l.feed("\x1b[6n");
  EXPECT_EQ(l.host.replies, (std::vector<std::string>{"\x1b[1;1R", "\x1b[5;10R", "\x1b[5;3R"}));
}

TEST(LiveRepliesTest, ColourSchemeQueryGoesToTheSurface) {
  Live l;
  l.feed("\x1b[?996n");
  EXPECT_TRUE(l.host.replies.empty());
  ASSERT_EQ(l.host.posts.size(), 1u);
  EXPECT_EQ(l.host.posts[0].tag, Tag::color_scheme_report);
  // The flag marks a report the program asked for; a full reset posts the same message with the
  // flag clear.
  EXPECT_TRUE(l.host.posts[0].flag);
}

// The query's answer is lost and the feed reports the error; nothing says a reply is
// queued, and the bytes after the query are still applied.
TEST(LiveRepliesTest, AFailedReplyCopyIsReportedAndTheFeedGoesOn) {
  Live l;
  l.host.fail_replies = true;
  EXPECT_FALSE(l.feedOk("\x1b[c"));
  EXPECT_FALSE(l.h().replies_queued);
  EXPECT_TRUE(l.host.replies.empty());
  l.host.fail_replies = false;
  EXPECT_TRUE(l.feedOk("\x1b[5n"));
  EXPECT_EQ(l.host.replies.size(), 1u);
}

// ---- colours ----

struct ColorCase {
  // With bits8 a channel is two hex digits; with bits16 its byte is written twice, so 0x0a becomes
  // 0a0a. With none a query gets no answer.
  LiveHandler::ColorReportFormat format;
  std::string input;
  std::string reply;
};

// An answer ends the way its query ended, with BEL or with ST. Further values in a dynamic colour
// sequence move on to the next colour, so two queries after 10 are answered for 10 and then 11.
TEST(LiveRepliesTest, ColourQueriesInBothFormsAndTerminators) {
  using F = LiveHandler::ColorReportFormat;
  for (const ColorCase& c : std::vector<ColorCase>{
           {F::bits16, "\x1b]4;1;?\x07", "\x1b]4;1;rgb:cccc/6666/6666\x07"},
           {F::bits16, "\x1b]4;1;?;2;?\x07",
            "\x1b]4;1;rgb:cccc/6666/6666\x07\x1b]4;2;rgb:b5b5/bdbd/6868\x07"},
           {F::bits8, "\x1b]4;1;?\x1b\\", "\x1b]4;1;rgb:cc/66/66\x1b\\"},
           {F::bits8, "\x1b]4;1;rgb:0a/cd/ff\x07\x1b]4;1;?\x07", "\x1b]4;1;rgb:0a/cd/ff\x07"},
           {F::bits16, "\x1b]4;1;rgb:0a/cd/ff\x07\x1b]4;1;?\x07",
            "\x1b]4;1;rgb:0a0a/cdcd/ffff\x07"},
           {F::bits16, "\x1b]10;?\x07", "\x1b]10;rgb:ffff/ffff/ffff\x07"},
           {F::bits8, "\x1b]11;?\x1b\\", "\x1b]11;rgb:00/00/00\x1b\\"},
           {F::bits8, "\x1b]10;?;?\x07", "\x1b]10;rgb:ff/ff/ff\x07\x1b]11;rgb:00/00/00\x07"},
           {F::bits8, "\x1b]11;#102030\x07\x1b]11;?\x07", "\x1b]11;rgb:10/20/30\x07"},
           // No cursor colour: the foreground's answers for it.
           {F::bits8, "\x1b]12;?\x07", "\x1b]12;rgb:ff/ff/ff\x07"},
           {F::bits8, "\x1b]12;#abcdef\x07\x1b]12;?\x07", "\x1b]12;rgb:ab/cd/ef\x07"},
           {F::bits8, "\x1b]4;1;rgb:01/02/03\x07\x1b]104;1\x07\x1b]4;1;?\x07",
            "\x1b]4;1;rgb:cc/66/66\x07"},
           {F::bits8, "\x1b]13;?\x07", ""},
           {F::none, "\x1b]4;1;?\x07\x1b]10;?\x07", ""},
       }) {
    Terminal::Colors colors;
    colors.palette.current[1] = {0xcc, 0x66, 0x66};
    // The OSC 104 case resets entry 1 to this configured copy: after being set to 01/02/03 it must
    // answer cc/66/66 again. Entry 2 is only queried, so its current value is enough.
    colors.palette.configured[1] = {0xcc, 0x66, 0x66};
    colors.palette.current[2] = {0xb5, 0xbd, 0x68};
    colors.foreground.default_value = ansi::RGB{0xff, 0xff, 0xff};
    colors.background.default_value = ansi::RGB{0, 0, 0};
    Live l(colors);
    LiveHandler::Defaults d;
    d.osc_color_report_format = c.format;
    l.h().applyDefaults(d);
    l.feed(c.input);
    EXPECT_EQ(l.allReplies(), c.reply) << ::testing::PrintToString(c.input);
  }
}

TEST(LiveRepliesTest, ColourSetsAreToldToTheSurfaceAndApplyWithoutReports) {
  Live l;
  LiveHandler::Defaults d;
  d.osc_color_report_format = LiveHandler::ColorReportFormat::none;
  l.h().applyDefaults(d);
  l.feed("\x1b]4;1;rgb:11/22/33;2;?\x07\x1b]13;#010203\x07");
  EXPECT_EQ(l.term.colors().palette.current[1], (ansi::RGB{0x11, 0x22, 0x33}));
  EXPECT_TRUE(l.host.replies.empty());
  const auto changes = l.host.postsOf(Tag::color_change);
  // One message is for palette entry 1 and one for colour 13, which the terminal itself does not
  // keep. The query for entry 2 adds none, and its answer is silenced by the format.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].color_target, vt::OscColorTarget::palette(1));
  EXPECT_EQ(changes[0].color, (ansi::RGB{0x11, 0x22, 0x33}));
  EXPECT_EQ(changes[1].color_target,
            vt::OscColorTarget::dynamic(vt::DynamicColor::pointer_foreground));
}

TEST(LiveRepliesTest, PaletteResetRestoresExactlyTheChangedEntries) {
  Live l;
  l.feed("\x1b]4;3;#010101;200;#020202\x07");
  l.host.posts.clear();
  l.feed("\x1b]104\x07");
  const auto changes = l.host.postsOf(Tag::color_change);
  // Only the two changed entries are posted, in index order. The mask of changes is empty
  // afterwards, and a second reset finds nothing to restore.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].color_target, vt::OscColorTarget::palette(3));
  EXPECT_EQ(changes[1].color_target, vt::OscColorTarget::palette(200));
  EXPECT_EQ(l.term.colors().palette.current[200], l.term.colors().palette.configured[200]);
  EXPECT_TRUE(l.term.colors().palette.mask.none());
  l.host.posts.clear();
  l.feed("\x1b]104\x07");
  EXPECT_TRUE(l.host.posts.empty());
}

TEST(LiveRepliesTest, ResettingAColourWithoutDefaultPostsNothing) {
  Live l;  // no default foreground
  l.feed("\x1b]10;#123456\x07");
  l.host.posts.clear();
  l.feed("\x1b]110\x07");
  // The override goes even though there is no default to return to. Without a colour to name,
  // there is no message either.
  EXPECT_FALSE(l.term.colors().foreground.override.has_value());
  EXPECT_TRUE(l.host.posts.empty());
}

// Each reply for a three-digit index in the 16-bit form with ST is 28 bytes: 21 fit the
// reply limit of one sequence; a 22nd fails the whole sequence, though its sets apply.
TEST(LiveRepliesTest, RepliesOfOneSequenceAreLimited) {
  // Builds one sequence that sets entry 255 and then queries n entries from 100 upward. Starting
  // at 100 keeps each index at three digits, so 21 answers make 588 bytes and 22 would make 616.
  auto queries = [](int n) {
    std::string s = "\x1b]4;255;#102030";
    for (int i = 0; i < n; ++i)
      s.append(";").append(std::to_string(100 + i)).append(";?");
    return s.append("\x1b\\");
  };
  {
    Live l;
    EXPECT_TRUE(l.feedOk(queries(21)));
    ASSERT_EQ(l.host.replies.size(), 1u);
    EXPECT_EQ(l.host.replies[0].size(), 21u * 28u);
  }
  {
    Live l;
    EXPECT_FALSE(l.feedOk(queries(22)));
    EXPECT_TRUE(l.host.replies.empty());
    EXPECT_EQ(l.term.colors().palette.current[255], (ansi::RGB{0x10, 0x20, 0x30}));
  }
}

TEST(LiveRepliesTest, KittyColourProtocolReplies) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Terminal::Colors colors;  // no cursor colour
  colors.foreground.default_value = ansi::RGB{0xff, 0xff, 0xff};
  colors.palette.current[1] = {0xcd, 0, 0};
  Live l(colors);
  // One sequence gives one reply, with the keys in the order asked. The cursor has no colour and
  // comes back with an empty value; the foreground does not stand in for it here, as it does for
  // OSC 12.
  l.feed("\x1b]21;foreground=?;1=?;cursor=?\x1b\\");
  // An unknown key is warned about and left out, but the reply is still sent, here with no keys at
  // all.
  l.feed("\x1b]21;visual_bell=?\x07");
  l.feed("\x1b]21;cursor=#010203\x07\x1b]21;cursor\x07");
  EXPECT_EQ(l.host.replies,
            (std::vector<std::string>{
                "\x1b]21;foreground=rgb:ff/ff/ff;1=rgb:cd/00/00;cursor=\x1b\\", "\x1b]21\x07"}));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_handler): ignoring unsupported kitty color protocol key: visual_bell"));
  EXPECT_FALSE(l.term.colors().cursor.override.has_value());
  // Unlike sets through OSC 4, sets through this protocol post no colour change to the surface.
  EXPECT_TRUE(l.host.postsOf(Tag::color_change).empty());
}

// ---- DCS ----

std::string hex(std::string_view s) {
  std::string out;
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Taken as unsigned char, a byte above 0x7F cannot become a negative index after the shift. For
  // 'T', 0x54, the digits are 5 and then 4.
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

std::string dcs(std::string_view body) {
  return "\x1bP" + std::string(body) + "\x1b\\";
}

TEST(LiveRepliesTest, XtgettcapAnswersFromItsTable) {
  // 544E is TN and 436F is Co in hex. A query may use lowercase digits, but the reply has the
  // uppercase form.
  const std::string tn = "\x1bP1+r544E=" + hex("xterm-nuvix") + "\x1b\\";
  const std::string co = "\x1bP1+r436F=" + hex("256") + "\x1b\\";
  // Each known name in a list gets its own reply; unknown names such as FFFF and empty entries are
  // passed over without stopping the rest. The value of Smulx holds a backslash and an E as text,
  // while that of Se holds a real escape byte.
  expectReplies({
      {dcs("+q544E"), {tn}},
      {dcs("+q544e"), {tn}},
      {dcs("+q544E;FFFF;436F"), {tn, co}},
      {dcs("+q" + hex("colors")), {"\x1bP1+r" + hex("colors") + "=" + hex("256") + "\x1b\\"}},
      {dcs("+q" + hex("am")), {"\x1bP1+r" + hex("am") + "\x1b\\"}},
      {dcs("+q" + hex("Smulx")),
       {"\x1bP1+r" + hex("Smulx") + "=" + hex("\\E[4:%p1%dm") + "\x1b\\"}},
      {dcs("+q" + hex("Se")), {"\x1bP1+r" + hex("Se") + "=" + hex("\x1b[2 q") + "\x1b\\"}},
      {dcs("+q" + hex("setrgbf")),
       {"\x1bP1+r" + hex("setrgbf") + "=" + hex("\\E[38:2:%p1%d:%p2%d:%p3%dm") + "\x1b\\"}},
      {dcs("+q" + hex("fullkbd")), {"\x1bP1+r" + hex("fullkbd") + "\x1b\\"}},
      {dcs("+q"), {}},
      {dcs("+q54"), {}},                // too short to be a name
      {dcs("+q544E544E544E544E"), {}},  // too long
      {dcs("+q;;544E;"), {tn}},
  });
}

TEST(LiveRepliesTest, EveryCapabilityReplyHasTheProtocolForm) {
  const std::string_view bools[] = {"am",  "hs",  "km",  "AX",   "Tc",   "Su",   "XT",     "npc",
                                    "mir", "ccc", "bce", "mc5i", "msgr", "xenl", "fullkbd"};
  for (std::string_view name : bools)
    EXPECT_EQ(xtgettcapReply(hex(name)), "\x1bP1+r" + hex(name) + "\x1b\\") << name;
  for (std::string_view name : {"E3", "kf63", "Setulc", "Sync", "kRIT7", "cols", "pairs"}) {
    // The hex string is a temporary that is gone when this statement ends, yet r is read on the
    // lines below, so what it views must not depend on the argument.
    const std::string_view r = xtgettcapReply(hex(name));
    ASSERT_FALSE(r.empty()) << name;
    EXPECT_TRUE(r.starts_with("\x1bP1+r" + hex(name) + "=")) << name;
    EXPECT_TRUE(r.ends_with("\x1b\\")) << name;
  }
  EXPECT_EQ(xtgettcapReply(hex("pairs")),
            "\x1bP1+r" + hex("pairs") + "=" + hex("32767") + "\x1b\\");
  EXPECT_TRUE(xtgettcapReply("FFFF").empty());
}

TEST(LiveRepliesTest, AnOverlongXtgettcapIsDroppedAndTheNextWorks) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  // One byte more than the limit. The whole request is given up, with a single log line and no
  // partial answer.
  l.feed("\x1bP+q" + std::string(DcsHandler::kMaxBytes + 1, 'A') + "\x1b\\");
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{"info(terminal_dcs): error putting byte into DCS handler "
                                      "err=error.OutOfMemory"}));
  l.feed(dcs("+q544E"));
  EXPECT_EQ(l.host.replies.size(), 1u);
}

TEST(LiveRepliesTest, DecrqssBodies) {
  // A reply with 1$r carries the setting; 0$r says there is none to give. The SGR body opens with
  // 0, so bold and red give 0;1;31, and a curly underline, 4:3, comes back as plain 4. Column
  // margins are reported only while mode 69 is on. The three-letter request gets no reply, not
  // even 0$r.
  expectReplies({
      {dcs("$qm"), {"\x1bP1$r0m\x1b\\"}},
      {"\x1b[1;31m" + dcs("$qm"), {"\x1bP1$r0;1;31m\x1b\\"}},
      {"\x1b[2;3;4;5;7;8;9;94;102m" + dcs("$qm"), {"\x1bP1$r0;2;3;4;5;7;8;9;94;102m\x1b\\"}},
      {"\x1b[4:3;38;5;200;48;2;1;2;3m" + dcs("$qm"), {"\x1bP1$r0;4;38:5:200;48:2::1:2:3m\x1b\\"}},
      {dcs("$qr"), {"\x1bP1$r1;24r\x1b\\"}},
      {"\x1b[3;10r" + dcs("$qr"), {"\x1bP1$r3;10r\x1b\\"}},
      {dcs("$qs"), {"\x1bP0$r\x1b\\"}},
      {"\x1b[?69h" + dcs("$qs"), {"\x1bP1$r1;80s\x1b\\"}},
      {"\x1b[?69h\x1b[5;60s" + dcs("$qs"), {"\x1bP1$r5;60s\x1b\\"}},
      {"\x1b[4 q" + dcs("$q q"), {"\x1bP1$r4 q\x1b\\"}},
      {"\x1b[5 q" + dcs("$q q"), {"\x1bP1$r5 q\x1b\\"}},
      {"\x1b[2 q" + dcs("$q q"), {"\x1bP1$r2 q\x1b\\"}},
      {dcs("$qx"), {"\x1bP0$r\x1b\\"}},
      {dcs("$q"), {"\x1bP0$r\x1b\\"}},
      {dcs("$qxyz"), {}},
  });
}

TEST(LiveRepliesTest, UnknownDcsIsLoggedAndIgnored) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  l.feed(dcs("1000;1pdata") + dcs("999pdata") + "X");
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_EQ(logs.stderrLines().size(), 2u);
  EXPECT_EQ(terminal::testing::rowText(l.term, 0), "X");
}

TEST(LiveRepliesTest, TmuxControlModeStartsAtTheHookAndEndsWithTheString) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  LiveHandler::Defaults allowed;
  allowed.tmux_control_mode = true;
  // Control mode must be allowed before the hook arrives, because the hook is where it is accepted
  // or ignored.
  l.h().applyDefaults(allowed);
  l.feed("\x1bP1000p");
  // The viewer exists as soon as the final byte of the hook is parsed, before any data or
  // terminator.
  EXPECT_NE(l.h().tmuxViewer(), nullptr);
  l.feed("%begin 1 1 0\n%end 1 1 0\n");
  EXPECT_NE(l.h().tmuxViewer(), nullptr);
  l.feed("\x1b\\");
  EXPECT_EQ(l.h().tmuxViewer(), nullptr);
  l.feed("\x1bP1000p");
  EXPECT_NE(l.h().tmuxViewer(), nullptr);
  EXPECT_TRUE(logs.hasStderrLine(
      "info(io_handler): tmux control mode event cmd=terminal.tmux.control.Notification{ .enter "
      "= void }"));
  EXPECT_TRUE(logs.hasStderrLine(
      "info(io_handler): tmux control mode event cmd=terminal.tmux.control.Notification{ .exit = "
      "void }"));
  EXPECT_EQ(terminal::testing::rowText(l.term, 0), "");
}

// Without the host's leave the control-mode string is dropped like an unknown one, and
// its first escape ends it.
TEST(LiveRepliesTest, TmuxControlModeIsOffByDefault) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  l.feed("\x1bP1000p%begin 1 1 0\n%end 1 1 0\n\x1b\\X");
  EXPECT_EQ(l.h().tmuxViewer(), nullptr);
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_TRUE(logs.hasStderrLine(
      "info(terminal_dcs): tmux control mode is not enabled, will ignore hook"));
  EXPECT_EQ(terminal::testing::rowText(l.term, 0), "X");
}

// ---- kitty graphics ----

TEST(LiveRepliesTest, KittyGraphicsRepliesFollowTheQuietLevel) {
  // Level q=1 hides success but lets an error through, as the image of zero size shows; q=2 hides
  // the success as well. The chunks AA== and AAA= decode to one and two bytes, together the three
  // of one pixel.
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  // One RGB pixel: three bytes, "AAAA" in base64.
  expectReplies({
      {"\x1b_Gi=31,s=1,v=1,f=24;AAAA\x1b\\", {"\x1b_Gi=31;OK\x1b\\"}},
      {"\x1b_Ga=q,i=31,s=1,v=1,f=24;AAAA\x1b\\", {"\x1b_Gi=31;OK\x1b\\"}},
      {"\x1b_Gi=31,q=1,s=1,v=1,f=24;AAAA\x1b\\", {}},
      {"\x1b_Gi=31,q=2,s=1,v=1,f=24;AAAA\x1b\\", {}},
      {"\x1b_Gi=31,q=1,s=0,v=0,f=24;\x1b\\", {"\x1b_Gi=31;EINVAL: dimensions required\x1b\\"}},
      {"\x1b_Ga=p,i=9,p=2\x1b\\", {"\x1b_Gi=9,p=2;ENOENT: image not found\x1b\\"}},
      {"\x1b_Ga=q\x1b\\", {}},                        // needs an id: logged, not answered
      {"\x1b_Gi=1,I=2,s=1,v=1,f=24;AAAA\x1b\\", {}},  // no numbers in the answer
      {"\x1b_Gs=1,v=1,f=24;AAAA\x1b\\", {}},          // an implicit id is never answered
      {"\x1b_Ga=d,d=I,i=7\x1b\\", {}},
      {"\x1b_Ga=f,i=7\x1b\\", {}},
      {"\x1b_Gq=3\x1b\\", {}},
      {"\x1b_Gi=31;!!!!\x1b\\", {}},
      // Chunks are answered after the last one; a last chunk's q=0 keeps the first's.
      {"\x1b_Gi=3,m=1,s=1,v=1,f=24;AA==\x1b\\\x1b_Gm=0;AAA=\x1b\\", {"\x1b_Gi=3;OK\x1b\\"}},
      {"\x1b_Gi=3,m=1,q=1,s=1,v=1,f=24;AA==\x1b\\\x1b_Gm=0,q=0;AAA=\x1b\\", {}},
      {"\x1b_Xhello\x1b\\", {}},
      {"\x1b_gi=1\x1b\\", {}},
  });
}

// The payload here names a source instead of holding pixels. File, temporary file and shared
// memory are refused alike, and no quiet level is given, so the refusal is answered.
TEST(LiveRepliesTest, RemoteFedSurfacesRefuseLocalMedia) {
  // "/etc/passwd" in base64.
  expectReplies({
      {"\x1b_Gi=5,t=f,s=1,v=1,f=24;L2V0Yy9wYXNzd2Q=\x1b\\",
       {"\x1b_Gi=5;EINVAL: unsupported medium\x1b\\"}},
      {"\x1b_Gi=5,t=t,s=1,v=1,f=24;L2V0Yy9wYXNzd2Q=\x1b\\",
       {"\x1b_Gi=5;EINVAL: unsupported medium\x1b\\"}},
      {"\x1b_Gi=5,t=s,s=1,v=1,f=24;L2V0Yy9wYXNzd2Q=\x1b\\",
       {"\x1b_Gi=5;EINVAL: unsupported medium\x1b\\"}},
  });
}

TEST(LiveRepliesTest, KittyProtocolErrorsAreLogged) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  // This one fails while the command is parsed, so the APC side logs it.
  l.feed("\x1b_Gq=3\x1b\\");
  // This one parses but fails when carried out. An answer needs an id to address, and the missing
  // id is the error, so it can only be logged.
  l.feed("\x1b_Ga=q\x1b\\");
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(terminal_apc): kitty graphics protocol error: error.InvalidFormat"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): erroneous kitty graphics response: EINVAL: image ID required"));
}

TEST(LiveRepliesTest, ANewApcDropsAnUnfinishedKittyCommand) {
  ApcHandler apc;
  auto put = [&](std::string_view bytes) {
    for (char c : bytes)
      apc.put(static_cast<uint8_t>(c));
  };
  apc.start();
  put("Gi=31,s=1,v=1,f=24;AAAA");
  apc.start();  // the first string never ended
  put("Ga=q,i=9");
  auto command = apc.end();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->action, kitty::Command::Action::query);
  // The dropped command had the payload AAAA; any leftover would show up here.
  EXPECT_TRUE(command->payload.empty());
  // A command is handed over once; without a new start there is nothing more to take.
  EXPECT_FALSE(apc.end().has_value());
}

// The process's resident memory, in bytes.
size_t residentBytes() {
  // The kernel gives both sizes in pages, so the second number is multiplied by the page size. If
  // the file cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  size_t total = 0;
  size_t resident = 0;
  statm >> total >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A 100 MB kitty command that never ends, under a store limit of 1 MB: it gathers no more
// than an image the store accepts could need, the rest is discarded with one diagnostic,
// and after the terminator the terminal goes on (and takes an image at the limit).
TEST(LiveRepliesTest, AHugeUnterminatedKittyCommandGathersOnlyWhatAnImageCouldNeed) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  ASSERT_TRUE(l.term.screen().kitty_images.setLimit(l.term.screen().pages(), 1'000'000).ok());
  const std::string chunk(65536, 'A');
  l.feed("\x1b_Ga=t,f=100,i=4;");
  // Taken after the command has begun, so the difference covers the payload and not the set-up.
  const size_t before = residentBytes();
  for (size_t fed = 0; fed < 100'000'000; fed += chunk.size())
    l.feed(chunk);
  const size_t after = residentBytes();
  // The resident size may also shrink, and a plain unsigned difference would then wrap to a huge
  // number; subtracting the smaller value gives 0 instead. The bound of 32 MiB is far below the
  // 100 MB fed.
  EXPECT_LT(after - std::min(before, after), size_t{32} << 20);

  l.feed("\x1b\\hello");
  EXPECT_EQ(l.term.screen().cursor().x, 5u);
  EXPECT_TRUE(l.host.replies.empty());
  const std::vector<uint8_t> pixels(1'000'000, 0x7F);  // 500 x 500 rgba
  // 500 x 500 x 4 bytes is exactly the store's limit. In base64 that is 1,333,336 characters, so a
  // cap on encoded bytes has to lie above the limit itself.
  l.feed("\x1b_Ga=t,f=32,s=500,v=500,i=5;" + kitty::test::base64(pixels) + "\x1b\\");
  EXPECT_EQ(l.allReplies(), "\x1b_Gi=5;OK\x1b\\");
  const auto lines = logs.stderrLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("kitty graphics payload too large") !=
                                   std::string::npos;
                          }),
            1);
}

TEST(LiveRepliesTest, TheDynamicColoursWeDoNotKeepAreLoggedByName) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  // A set, a query and two resets, in the order of the expected lines. The whole log is compared,
  // so an extra or repeated line fails the test.
  l.feed("\x1b]13;#010203\x07\x1b]13;?\x07\x1b]113\x07\x1b]105\x07");
  EXPECT_TRUE(l.host.replies.empty());
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{
                "info(io_handler): setting dynamic color pointer_foreground not implemented",
                "info(io_handler): reporting dynamic color pointer_foreground not implemented",
                "warning(io_handler): resetting dynamic color pointer_foreground not implemented",
                "warning(io_handler): resetting all special colors not implemented"}));
}

TEST(LiveRepliesTest, KittyGraphicsOffMeansNoAnswers) {
  Live l;
  l.term.screen().kitty_images.total_limit = 0;
  // Under the default limit this same query is answered with OK; a limit of 0 turns the protocol
  // off, without even an error reply.
  l.feed("\x1b_Ga=q,i=31,s=1,v=1,f=24;AAAA\x1b\\");
  EXPECT_TRUE(l.host.replies.empty());
}

}  // namespace
}  // namespace nuvix::terminal::handlers
