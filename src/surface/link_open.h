// Which clicked links may be opened, and as what. The text under the pointer comes from
// the remote side, so only web and mail links open as they are; a file link opens only
// when it names a path on this machine, and a path relative to the terminal's working
// directory is never opened, because that directory is the remote host's.
//
//   if (auto target = linkOpenTarget("https://example.org")) open(*target);
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvix::surface {

// The URL or path to hand to the opener for the clicked text `link`, or none when it
// may not be opened: http and https URLs with a host part and mailto URLs as given; file URLs
// without a host (or with "localhost") whose path is absolute; absolute paths that exist here.
std::optional<std::string> linkOpenTarget(std::string_view link);

}  // namespace nuvix::surface
