// Screen, history and selection files.
#include "surface/surface.h"

namespace nuvix::surface {

Result<void, Error> Surface::writeScreenFile(uint8_t, input::Binding::Action::WriteScreenAction,
                                             input::Binding::Action::WriteScreenFormat) {
  return Err(Error::Unimplemented);
}

}  // namespace nuvix::surface
