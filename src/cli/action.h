// The dispatcher of the command-line actions: runs the action that start-up found in the
// process arguments and turns its outcome into the process's exit status.
#pragma once

#include <string_view>

#include "cli/error.h"
#include "global/action.h"

namespace nuvix::cli {

using Action = global::Action;

// The action's routine, with a help request turned into the action's help text on
// standard output (status 0; 1 when it cannot be written, after a warning in the log).
Outcome run(Action action);
// The action's routine and its outcome, unchanged.
Outcome runMain(Action action);

// The help text of each action, ending with a newline.
std::string_view helpText(Action action);

// The routines, one per action. Each reads its options from the process arguments.
Outcome runVersion();
Outcome runHelp();
Outcome runListFonts();
Outcome runListKeybinds();
Outcome runListThemes();
Outcome runListColors();
Outcome runListActions();
Outcome runSshCache();
Outcome runEditConfig();
Outcome runShowConfig();
Outcome runValidateConfig();
Outcome runShowFace();
Outcome runCrashReport();
Outcome runBoo();
Outcome runNewWindow();

}  // namespace nuvix::cli
