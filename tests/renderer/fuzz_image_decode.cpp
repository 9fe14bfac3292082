// Picture files as the background image reads them: any bytes are recognised or refused
// and PNG or JPEG data decodes or fails cleanly, the pixels matching the size reported.
#include <cstddef>
#include <cstdint>

#include "os/log.h"
#include "renderer/image_decode.h"

namespace image = nuvix::renderer::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    nuvix::log::setDestinations(0);
    return true;
  }();
  (void)quiet;
  const std::span<const uint8_t> bytes(data, size);
  // The first byte picks the name, so extensions are tried too.
  static constexpr const char* kNames[] = {"a", "a.png", "a.JPG", "a.jfif", ".png", "a.gif"};
  const auto type = image::detectType(bytes, kNames[size == 0 ? 0 : data[0] % 6]);
  // The real limits: a few header bytes can claim up to them, and a run must stay inside
  // the fuzzer's time and memory budget all the same.
  for (image::FileType t : {image::FileType::png, image::FileType::jpeg}) {
    auto decoded = image::decode(t, bytes);
    if (decoded && decoded->data.size() != uint64_t{decoded->width} * decoded->height * 4)
      __builtin_trap();
  }
  (void)type;
  return 0;
}
