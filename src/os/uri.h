// Tests on the parts of URIs the core receives.
#pragma once

#include <string_view>

namespace nuvix::os::uri {

// True when `text` is a hardware address written as six pairs of hexadecimal digits
// separated by ":" (for example "00:1A:2b:3C:4d:5E"). A host like this in a
// working-directory URI names the local machine by its MAC address.
bool isValidMacAddress(std::string_view text);

}  // namespace nuvix::os::uri
