// +edit-config: the editor it starts, and what that editor inherits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_program.h"

namespace nuvix::cli {
namespace {

using testing::ProgramOptions;
using testing::runNuvix;
using testing::TempHome;
using testing::writeFile;

// A file that cannot be opened reads as an empty string, so a stub that never ran shows up as a
// failed comparison.
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the first line of that name only, which is why the repeated `arg` lines are searched for
// in the whole report instead.
std::string field(const std::string& report, const std::string& name) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + ":")) {
      std::string v = line.substr(name.size() + 1);
      // The kernel puts a tab after the colon and the stub a space; both are dropped so that
      // values compare directly.
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  return "<missing>";
}

// VISUAL must win over EDITOR: /bin/false would exit with 1 and leave no report behind.
TEST(CliEditConfig, ExecsTheEditorWithTheStateItStartedWith) {
  TempHome home;
  const std::string out = home.path() + "/stub.txt";
  auto run = runNuvix(
      home, {"+edit-config"},
      {.env = {"VISUAL=" NUVIX_EDITOR_STUB, "EDITOR=/bin/false", "EDITOR_STUB_OUT=" + out}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = slurp(out);
  const std::string config = home.config() + "/nuvix/config.nuvix";
  // The template was written and is the file opened.
  EXPECT_TRUE(std::filesystem::exists(config));
  // The first argument is the editor exactly as the variable gave it, and the next one is the
  // configuration path.
  EXPECT_NE(report.find("arg: " NUVIX_EDITOR_STUB "\narg: " + config + "\n"), std::string::npos)
      << report;
  // Start-up ignored SIGPIPE and raised the open-file limit; the editor sees neither.
  EXPECT_EQ(field(report, "SigIgn"), "0000000000000000") << report;
  EXPECT_EQ(field(report, "SigBlk"), "0000000000000000") << report;
  // The expected limits are read from this process, since they differ from machine to machine.
  rlimit mine{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &mine), 0);
  EXPECT_EQ(field(report, "nofile"),
            std::to_string(mine.rlim_cur) + " " + std::to_string(mine.rlim_max));
  // Only the standard streams reach the editor.
  std::istringstream fds(field(report, "fds"));
  // The order in which readdir returns descriptors is not defined, so they are sorted before the
  // comparison.
  std::vector<int> open;
  for (int fd; fds >> fd;)
    open.push_back(fd);
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<int>{0, 1, 2})) << report;
}

TEST(CliEditConfig, EditorChoiceAndFailures) {
  TempHome home;
  const std::string config = home.config() + "/nuvix/config.nuvix";
  // Variables that are set but empty count as not set.
  auto none = runNuvix(home, {"+edit-config"}, {.env = {"VISUAL=", "EDITOR="}});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.starts_with("The $EDITOR or $VISUAL environment variable is not set"));
  EXPECT_TRUE(
      none.err.ends_with("\x1b]8;;file://" + config + "\x1b\\" + config + "\x1b]8;;\x1b\\\n"))
      << none.err;

  // The value is one program name, never split or given to a shell.
  const std::string marker = home.path() + "/shell-ran";
  // With the empty VISUAL passed over, EDITOR is used. Splitting it at the space would run touch
  // and create the marker; taken whole, it names a program that does not exist.
  auto spaced = runNuvix(home, {"+edit-config"}, {.env = {"VISUAL=", "EDITOR=touch " + marker}});
  EXPECT_EQ(spaced.status, 1);
  EXPECT_TRUE(
      spaced.err.starts_with("Failed to execute the editor. Error code=error.FileNotFound."))
      << spaced.err;
  EXPECT_NE(spaced.err.find("\nEditor: touch " + marker + "\nPath: " + config + "\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A shell would run the substitution and create the marker even if the command that resulted
  // then failed, so the marker is checked as well as the status.
  auto shell = runNuvix(home, {"+edit-config"}, {.env = {"EDITOR=$(touch " + marker + ")"}});
  EXPECT_EQ(shell.status, 1);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // An empty primary file gives way to a legacy file with content.
  writeFile(config, "");
  const std::string legacy = home.config() + "/nuvix/config";
  writeFile(legacy, "font-size = 9\n");
  const std::string out = home.path() + "/stub.txt";
  // A bare name is looked up along PATH. The search has to get past a missing directory and an
  // empty entry to reach the stub's folder, and the editor still receives the bare name as its
  // first argument.
  auto found =
      runNuvix(home, {"+edit-config"},
               {.env = {"EDITOR=cli_editor_stub",
                        "PATH=/nonexistent::" +
                            std::filesystem::path(NUVIX_EDITOR_STUB).parent_path().string(),
                        "EDITOR_STUB_OUT=" + out}});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(slurp(out).find("arg: cli_editor_stub\narg: " + legacy + "\n"), std::string::npos)
      << slurp(out);
  // An argument after the action is refused.
  EXPECT_EQ(runNuvix(home, {"+edit-config", "extra"}).status, 1);
}

}  // namespace
}  // namespace nuvix::cli
