/*
 * Checks loading: values from text, the command line, default files, includes and replayed steps
 * all go into a Config through the same parsing. A load leaves three things to look at: the
 * fields, the diagnostics for bad input, and the recorded steps from which the record can be built
 * again. Included files are not read until loadRecursiveFiles is called, after the lines naming
 * them have been loaded. The fixture moves HOME and XDG_CONFIG_HOME into a temporary directory,
 * and the last test does without it to start from an empty record.
 */
#include "config/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/clone.h"
#include "config/files.h"
#include "config/process.h"
#include "os/temp_dir.h"
#include "support/failing_allocator.h"
#include "support/log_capture.h"

namespace nuvix::config {
namespace {

struct Load : ::testing::Test {
  void SetUp() override {
    auto r = Config::makeDefault(Allocator::heap());
    ASSERT_TRUE(r.ok());
    cfg = *r;
    auto t = os::TempDir::init();
    ASSERT_TRUE(t.ok());
    tmp.emplace(std::move(*t));
    char buf[4096];
    ASSERT_NE(::realpath("/proc/self/fd", buf), nullptr);
    dir = "/proc/self/fd/" + std::to_string(tmp->dirFd());
    char real[4096];
    ASSERT_NE(::realpath(dir.c_str(), real), nullptr);
    // The resolved name replaces the /proc one because expected paths and messages are compared as
    // text.
    dir = real;
    saved_home = getenv("HOME") ? getenv("HOME") : "";
    saved_xdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
  }
  void TearDown() override {
    process::setArgs(0, nullptr);
    cfg.deinit();
    setenv("HOME", saved_home.c_str(), 1);
    // An unset variable was saved as an empty string, so empty means it is removed again.
    if (saved_xdg.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  }
  // Parent directories are made first. The stream is a temporary and closes at the end of its
  // statement, so the file is complete on return. Binary mode keeps the bytes as given.
  void write(const std::string& rel, const std::string& text) {
    const std::string path = dir + "/" + rel;
    ASSERT_TRUE(makePath(path.substr(0, path.rfind('/'))).ok());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Follows the route of a file (reader, lines, arguments, loadIter) without touching the disk.
  // With the default empty path, diagnostics carry no file and line.
  void loadString(std::string_view text, std::string_view path = "") {
    StringReader reader(text);
    LineIterator lines(reader, path);
    FileArgs source(lines);
    ASSERT_TRUE(loadIter(cfg, Allocator::heap(), source).ok());
  }
  // With the program name at index 0, the caller's first argument is number 1, which is the number
  // seen in "cli:1". The array stays in a member because setArgs is given a pointer to it.
  void cli(std::vector<const char*> args) {
    argv = std::move(args);
    argv.insert(argv.begin(), "nuvix");
    process::setArgs(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(loadCliArgs(cfg, Allocator::heap()).ok());
  }
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < cfg._diagnostics.size(); ++i)
      out.emplace_back(cfg._diagnostics.text(i));
    return out;
  }
  Config cfg;
  std::optional<os::TempDir> tmp;
  std::string dir, saved_home, saved_xdg;
  std::vector<const char*> argv;
};

using V = std::vector<std::string>;

TEST_F(Load, StartUpArgumentsApplyWithoutDiagnostics) {
  cli({"--cursor-style=bar", "--window-padding-x=2", "--window-padding-y=2",
       "--window-padding-balance=true", "--window-padding-color=background"});
  EXPECT_EQ(diagnostics(), V{});
  EXPECT_EQ(cfg.cursor_style, CursorStyle::bar);
  EXPECT_TRUE(cfg.window_padding_balance);
  // Five arguments and the expansion against the working directory.
  ASSERT_EQ(cfg._replay_steps.size(), 6u);
  EXPECT_EQ(cfg._replay_steps[5].kind, ReplayStep::Kind::expand_paths);
}

TEST_F(Load, BadArgumentsBecomeDiagnostics) {
  // "+list-fonts" is passed over without a message but still counted, so the bad font size is
  // argument 2. The empty value of argument 5 is accepted and leaves the cursor style at block.
  // "font-size=12" lacks the dashes and is reported whole as an invalid field.
  cli({"+list-fonts", "--font-size=foo", "--cursor-style=bogus", "--cursor-style",
       "--cursor-style=", "font-size=12", "-x", "--=1", "--nope=1"});
  EXPECT_EQ(diagnostics(),
            (V{"cli:2:font-size: invalid value \"foo\"",
               "cli:3:cursor-style: invalid value \"bogus\", valid values are: bar, block, "
               "underline, block_hollow",
               "cli:4:cursor-style: value required, valid values are: bar, block, underline, "
               "block_hollow",
               "cli:6:font-size=12: invalid field", "cli:7:-x: invalid field",
               "cli:8: unknown field", "cli:9:nope: unknown field"}));
  EXPECT_EQ(cfg.cursor_style, CursorStyle::block);
}

// A file of garbage keeps the first diagnostics whole and counts the rest in one last
// diagnostic; line problems (too long lines) count towards the same bound.
TEST_F(Load, DiagnosticsAreBounded) {
  // 2,500 junk lines and one line of 5,000 bytes, over the line limit, make 2,501 problems. The
  // first 1,000 are kept and 1,501 are counted, so the list holds 1,001 entries, the last being
  // the summary.
  constexpr size_t kMax = DiagnosticList::kMaxKept;
  std::string text;
  for (size_t i = 0; i < kMax + 1500; ++i)
    text += "junk" + std::to_string(i) + "\n";
  text += std::string(5000, 'x') + "\n";
  loadString(text, "/etc/velmo.conf");
  ASSERT_EQ(cfg._diagnostics.size(), kMax + 1);
  EXPECT_EQ(cfg._diagnostics.text(0), "/etc/velmo.conf:1:junk0: unknown field");
  EXPECT_EQ(cfg._diagnostics.text(kMax - 1), "/etc/velmo.conf:" + std::to_string(kMax) + ":junk" +
                                                 std::to_string(kMax - 1) + ": unknown field");
  const std::string summary = "1501 more diagnostics not shown (only the first 1000 are kept)";
  EXPECT_EQ(cfg._diagnostics.text(kMax), summary);
  EXPECT_EQ(cfg._diagnostics[kMax].message, summary);
  EXPECT_EQ(cfg._diagnostics.dropped(), 1501u);

  // A clone keeps the same diagnostics and the same count; one more adds to the count.
  auto copy = clone(cfg, Allocator::heap());
  ASSERT_TRUE(copy.ok());
  ASSERT_EQ(copy->_diagnostics.size(), kMax + 1);
  EXPECT_EQ(copy->_diagnostics.text(kMax), summary);
  loadString("junk\n");
  EXPECT_EQ(cfg._diagnostics.text(kMax),
            "1502 more diagnostics not shown (only the first 1000 are kept)");
  // The clone has its own count: the extra problem in cfg raises that record to 1502 and leaves
  // the copy at 1501.
  EXPECT_EQ(copy->_diagnostics.text(kMax), summary);
  copy->deinit();
}

TEST_F(Load, CommandAfterDashE) {
  cli({"-e", "vim", "+x", "file"});
  ASSERT_TRUE(cfg.initial_command.has_value());
  // Words that begin with a plus are left out even after -e, so the command is "vim" and "file".
  ASSERT_EQ(cfg.initial_command->args.size(), 2u);
  EXPECT_EQ(cfg.initial_command->args[0], "vim");
  EXPECT_EQ(cfg.initial_command->args[1], "file");
  // Nothing sets these two options directly; giving a command with -e does.
  EXPECT_TRUE(cfg.quit_after_last_window_closed);
  EXPECT_EQ(cfg.gtk_single_instance, GtkSingleInstance::false_);
  EXPECT_EQ(cfg._replay_steps[0].kind, ReplayStep::Kind::command_start);

  Config other = *Config::makeDefault(Allocator::heap());
  // The array is filled by hand because cli would load into cfg. With nothing after -e, the load
  // still succeeds, reports the position of -e and sets no command.
  argv = {"nuvix", "-e"};
  process::setArgs(2, argv.data());
  ASSERT_TRUE(loadCliArgs(other, Allocator::heap()).ok());
  ASSERT_EQ(other._diagnostics.size(), 1u);
  EXPECT_EQ(other._diagnostics.text(0), "cli:1: missing command after -e");
  EXPECT_FALSE(other.initial_command.has_value());
  other.deinit();
}

TEST_F(Load, CommandLineFontFamilyReplacesTheFiles) {
  loadString("font-family = A\n");
  cli({"--font-family=B", "--font-family=C"});
  // The first family from the command line drops the "A" read before it, and the second is added
  // to the first. The flag asking for replacement is used up by then.
  ASSERT_EQ(cfg.font_family.list.size(), 2u);
  EXPECT_EQ(cfg.font_family.list[0], "B");
  EXPECT_FALSE(cfg.font_family.replace_next);
}

TEST_F(Load, ConfigDefaultFilesFalseDiscardsFiles) {
  testing::LogCapture logs;
  loadString("font-size = 20\n");
  cli({"--config-default-files=false", "--cursor-style=bogus"});
  EXPECT_TRUE(logs.hasStderrLine(
      "info(config): config-default-files unset, discarding configuration from default files"));
  // The size 20 came from the text loaded earlier and is gone; 12 is the default. The bad cursor
  // style is still reported once, but its diagnostic no longer has a position on the command line.
  EXPECT_EQ(cfg.font_size, 12.0f);
  ASSERT_EQ(cfg._diagnostics.size(), 1u);
  EXPECT_EQ(cfg._diagnostics[0].location.kind, Location::Kind::none);
}

TEST_F(Load, PathExpansion) {
  ASSERT_EQ(::mkdir((dir + "/d").c_str(), 0755), 0);
  write("d/exists.conf", "x");
  loadString(
      "config-file = a/../b\nconfig-file = exists.conf\nconfig-file = ~/x\n"
      "config-file = /abs\n");
  ASSERT_TRUE(expandPaths(cfg, dir + "/d").ok());
  ASSERT_EQ(cfg.config_file.list.size(), 4u);
  // No directory named a exists under d, so "a/../b" is shortened as text rather than looked up on
  // disk.
  EXPECT_EQ(cfg.config_file.list[0].path, dir + "/d/b");
  EXPECT_EQ(cfg.config_file.list[1].path, dir + "/d/exists.conf");
  EXPECT_EQ(cfg.config_file.list[2].path, dir + "/x");  // the home directory
  EXPECT_EQ(cfg.config_file.list[3].path, "/abs");

  Config rel = *Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(parseIntoField(rel, "config-file", "r").ok());
  // A base of 1,024 characters is too long and one that does not exist is not found; both are
  // errors of the call, not diagnostics.
  EXPECT_EQ(expandPaths(rel, std::string(1024, 'a')).error(), LoadError::NameTooLong);
  EXPECT_EQ(expandPaths(rel, dir + "/missing").error(), LoadError::FileNotFound);
  rel.deinit();
}

TEST_F(Load, ReplayAddsDiagnosticsAndSkipsBrokenExpansion) {
  testing::LogCapture logs;
  Config src = *Config::makeDefault(Allocator::heap());
  auto text = src._arena->dupeZ("recorded");
  auto recorded = ReplayStep::diagnosticStep(*src._arena, Diagnostic{Location::none(), {}, *text});
  ASSERT_TRUE(recorded.has_value());
  ASSERT_TRUE(src._replay_steps.append(*src._arena, *recorded));
  ASSERT_TRUE(src._replay_steps.append(*src._arena, ReplayStep::argument("--config-file=rel")));
  ASSERT_TRUE(src._replay_steps.append(*src._arena, ReplayStep::expandPaths("/no/such/dir")));
  ASSERT_TRUE(src._replay_steps.append(*src._arena, ReplayStep::argument("--font-size=15")));
  // The iterator reads the steps held by src, so src is released only after the replay. The
  // recorded message becomes a diagnostic, the expansion that fails is just logged, and the font
  // size behind it is still applied.
  ReplayIterator replay(src._replay_steps.span());
  ASSERT_TRUE(loadIter(cfg, Allocator::heap(), replay).ok());
  EXPECT_EQ(cfg.font_size, 15.0f);
  EXPECT_EQ(diagnostics(), V{"recorded"});
  EXPECT_TRUE(logs.hasStderrLine("warning(config): error expanding paths err=error.FileNotFound"));
  // A replayed diagnostic is not recorded as a step again in the new record.
  for (const auto& s : cfg._replay_steps)
    EXPECT_NE(s.kind, ReplayStep::Kind::diagnostic);
  src.deinit();
}

TEST_F(Load, ThemeFilesSetOnlyAppearanceKeys) {
  StringReader reader("background = #101010\nconfig-file = /etc/passwd\ncommand = sh\n");
  LineIterator lines(reader, "theme");
  FileArgs source(lines);
  // The option marks the source as a theme. Keys outside the appearance are refused with a message
  // and leave no step, so the background accounts for the single step.
  ASSERT_TRUE(loadIter(cfg, Allocator::heap(), source, LoadOptions{true}).ok());
  EXPECT_EQ(cfg.background, rgb(0x101010));
  EXPECT_TRUE(cfg.config_file.list.empty());
  EXPECT_FALSE(cfg.command.has_value());
  EXPECT_EQ(diagnostics(), (V{"theme:2:config-file: key cannot be set by a theme",
                              "theme:3:command: key cannot be set by a theme"}));
  EXPECT_EQ(cfg._replay_steps.size(), 1u);
}

TEST_F(Load, IncludesCyclesAndMissingFiles) {
  write("a.conf", "font-size = 13\nconfig-file = b.conf\n");
  write("b.conf",
        "cursor-style = bar\nconfig-file = a.conf\nconfig-file = ?missing\n"
        "config-file = missing2\nconfig-file = sub\n");
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  // Opening a fifo for reading normally waits for a writer, and there is none here, so the file
  // type has to be noticed before any read.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  const std::string text = "config-file = " + dir + "/a.conf\nconfig-file = " + dir + "/fifo\n";
  loadString(text);
  cli({"-e", "vim"});
  ASSERT_TRUE(loadRecursiveFiles(cfg, Allocator::heap()).ok());
  EXPECT_EQ(cfg.font_size, 13.0f);
  EXPECT_EQ(cfg.cursor_style, CursorStyle::bar);
  EXPECT_EQ(diagnostics(),
            (V{"config-file " + dir + "/fifo: not reading because file type is named_pipe",
               "config-file " + dir + "/a.conf: cycle detected",
               "error opening config-file " + dir + "/missing2: error.FileNotFound",
               "config-file " + dir + "/sub: not reading because file type is directory"}));
  const auto& steps = cfg._replay_steps;
  // The command line's steps ("-e", its argument, the expansion) come after the includes'.
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[steps.size() - 3].kind, ReplayStep::Kind::command_start);
  EXPECT_EQ(steps[steps.size() - 2].text, "vim");
  EXPECT_EQ(steps[steps.size() - 1].kind, ReplayStep::Kind::expand_paths);
}

// An include that opens but cannot be read is a diagnostic; the includes after it load.
TEST_F(Load, UnreadableIncludeIsADiagnosticAndTheLoadGoesOn) {
  write("b.conf", "font-size = 17\n");
  // /proc/self/mem can be opened, but reading from its start fails because nothing is mapped at
  // address zero.
  loadString("config-file = /proc/self/mem\nconfig-file = " + dir + "/b.conf\n");
  ASSERT_TRUE(loadRecursiveFiles(cfg, Allocator::heap()).ok());
  EXPECT_EQ(cfg.font_size, 17.0f);
  EXPECT_EQ(diagnostics(), V{"error reading config-file /proc/self/mem: error.ReadFailed"});
  // The diagnostic is recorded, so a rebuild from the steps shows it again.
  Config rebuilt = *Config::makeDefault(Allocator::heap());
  ReplayIterator replay(cfg._replay_steps.span());
  ASSERT_TRUE(loadIter(rebuilt, Allocator::heap(), replay).ok());
  ASSERT_GE(rebuilt._diagnostics.size(), 1u);
  EXPECT_EQ(rebuilt._diagnostics.text(0),
            "error reading config-file /proc/self/mem: error.ReadFailed");
  EXPECT_EQ(rebuilt.font_size, 17.0f);
  rebuilt.deinit();
}

TEST_F(Load, DefaultFilesAndTemplate) {
  testing::LogCapture logs;
  // With no default file present, the load writes a commented template and takes no settings from
  // it, hence no steps.
  ASSERT_TRUE(loadDefaultFiles(cfg, Allocator::heap()).ok());
  const std::string fresh = dir + "/xdg/nuvix/config.nuvix";
  std::ifstream in(fresh);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[5], "#   " + fresh);
  EXPECT_EQ(cfg._replay_steps.size(), 0u);

