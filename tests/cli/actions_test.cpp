// The simple actions as a user runs them: output, messages and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "cli/action.h"
#include "cli/crash_report.h"
#include "cli/help.h"
#include "input/action_docs.h"
#include "run_program.h"

namespace nuvix::cli {
namespace {

using testing::ProgramOptions;
using testing::runNuvix;
using testing::TempHome;

// A final newline adds no empty entry: "a\n\nb\n" gives "a", "", "b". The tests below index and
// count these entries, so a missing final newline does not show here; checks that care about it
// compare the raw output.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Assembles the expected usage: the opening text, one "  +name" line per action, the closing text.
// The loop casts the numbers from 0 to new_window, so the enumerators must run without gaps from 0
// and new_window must stay the last; an action placed after it would be left out here.
std::string usageOutput() {
  std::string want(kUsageText);
  for (size_t i = 0; i <= static_cast<size_t>(Action::new_window); ++i)
    want.append("  +").append(global::actionName(static_cast<Action>(i))).append("\n");
  want.append(kClosingText);
  return want;
}

TEST(CliHelp, UsageByEverySpelling) {
  TempHome home;
  const std::string want = usageOutput();
  // The first element spells out its type because the loop deduces the list's element type from
  // it; bare inner braces give nothing to deduce. The pairs show that a help flag after +help
  // changes nothing, not even "--help=false".
  for (const std::vector<std::string>& args : {std::vector<std::string>{"+help"},
                                               {"--help"},
                                               {"-h"},
                                               {"+help", "--help"},
                                               {"+help", "-h"},
                                               {"+help", "--help=false"}}) {
    auto run = runNuvix(home, args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, want) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
  const auto lines = splitLines(want);
  EXPECT_EQ(lines.back(), "where `<action>` is one of actions listed above.");
  // Compares whole lines, so the entry must appear once and with exactly this indentation.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  +version"), 1);
  // Indexes the lines directly, so the usage must have at least 25 of them.
  for (size_t i = 0; i < 25; ++i)
    EXPECT_LE(lines[i].size(), 70u) << lines[i];
}

// Standard output must stay empty, not merely differ from the usage: the arguments have to be
// judged before anything is printed. Each case needs two arguments, since args[1] labels the
// failures.
TEST(CliHelp, RejectedArgumentsPrintNothing) {
  TempHome home;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"+help", "word"},
                                               {"+help", "--verbose"},
                                               {"+help", "--help=maybe"}}) {
    auto run = runNuvix(home, args);
    EXPECT_EQ(run.status, 1) << args[1];
    EXPECT_EQ(run.out, "") << args[1];
  }
}

TEST(CliHelp, EveryActionHasItsText) {
  // Lines of each text, in action order.
  constexpr size_t kLines[] = {2, 5, 24, 17, 37, 7, 7, 23, 20, 27, 9, 21, 6, 1, 42};
  TempHome home;
  // The action's value is the index into kLines. An action inserted in the middle of the enum
  // needs its count at the same position, or the later texts are compared with their neighbours'
  // counts; a longer range needs a longer table.
  for (size_t i = 0; i <= static_cast<size_t>(Action::new_window); ++i) {
    const auto action = static_cast<Action>(i);
    const std::string_view text = helpText(action);
    // Newlines are counted as lines below, so a text without its final newline would come out one
    // short.
    ASSERT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), kLines[i])
        << global::actionName(action);
    // These three do not answer a help flag with their own text: +version still prints the
    // version, +boo prints nothing and ends with 1, and +help prints the usage. For them the line
    // count above is the check made here.
    if (action == Action::version || action == Action::boo || action == Action::help) continue;
    std::string selector = "+";
    selector.append(global::actionName(action));
    for (const char* flag : {"--help", "-h"}) {
      auto run = runNuvix(home, {selector, flag});
      EXPECT_EQ(run.status, 0) << selector << flag;
      EXPECT_EQ(run.out, text) << selector << flag;
    }
  }
  EXPECT_TRUE(helpText(Action::list_fonts)
                  .starts_with("The `list-fonts` command is used to list all the available "
                               "fonts for\n"));
}

