// nuvix_cli_try_action: the command-line tool's entry from the host's main.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/action.h"
#include "cli/writer.h"
#include "global/global_state.h"
#include "nuvix.h"
#include "os/log.h"

using namespace nuvix;

extern "C" {

NUVIX_API void nuvix_cli_try_action(void) {
  const auto action = global::state().action;
  if (!action) return;
  log::unscoped.info("executing CLI action=.{}", global::actionName(*action));
  auto outcome = cli::run(*action);
  if (outcome) std::exit(*outcome);
  log::unscoped.err("CLI action failed error={}", outcome.error());
  // A user who did not ask for the log on standard error still learns why it failed.
  if ((global::state().logging & log::kStderr) == 0) {
    std::string line = "nuvix: +";
    line.append(global::actionName(*action)).append(" failed: error.");
    line.append(outcome.error().name).push_back('\n');
    (void)cli::writeAll(STDERR_FILENO, line);
  }
  std::exit(1);
}

}  // extern "C"
