// What +crash-report shows of a report beside its name.
#pragma once

#include <string>

namespace nuvix::cli {

// Nanosecond times since the epoch, wide enough for any difference of two.
__extension__ typedef __int128 Nanos;

// "now" for less than one second (or a time in the future), else the whole seconds as
// a duration followed by " ago": "1d 1h 1m 1s ago".
std::string crashAge(Nanos diff_ns);

}  // namespace nuvix::cli
