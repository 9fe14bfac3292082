// Where the key path meets the pointer code: the pointer position the host last reported
// and the refresh of the links under it when the modifiers change (the modifiers decide
// which links are live). The pointer code keeps that position and the link state; until
// it does, there is no position and nothing to refresh.
#include "surface/surface.h"

namespace nuvix::surface {

std::optional<std::pair<double, double>> Surface::lastPointerPosPx() const {
  return std::nullopt;
}

Result<void, Error> Surface::refreshLinksAfterModsChange() {
  return ok();
}

}  // namespace nuvix::surface
