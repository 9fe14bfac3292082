// nuvix: the core's command-line program.
//
//   nuvix +version          nuvix +list-colors          nuvix +help
//   nuvix --benchmark=terminal-stream --data=recorded.vt --terminal-rows=48
//
// It starts the core with the process arguments and runs the action they name; the
// core ends the process with the action's exit status. This program has no terminal
// window of its own, so without an action it only says how to find one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nuvix.h"

namespace {

// The arguments after the benchmark's name as one option string, each in double quotes
// so that spaces stay inside it; a quote within it is escaped with its backslashes.
std::string benchmarkOptions(int argc, char** argv) {
  std::string out;
  for (int i = 2; i < argc; ++i) {
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    size_t slashes = 0;
    for (const char* p = argv[i]; *p != 0; ++p) {
      if (*p == '\\') {
        ++slashes;
      } else {
        if (*p == '"') out.append(slashes + 1, '\\');
        slashes = 0;
      }
      out.push_back(*p);
    }
    out.append(slashes, '\\');
    out.push_back('"');
  }
  return out;
}

// Runs the benchmark named by a first argument "--benchmark=<name>" and exits with its
// outcome; returns when there is none.
void tryBenchmark(int argc, char** argv) {
  constexpr const char kPrefix[] = "--benchmark=";
  if (argc < 2 || std::strncmp(argv[1], kPrefix, sizeof kPrefix - 1) != 0) return;
  const std::string options = benchmarkOptions(argc, argv);
  const char* name = argv[1] + sizeof kPrefix - 1;
  if (nuvix_benchmark_cli(name, options.c_str())) std::exit(0);
  std::fprintf(stderr, "nuvix: benchmark %s failed; the log (NUVIX_LOG) has the reason\n", name);
  std::exit(1);
}

// Says why start-up failed, as far as the arguments tell: the core refuses a second
// "+action" and one it does not know (before "-e", which hands the rest to a command).
void reportStartFailure(int argc, char** argv) {
  std::string actions;
  int count = 0;
  for (int i = 1; i < argc && std::strcmp(argv[i], "-e") != 0; ++i) {
    if (argv[i][0] != '+') continue;
    if (count++ > 0) actions += " and ";
    actions += argv[i];
  }
  if (count > 1) {
    std::fprintf(stderr, "nuvix: only one +action may be given, not %s\n", actions.c_str());
  } else if (count == 1) {
    std::fprintf(stderr,
                 "nuvix: %s is not an action, or the core failed to start (NUVIX_LOG=stderr "
                 "says which); `nuvix +help` lists the actions\n",
                 actions.c_str());
  } else {
    std::fputs("nuvix: failed to start; NUVIX_LOG=stderr says why\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (nuvix_init(static_cast<size_t>(argc), argv) != 0) {
    reportStartFailure(argc, argv);
    return 1;
  }

  // The benchmark driver takes its turn before the actions: it returns when the
  // arguments name no benchmark.
  tryBenchmark(argc, argv);

  nuvix_cli_try_action();
  std::fputs("nuvix: no action given; `nuvix +help` lists the actions\n", stderr);
  return 1;
}
