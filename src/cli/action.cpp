/*
 * Looks up an action's routine in a table and runs it, turning a request for help into the help
 * text on standard output. Other outcomes pass through run unchanged. The shared failure string
 * carries one sentence from the argument parser, which sets it when it stops at a bad argument, to
 * the process entry, which prints it.
 */
#include "cli/action.h"

#include <unistd.h>

#include <string>

#include "cli/writer.h"
#include "os/log.h"

namespace nuvix::cli {

Outcome runMain(Action action) {
  using Routine = Outcome (*)();
  // The enumerator's value is the index, so the order must follow the enum; the assertion below
  // proves only the count and would miss two swapped entries.
  static constexpr Routine kRoutines[] = {
      runVersion,        runHelp,        runListFonts,   runListKeybinds, runListThemes,
      runListColors,     runListActions, runSshCache,    runEditConfig,   runShowConfig,
      runValidateConfig, runShowFace,    runCrashReport, runBoo,          runNewWindow,
  };
  static_assert(std::size(kRoutines) == static_cast<size_t>(Action::new_window) + 1);
  return kRoutines[static_cast<size_t>(action)]();
}

namespace {

std::string g_failure_detail;

}  // namespace

void setFailureDetail(std::string detail) {
  g_failure_detail = std::move(detail);
}

std::string_view failureDetail() {
  return g_failure_detail;
}

Outcome run(Action action) {
  auto outcome = runMain(action);
  if (outcome || outcome.error() != errors::ActionHelpRequested) return outcome;
  Writer out(STDOUT_FILENO, 1024);
  if (auto r = out.write(helpText(action)); !r) {
    if (r.error() == errors::BrokenPipe) return Err(r.error());
    log::unscoped.warn("failed to write help text: {}\n", r.error());
    return uint8_t{1};
  }
  if (auto r = out.flush(); !r) {
    if (r.error() == errors::BrokenPipe) return Err(r.error());
    log::unscoped.warn("failed to flush help text: {}\n", r.error());
    return uint8_t{1};
  }
  return uint8_t{0};
}

}  // namespace nuvix::cli
