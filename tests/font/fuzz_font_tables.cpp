// Feeds arbitrary bytes to the table readers (as every table they read) and, when the
// bytes open as a font, measures the face: nothing may read outside the bytes or crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "font/face.h"
#include "font/opentype.h"
#include "os/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    nuvix::log::setDestinations(0);
    return true;
  }();
  (void)quiet;
  namespace ot = nuvix::font::opentype;
  const std::span<const uint8_t> bytes(data, size);
  (void)ot::Head::init(bytes);
  (void)ot::Post::init(bytes);
  (void)ot::Hhea::init(bytes);
  (void)ot::OS2::init(bytes);
  if (auto svg = ot::SvgDocuments::init(bytes); svg && *svg) {
    for (uint32_t g = 0; g < 64; ++g)
      (void)(*svg)->contains(g);
  }
  if (auto face = nuvix::font::Face::init(bytes, nuvix::font::RequestedSize{12, 96, 96})) {
    (void)face->getMetrics();
    for (uint32_t g = 0; g < 16; ++g)
      (void)face->isColorGlyph(g);
  }
  return 0;
}
