// What +edit-config does to the process before the editor replaces it.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"

namespace nuvix::cli {

// Undoes what the core's start-up changed that a program started by exec would
// inherit: SIGPIPE ignored, the signal mask, the raised open-file limit; and marks every
// descriptor past standard error close-on-exec.
void prepareForExec();

// Runs `program` with the single argument `path`, the way execvp looks a program up
// (a name with a "/" as it stands, else each entry of $PATH), never through a shell.
// Returns only on failure, with the failure's name.
Error execEditor(const std::string& program, const std::string& path);

}  // namespace nuvix::cli
