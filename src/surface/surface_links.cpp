// Links under the pointer: pattern links and OSC 8 hyperlinks.
#include "surface/surface.h"

namespace nuvix::surface {

Result<std::optional<Surface::LinkAt>, Error> Surface::linkAtPos(double, double) {
  return std::optional<LinkAt>{};
}

std::optional<std::string_view> Surface::osc8URI(const terminal::PageList::Pin&) {
  return std::nullopt;
}

Result<char*, Error> Surface::regexLinkSelectionString(const terminal::Selection&, bool) {
  return Err(Error::Unimplemented);
}

}  // namespace nuvix::surface
