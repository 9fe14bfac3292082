// nuvix_cli_try_action: the command-line tool's entry from the host's main.
#include <signal.h>
#include <unistd.h>

#include <csignal>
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
  if (outcome.error() == cli::errors::BrokenPipe) {
    // Whoever read the output has stopped (`nuvix +list-colors | head`): end as the
    // tools of a pipeline do, by the signal start-up set aside, without a message.
    log::unscoped.info("standard output was closed, ending the action");
    ::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
  }
  log::unscoped.err("CLI action failed error={}", outcome.error());
  // A user who did not ask for the log on standard error still learns why it failed,
  // and which argument it could not take.
  const std::string_view detail = cli::failureDetail();
  if ((global::state().logging & log::kStderr) == 0 || !detail.empty()) {
    std::string line = "nuvix: +";
    line.append(global::actionName(*action));
    if (detail.empty())
      line.append(" failed: error.").append(outcome.error().name);
    else
      line.append(": ").append(detail).append(" (error.").append(outcome.error().name).append(")");
    line.push_back('\n');
    (void)cli::writeAll(STDERR_FILENO, line);
  }
  std::exit(1);
}

}  // extern "C"
