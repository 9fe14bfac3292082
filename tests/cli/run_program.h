// Runs the installed-style `nuvix` program of this build as a user would, with its own
// HOME and XDG directories, and collects what it prints and its exit status.
#pragma once

#include <string>
#include <vector>

namespace nuvix::testing {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, 0 when it exited
  std::string out;
  std::string err;
};

struct ProgramOptions {
  // "NAME=value" pairs added to the small environment the program gets (PATH, HOME and
  // the XDG directories inside `home`, NUVIX_LOG=false unless given here).
  std::vector<std::string> env = {};
  // Standard output (and standard error and input) is a pseudo-terminal; `err` stays
  // empty and `out` holds everything.
  bool tty = false;
  // Standard output is closed.
  bool close_stdout = false;
  // Standard output is a pipe whose reading end is already closed, as after
  // `nuvix … | head` once head has read enough.
  bool broken_stdout = false;
  // The program to run instead of this build's `nuvix` (a copy elsewhere).
  std::string program = {};
  // The working directory (the home directory when empty).
  std::string cwd = {};
};

// A temporary home directory, deleted with everything in it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& path() const { return path_; }
  // $XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_CACHE_HOME of the program.
  std::string config() const { return path_ + "/config"; }
  std::string state() const { return path_ + "/state"; }
  std::string cache() const { return path_ + "/cache"; }

 private:
  std::string path_;
};

// Runs `nuvix` with `args` (the program name is added in front).
ProgramRun runNuvix(const TempHome& home, const std::vector<std::string>& args,
                    const ProgramOptions& options = {});

// Writes a file (creating its directories).
void writeFile(const std::string& path, const std::string& contents);

}  // namespace nuvix::testing
