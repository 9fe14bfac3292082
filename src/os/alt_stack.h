// An alternate signal stack for the calling thread, so that a crash handler can still run
// when the thread has run out of its own stack (a signal delivered on the exhausted stack
// would fault again and end the process with no report).
//
// Every thread the core starts calls ensureAltStack() first thing; host threads get one
// the first time they enter the core. The stack is released when the thread ends.
#pragma once

namespace nuvix::os {

// Gives the calling thread an alternate signal stack unless it has one. A failure (no
// memory for the stack) leaves the thread without one; nothing else depends on it. After
// the first call on a thread it only reads a thread-local flag.
void ensureAltStack();

}  // namespace nuvix::os
