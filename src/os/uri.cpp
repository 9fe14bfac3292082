/*
 * Recognises a hardware address by its length and by the kind of character at each position.
 */
#include "os/uri.h"

#include <cstddef>

namespace nuvix::os::uri {

bool isValidMacAddress(std::string_view text) {
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The separators stand at indices 2, 5, 8, 11 and 14.
    if (i % 3 == 2) {
      if (c != ':') return false;
      continue;
    }
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace nuvix::os::uri