TEST(CliHelp, ClosedStandardOutputFailsWithAWarning) {
  TempHome home;
  // NUVIX_LOG=stderr sends the log to standard error, where the warning can be read back. With its
  // output descriptor closed, the program gets a failing write rather than SIGPIPE, so it lives on
  // to report status 1; a pipe without a reader is covered by AClosedPipeEndsTheActionQuietly.
  auto run = runNuvix(home, {"+list-colors", "--help"},
                      {.env = {"NUVIX_LOG=stderr"}, .close_stdout = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("warning: failed to flush help text: error.WriteFailed\n\n"),
            std::string::npos)
      << run.err;
  // A closed standard error does not matter to a help request.
  auto quiet = runNuvix(home, {"+list-colors", "--help"});
  EXPECT_EQ(quiet.status, 0);
}

TEST(CliDispatch, LogsTheActionAndItsFailure) {
  TempHome home;
  // +boo ignores the arguments after it, so its status 1 is its ordinary result and not a failure.
  // The log must name the action as it starts but hold no "failed" line.
  auto boo = runNuvix(home, {"+boo", "--help", "anything"}, {.env = {"NUVIX_LOG=stderr"}});
  EXPECT_EQ(boo.status, 1);
  EXPECT_EQ(boo.out, "");
  EXPECT_NE(boo.err.find("info: executing CLI action=.boo\n"), std::string::npos) << boo.err;
  EXPECT_EQ(boo.err.find("failed"), std::string::npos) << boo.err;

  // Here the status 1 does come from an error, and the log adds the line with the error's name.
  auto bad = runNuvix(home, {"+list-actions", "-x"}, {.env = {"NUVIX_LOG=stderr"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("error: CLI action failed error=error.InvalidField\n"), std::string::npos)
      << bad.err;
  // Without the log on standard error, the failure is still said there once, naming the
  // argument.
  auto quiet = runNuvix(home, {"+list-actions", "-x"});
  EXPECT_EQ(quiet.status, 1);
  // Compares the whole text, so a second message or a stray log line would fail the test. "-x"
  // lacks the two dashes and is called "not an option"; an unknown "--key" gets the "no option"
  // wording checked in the next test.
  EXPECT_EQ(quiet.err,
            "nuvix: +list-actions: argument \"-x\": not an option (options are written "
            "--key=value); the options are --docs (error.InvalidField)\n");
}

TEST(CliDispatch, AFailingOptionIsNamed) {
  TempHome home;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // One case for each shape of message: an unknown key lists the action's options, a bad flag
  // value is quoted, a missing value lists the valid ones, and an action without options says so.
  // Each ends with the error's name in brackets. The texts are compared whole, so adding an option
  // to +show-config changes the first one.
  const Case cases[] = {
      {{"+show-config", "--font-size=14"},
       "nuvix: +show-config: argument \"--font-size=14\": no option \"font-size\"; the options "
       "are --default, --changes-only, --docs (error.InvalidField)\n"},
      {{"+show-config", "--docs=maybe"},
       "nuvix: +show-config: argument \"--docs=maybe\": invalid value \"maybe\" "
       "(error.InvalidValue)\n"},
      {{"+list-themes", "--color"},
       "nuvix: +list-themes: argument \"--color\": value required, valid values are: all, dark, "
       "light (error.ValueRequired)\n"},
      {{"+crash-report", "--all"},
       "nuvix: +crash-report: argument \"--all\": no option \"all\"; this action takes no "
       "options (error.InvalidField)\n"},
  };
  for (const auto& c : cases) {
    auto run = runNuvix(home, c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.out, "") << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[1];
  }
}

// `nuvix +list-colors | head`: once the reader has gone, the action ends as a tool of a
// pipeline does, by SIGPIPE and without a message, whether it is writing its output or
// a help text.
TEST(CliDispatch, AClosedPipeEndsTheActionQuietly) {
  TempHome home;
  const std::vector<std::string> cases[] = {
      {"+list-colors"},
      {"+list-actions", "--docs"},
      {"+show-config", "--default"},
      {"+list-keybinds", "--default"},
      {"+help"},
      {"+list-colors", "--help"},
  };
  for (const auto& args : cases) {
    auto run = runNuvix(home, args, {.broken_stdout = true});
    // A process killed by a signal has no exit status of its own, so the signal is what is
    // compared; the status is printed to help when the program ended normally instead.
    EXPECT_EQ(run.signal, SIGPIPE) << args[0] << " status " << run.status;
    EXPECT_EQ(run.err, "") << args[0];
  }
}

TEST(CliDispatch, WithoutAnActionTheProgramSaysHowToFindOne) {
  TempHome home;
  // A configuration option alone selects no action. The hint must mention +help and go to standard
  // error, leaving standard output empty.
  auto run = runNuvix(home, {"--font-size=12"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("+help"), std::string::npos);
  auto unknown = runNuvix(home, {"+no-such-action"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("+no-such-action is not an action"), std::string::npos) << unknown.err;
  // Both selectors are named in the order they were given.
  auto two = runNuvix(home, {"+version", "+help"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("only one +action may be given, not +version and +help"),
            std::string::npos)
      << two.err;
}

// A crash directory that cannot be made is said with its path and the cause; the action
// still runs.
TEST(CliDispatch, AnUnusableCrashDirectoryIsNamed) {
  TempHome home;
  // The directory has to go first, because a regular file then takes its path. With a file there,
  // no folder can be made beneath it, whoever runs the test.
  std::filesystem::remove_all(home.state());
  nuvix::testing::writeFile(home.state(), "not a folder");
  auto run = runNuvix(home, {"+version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("crash reports are off: cannot use the crash directory " + home.state()),
            std::string::npos)
      << run.err;
}

TEST(CliVersion, PlainAndOnATerminal) {
  TempHome home;
  const std::string version = NUVIX_TEST_VERSION;
  // +version does not look at the arguments after it: the help flags and the unknown option
  // neither change the output nor fail.
  auto run = runNuvix(home, {"+version", "--help", "-h", "--nonsense"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Fatal, like the line count below, because the later checks index lines that exist only if this
  // layout holds.
  ASSERT_TRUE(run.out.starts_with("Nuvix " + version + "\n\nVersion\n  - version: " + version +
                                  "\n  - channel: tip\nBuild Config\n"))
      << run.out;
  // Into a pipe the output carries no escape sequences; the terminal run below does.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  const auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 12u);
  for (size_t i = 6; i < 12; ++i) {
    ASSERT_GE(lines[i].size(), 21u) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 4), "  - ") << lines[i];
    EXPECT_EQ(lines[i].substr(18, 3).substr(0, 2), ": ") << lines[i];
  }
  EXPECT_EQ(lines[7].substr(0, 21), "  - build mode    : .");
  EXPECT_EQ(lines[8], "  - app runtime   : .none");
  EXPECT_EQ(lines[10], "  - renderer      : renderer.generic.Renderer(renderer.OpenGL)");
  EXPECT_EQ(run.out, runNuvix(home, {"--version"}).out);

  auto tty = runNuvix(home, {"+version"}, {.tty = true});
  EXPECT_EQ(tty.status, 0);
  // On a terminal the title is an OSC 8 hyperlink: ESC ]8;; with the target, ended by ESC \, then
  // the linked text, then the same sequence with no target to close it.
  ASSERT_TRUE(tty.out.starts_with("\x1b]8;;")) << tty.out;
  const size_t open_end = tty.out.find("\x1b\\");
  ASSERT_NE(open_end, std::string::npos);
  const std::string after_link = "Nuvix " + version + "\n\n\x1b]8;;\x1b\\Version\n";
  EXPECT_EQ(tty.out.substr(open_end + 2, after_link.size()), after_link);
}

TEST(CliListActions, NamesAndDocs) {
  TempHome home;
  auto run = runNuvix(home, {"+list-actions"});
  EXPECT_EQ(run.status, 0);
  const auto names = splitLines(run.out);
  ASSERT_EQ(names.size(), 81u);
  EXPECT_EQ(names.front(), "ignore");
  EXPECT_EQ(names.back(), "crash");
  // The position in the list is the tag's value, so the names must come out in enum order. An
  // action added to the enum also changes the count of 81 here and in DocumentationTable.
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], input::Binding::Action::name(static_cast<input::Binding::Action::Tag>(i)));
  EXPECT_EQ(runNuvix(home, {"+list-actions", "--docs=false"}).out, run.out);
  // An empty value puts --docs back to its default, which is off, so this pair prints the bare
  // names.
  EXPECT_EQ(runNuvix(home, {"+list-actions", "--docs", "--docs="}).out, run.out);

  auto docs = runNuvix(home, {"+list-actions", "--docs"});
  EXPECT_EQ(docs.status, 0);
  ASSERT_TRUE(docs.out.starts_with("\nignore:\n  Ignore this key combination.\n"));
  // An empty line within a text still gets the two-space indent, hence the "  \n" here and the
  // exception for "  " in the loop below.
  EXPECT_NE(docs.out.find("\ncheck_for_updates:\n  Check for updates.\n  \n  Only implemented "
                          "on macOS.\n\nundo:\n"),
            std::string::npos);
  EXPECT_NE(docs.out.find("\nquit:\n  Quit Nuvix.\n\ncrash:\n"), std::string::npos);
  // Texts that end with a newline get no extra blank line.
  EXPECT_NE(docs.out.find("    respectively.\n\njump_to_prompt:\n"), std::string::npos);
  EXPECT_TRUE(docs.out.ends_with("focused surface.\n"));
  for (const auto& line : splitLines(docs.out)) {
    if (line.empty() || line == "  ") continue;
    // What is left is either an indented text line or a heading such as "undo:". The limit of 80
    // is the 78 columns allowed in the table plus the indent of 2. Blank lines were skipped, so
    // back() has a character to return.
    if (line.starts_with("  ")) {
      EXPECT_NE(line.back(), ' ') << line;
      EXPECT_LE(line.size(), 80u) << line;
    } else {
      EXPECT_EQ(line.back(), ':') << line;
    }
  }
}

// Checks the table that the texts come from, without running the program. Entry i must belong to
// tag i.
TEST(CliListActions, DocumentationTable) {
  const auto docs = input::actionDocs();
  ASSERT_EQ(docs.size(), 81u);
  size_t longest = 0;
  std::string_view longest_name;
  std::vector<std::string_view> ending_newline;
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(docs[i].name,
              input::Binding::Action::name(static_cast<input::Binding::Action::Tag>(i)));
    // Newlines plus one, so a text that ends with a newline counts one line more than it shows.
    const size_t lines =
        static_cast<size_t>(std::count(docs[i].docs.begin(), docs[i].docs.end(), '\n')) + 1;
    // The strict comparison keeps the first of several equally long texts.
    if (lines > longest) {
      longest = lines;
      longest_name = docs[i].name;
    }
    if (docs[i].docs.ends_with("\n")) ending_newline.push_back(docs[i].name);
    for (const auto& line : splitLines(std::string(docs[i].docs)))
      EXPECT_LE(line.size(), 78u) << docs[i].name;
  }
  EXPECT_EQ(longest_name, "toggle_quick_terminal");
  EXPECT_EQ(longest, 50u);
  // The names are collected in table order. These four texts end with a newline, the case in which
  // +list-actions --docs must not add another blank line.
  EXPECT_EQ(ending_newline,
            (std::vector<std::string_view>{"adjust_selection", "write_scrollback_file", "new_split",
                                           "crash"}));
  EXPECT_EQ(input::actionDoc(input::Binding::Action::Tag::esc), "Send an `ESC` sequence.");
}

// The order ignores case and compares character by character: a space sorts before letters, so
// "alice blue" precedes "AliceBlue", and a digit does too, so yellow3 precedes YellowGreen.
// Numbers are not compared by value: gray10 and gray100 come before gray11.
TEST(CliListColors, SortedTable) {
  TempHome home;
  auto run = runNuvix(home, {"+list-colors"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The exact size catches a change in an entry that is not spelled out below.
  EXPECT_EQ(run.out.size(), 15434u);
  const auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 782u);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 5);
  EXPECT_EQ(first, (std::vector<std::string>{"alice blue = #f0f8ff", "AliceBlue = #f0f8ff",
                                             "antique white = #faebd7", "AntiqueWhite = #faebd7",
                                             "AntiqueWhite1 = #ffefdb"}));
  EXPECT_EQ(lines[779], "yellow3 = #cdcd00");
  EXPECT_EQ(lines[781], "YellowGreen = #9acd32");
  // The leading newline ties each text to the start of a line; without it "web gray = ..." could
  // satisfy a search for "gray = ...". The plain names carry the X11 values: gray is #bebebe and
  // green #00ff00, while the web variants are #808080 and #008000.
  for (const char* want : {"\ngray = #bebebe\ngray0 = #000000\ngray1 = #030303\ngray10 = "
                           "#1a1a1a\ngray100 = #ffffff\ngray11 = #1c1c1c\n",
                           "\nweb gray = #808080\n", "\nx11 gray = #bebebe\n",
                           "\nweb green = #008000\n", "\ngreen = #00ff00\n"})
    EXPECT_NE(run.out.find(want), std::string::npos) << want;
  for (const char* plain : {"--plain", "--plain=true", "--plain=false"})
    EXPECT_EQ(runNuvix(home, {"+list-colors", plain}).out, run.out);
  // Neither --plain nor a terminal changes the output, yet the flag's value is still checked, as
  // the next line shows.
  EXPECT_EQ(runNuvix(home, {"+list-colors"}, {.tty = true}).out, run.out);
  EXPECT_EQ(runNuvix(home, {"+list-colors", "--plain=maybe"}).status, 1);
}

TEST(CliNewWindow, NeverOpensAWindowHere) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix;
    std::string err;
  };
  const std::string unsupported = "+new-window is not supported on this platform.\n";
  const std::string no_command =
      "The -e flag was specified on the command line, but no other arguments were found.\n";
  // The number in "cli:2" is the argument's index with the program at 0, so +new-window is 1 and
  // --class is 2. Unknown arguments such as --zz go unreported, but a bare "class" is reported
  // because it has an option's name. What follows -e belongs to the command, so --help there asks
  // for nothing. Before -e, a help request wins even over a --class without its value.
  const Case cases[] = {
      {{"+new-window"}, 1, "", unsupported},
      {{"+new-window", "--class=dev.nuvix.other"}, 1, "", unsupported},
      {{"+new-window", "--class"}, 1, "", "config error: cli:2:class: value required\n"},
      {{"--font-size=3", "+new-window", "--zz", "word"}, 1, "", unsupported},
      {{"+new-window", "class"}, 1, "", "config error: cli:2:class: invalid field\n"},
      {{"+new-window", "-e"}, 1, "", no_command},
      {{"+new-window", "-e", "top", "--help"}, 1, "", unsupported},
      {{"+new-window", "--class", "-e"}, 1, "", "config error: cli:2:class: value required\n"},
      {{"+new-window", "--class", "--help"}, 0, "The `new-window` will use", ""},
  };
  TempHome home;
  for (const auto& c : cases) {
    auto run = runNuvix(home, c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
    EXPECT_TRUE(run.out.starts_with(c.out_prefix)) << c.args.back();
    // Every text starts with an empty prefix, so cases that expect no output need this comparison
    // as well.
    if (c.out_prefix.empty()) {
      EXPECT_EQ(run.out, "") << c.args.back();
    }
  }
}

// Without the log on standard error the status is the sole sign of a result, and a help flag does
// not change it.
TEST(CliBoo, EndsWithOneAndPrintsNothing) {
  TempHome home;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"+boo"}, {"+boo", "--help"}, {"+boo", "-h", "x"}}) {
    auto run = runNuvix(home, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// Sets a file's modification time to `seconds_ago` before now (negative: the future).
void ageFile(const std::string& path, long seconds_ago) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The first entry sets the access time and the second the modification time. Subtracting a
  // negative age adds: -3600 gives a file dated one hour ahead.
  timespec times[2] = {now, {now.tv_sec - seconds_ago, now.tv_nsec}};
  // ASSERT_EQ needs a function returning void, and on failure it leaves this helper but not the
  // calling test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CliCrashReport, EmptyFolder) {
  TempHome home;
  auto pipe = runNuvix(home, {"+crash-report"});
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.out, "");
  // The message is for a person at a terminal; a pipe gets nothing, so a script sees an empty
  // list.
  auto tty = runNuvix(home, {"+crash-report"}, {.tty = true});
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(tty.out, "No crash reports! \xF0\x9F\x91\xBB\n");
  // Folders and links are no reports.
  const std::string dir = home.state() + "/nuvix/crash";
  std::filesystem::create_directories(dir + "/sub");
  // The link has the suffix of a report and a target outside the folder, so a listing that
  // followed links or went by names alone would show it.
  std::filesystem::create_symlink("/etc/hostname", dir + "/link.nuvixcrash");
  EXPECT_EQ(runNuvix(home, {"+crash-report"}, {.tty = true}).out,
            "No crash reports! \xF0\x9F\x91\xBB\n");
  EXPECT_EQ(runNuvix(home, {"+crash-report", "--all"}).status, 1);
}

TEST(CliCrashReport, NewestFirstWithAges) {
  TempHome home;
  const std::string dir = home.state() + "/nuvix/crash/";
  // Inside nuvix::cli the name testing finds nuvix::testing before GoogleTest's global namespace.
  testing::writeFile(dir + "old.nuvixcrash", "x");
  testing::writeFile(dir + "week.nuvixcrash", "x");
  testing::writeFile(dir + "new.nuvixcrash", "x");
  testing::writeFile(dir + "future.nuvixcrash", "x");
  testing::writeFile(dir + "stray.txt", "x");
  // 90061 seconds are 86400 + 3600 + 60 + 1, that is 1d 1h 1m 1s; the 51 weeks of 604800 seconds
  // come on top. The files are created in a different order from their ages, so creation order
  // cannot pass for the sorted one.
  ageFile(dir + "old.nuvixcrash", 90061 + 604800 * 51);
  ageFile(dir + "week.nuvixcrash", 604800);
  ageFile(dir + "new.nuvixcrash", 3600);
  ageFile(dir + "future.nuvixcrash", -3600);
  // A regular file with another suffix is listed too, and sorted among the rest by its time.
  ageFile(dir + "stray.txt", 90061);
  auto run = runNuvix(home, {"+crash-report"});
  EXPECT_EQ(run.status, 0);
  // The ages of a slow run may have grown by a second or two; the order may not change.
  const auto lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  // A time in the future sorts as the newest and its age is cut off at "now", without "ago".
  EXPECT_EQ(lines[0], "future.nuvixcrash (now)");
  // The prefixes stop before the seconds, which may have moved on since ageFile ran.
  EXPECT_TRUE(lines[1].starts_with("new.nuvixcrash (1h ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("stray.txt (1d 1h 1m ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("week.nuvixcrash (1w ")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("old.nuvixcrash (51w 1d 1h 1m ")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with(" ago)")) << lines[4];
}

TEST(CliCrashReport, Ages) {
  constexpr Nanos kSecond = 1'000'000'000;
  struct Case {
    Nanos diff;
    std::string age;
  };
  // Anything below one full second is "now", fractions are dropped and zero units are left out:
  // 864000 seconds are ten days, "1w 3d". The last case lies beyond 64 bits and is held at 2^64 -
  // 1 ns, about 18446744073 s. With years of 365 days that is 584y, leaving 29720073 s: 49w, no
  // whole day, then 84873 s, which is 23h 34m 33s.
  const Case cases[] = {
      {-5 * kSecond, "now"},
      {0, "now"},
      {kSecond / 2, "now"},
      {kSecond - 1, "now"},
      {kSecond, "1s ago"},
      {3600 * kSecond + 1, "1h ago"},
      {90061 * kSecond, "1d 1h 1m 1s ago"},
      {864000 * kSecond, "1w 3d ago"},
      {604800 * kSecond, "1w ago"},
      {static_cast<Nanos>(1) << 100, "584y 49w 23h 34m 33s ago"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crashAge(c.diff), c.age) << static_cast<long long>(c.diff / kSecond);
}

}  // namespace
}  // namespace nuvix::cli
