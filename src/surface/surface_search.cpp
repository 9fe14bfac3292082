// The surface's search: the search thread it starts, the needle, and match navigation.
#include "surface/surface.h"

namespace nuvix::surface {

Result<bool, Error> Surface::search(std::string_view) { return false; }

Result<bool, Error> Surface::navigateSearch(input::Binding::Action::PreviousNext) {
  return false;
}

bool Surface::endSearch() { return false; }

}  // namespace nuvix::surface