  // The template never replaces or follows what is there.
  ::unlink(fresh.c_str());
  // The link points to a file that does not exist. Creating the template must fail on the link
  // itself; had it been followed, the target would now exist.
  ASSERT_EQ(::symlink((dir + "/target").c_str(), fresh.c_str()), 0);
  ASSERT_TRUE(loadDefaultFiles(cfg, Allocator::heap()).ok());
  EXPECT_NE(::access((dir + "/target").c_str(), F_OK), 0);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(config): error creating template config file err=error.PathAlreadyExists"));

  ::unlink(fresh.c_str());
  // The link is removed first, since writing through it would create the target instead. Both
  // files then count: "config" is read first and "config.nuvix" after it.
  write("xdg/nuvix/config", "font-size = 14\n");
  // The literal is split after the byte order mark because the c of "cursor" is a hexadecimal
  // digit and would become part of the last escape.
  write("xdg/nuvix/config.nuvix",
        "\xEF\xBB\xBF"
        "cursor-style = bar\n");
  // Earlier lines are cleared so that the messages checked below come from this load.
  logs.clear();
  ASSERT_TRUE(loadDefaultFiles(cfg, Allocator::heap()).ok());
  EXPECT_EQ(cfg.font_size, 14.0f);
  EXPECT_EQ(cfg.cursor_style, CursorStyle::bar);
  EXPECT_TRUE(logs.hasStderrLine("info(config): skipping UTF-8 byte order mark"));
  EXPECT_TRUE(logs.hasStderrLine("warning(config): loading them both in that order"));
}

// A configuration that repeats its lines holds what the distinct lines hold: its memory
// and its recorded steps do not grow with the repetitions, and a replay of the steps
// still gives the same record.
TEST_F(Load, RepeatedLinesKeepMemoryBounded) {
  const std::string block =
      "font-size = 13\nbackground = #102030\ntitle = build\ncursor-style = bar\n"
      "font-size = 14\nfont-size = 13\nenquiry-response = ok\n"
      "keybind = ctrl+a=copy_to_clipboard\npalette = 3=#aabbcc\n";
  auto loadRepeated = [&](Config& into, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
      text += block;
    StringReader reader(text);
    LineIterator lines(reader, "");
    FileArgs source(lines);
    ASSERT_TRUE(loadIter(into, Allocator::heap(), source).ok());
  };
  loadRepeated(cfg, 20);
  const size_t steps = cfg._replay_steps.size();
  const size_t buffers = cfg._arena->bufferCount();
  auto big = Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(big.ok());
  loadRepeated(*big, 20'000);
  EXPECT_EQ(big->_replay_steps.size(), steps);
  // The nine lines of the block use seven keys. The font size goes 13, 14, 13, and just its last
  // value needs a step, so seven steps are enough for 180 lines and for 180,000 alike.
  EXPECT_LE(steps, 7u);
  EXPECT_EQ(big->_arena->bufferCount(), buffers);
  EXPECT_EQ(big->font_size, 13.0f);
  EXPECT_EQ(big->background, rgb(0x102030));
  EXPECT_EQ(*big->title, "build");
  // The steps replayed into a new record build the same values.
  auto copy = Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(copy.ok());
  ReplayIterator replay(big->_replay_steps.span());
  ASSERT_TRUE(loadIter(*copy, Allocator::heap(), replay).ok());
  EXPECT_EQ(copy->font_size, 13.0f);
  EXPECT_EQ(copy->background, rgb(0x102030));
  EXPECT_EQ(copy->cursor_style, CursorStyle::bar);
  EXPECT_EQ(copy->enquiry_response, "ok");
  EXPECT_EQ(copy->palette[3], rgb(0xaabbcc));
  copy->deinit();
  big->deinit();

  // A key that gathers its values still gathers each line.
  loadString("font-family = A\nfont-family = A\nkeybind = ctrl+a=copy_to_clipboard\n");
  EXPECT_EQ(cfg.font_family.list.size(), 2u);
}

TEST_F(Load, OpenPathChoosesAndCreates) {
  auto p = openPath();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, dir + "/xdg/nuvix/config.nuvix");
  EXPECT_EQ(::access(p->c_str(), F_OK), 0);
  write("xdg/nuvix/config", "x = 1\n");
  // Both files exist now, and the one without the extension is preferred.
  EXPECT_EQ(*openPath(), dir + "/xdg/nuvix/config");
}

TEST_F(Load, ThemeLocations) {
  process::setResourcesDir(std::string("/res"));
  theme::LocationIterator it;
  auto a = it.next();
  ASSERT_TRUE(a.ok() && a->has_value());
  // This directory has not been created: the iterator names the places to look in and leaves it to
  // its user to find out whether they exist.
  EXPECT_EQ((*a)->dir, dir + "/xdg/nuvix/themes");
  auto b = it.next();
  ASSERT_TRUE(b.ok() && b->has_value());
  EXPECT_EQ((*b)->dir, "/res/themes");
  // The end is a success without a value, so it can be told apart from an error.
  EXPECT_FALSE(it.next()->has_value());
}

// A load that runs out of memory part-way in a record it set up itself leaves a valid
// record (the defaults, or an empty one when even those cannot be had), never one that
// points into freed memory; nothing leaks.
TEST(LoadFailure, OutOfMemoryLeavesAValidRecord) {
  const std::vector<const char*> argv = {"velmoterm", "--font-size=20", "--title=abc",
                                         "--font-family=Mono"};
  testing::FailingAllocator probe;
  {
    Config cfg{};
    // The record starts without an arena, so loadIter sets it up from the allocator it is given,
    // and those allocations are counted too.
    ArgsIterator args(argv);
    ASSERT_TRUE(loadIter(cfg, probe.allocator(), args).ok());
    EXPECT_EQ(cfg.font_size, 20.0f);
    cfg.deinit();
  }
  ASSERT_GT(probe.total(), 1u);  // the loop below fails every one of them in turn
  for (size_t budget = 0; budget < probe.total(); ++budget) {
    // The budget is the number of allocations granted before one fails, starting at zero, where
    // not even the defaults can be had.
    testing::FailingAllocator failing(budget);
    Config cfg{};
    ArgsIterator args(argv);
    const bool loaded = loadIter(cfg, failing.allocator(), args).ok();
    if (!loaded) {
      // The size is 12 even when the failure came after "--font-size=20" had been read: a failed
      // load does not leave half of the arguments applied.
      EXPECT_EQ(cfg.font_size, 12.0f) << budget;
      EXPECT_FALSE(cfg.title.has_value()) << budget;
    }
    cfg.deinit();
    // deinit has to work on a record whose load failed, and it must give back whatever was still
    // held.
    EXPECT_EQ(failing.live(), 0u) << budget;
  }
}

}  // namespace
}  // namespace nuvix::config
