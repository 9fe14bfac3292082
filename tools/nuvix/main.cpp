// nuvix: the core's command-line program.
//
//   nuvix +version          nuvix +list-colors          nuvix +help
//
// It starts the core with the process arguments and runs the action they name; the
// core ends the process with the action's exit status. This program has no terminal
// window of its own, so without an action it only says how to find one.
#include <cstdio>

#include "nuvix.h"

int main(int argc, char** argv) {
  if (nuvix_init(static_cast<size_t>(argc), argv) != 0) {
    // An unknown "+action" ends here too; the log has the reason.
    std::fputs("nuvix: failed to start (an unknown +action?); `nuvix +help` lists them\n", stderr);
    return 1;
  }

  // The benchmark driver takes its turn here, before the actions, once it is part of
  // the core: it returns when the arguments name no benchmark.

  nuvix_cli_try_action();
  std::fputs("nuvix: no action given; `nuvix +help` lists the actions\n", stderr);
  return 1;
}
