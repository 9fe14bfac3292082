// The active screen's selection and writes to the host's clipboards.
#include "surface/surface.h"

namespace nuvix::surface {

Result<void, Error> Surface::setSelection(std::optional<terminal::Selection> selection) {
  if (auto r = terminal_.screen().select(selection); !r) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> Surface::copySelectionToClipboards(const terminal::Selection&,
                                                       std::span<const uint8_t>,
                                                       input::Binding::Action::CopyFormat) {
  return Err(Error::Unimplemented);
}

void Surface::setClipboardText(uint8_t, const char*, bool) {}

}  // namespace nuvix::surface
