// Fuzzes the kitty graphics command parser (and the loading of direct image data) with an
// allocator that fails after a budget taken from the input: any body ends in a command
// or an error without a crash, an answer always fits the stream handler's buffer, and
// nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "os/log.h"
#include "support/failing_allocator.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/kitty/graphics_image.h"

using namespace nuvix::terminal::kitty;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  nuvix::testing::FailingAllocator alloc(data[0] == 0xff ? ~size_t{0} : data[0]);
  {
    CommandParser p(alloc.allocator(), 1 << 16);
    bool failed = false;
    for (size_t i = 1; i < size && !failed; ++i)
      failed = !p.feed(data[i]);
    if (!failed) {
      auto cmd = p.complete();
      if (cmd) {
        const auto* t = cmd->transmission();
        Response r{"EINVAL: temporary file not named correctly", t ? t->image_id : 0,
                   t ? t->image_number : 0, t ? t->placement_id : 0};
        uint8_t buf[1024];
        if (!r.encode(buf)) std::abort();
        // Direct data goes through inflation and decoding; other media must be refused
        // under the remote policy.
        if (t != nullptr) {
          auto li = LoadingImage::init(alloc.allocator(), *cmd, MediaPolicy::direct_only);
          if (t->medium != Transmission::Medium::direct &&
              (li || li.error() != ImageError::UnsupportedMedium))
            std::abort();
          if (li) {
            auto img = li->complete();
            if (img && img->data.size() !=
                           size_t{img->width} * img->height * Transmission::bpp(img->format))
              std::abort();
          }
        }
      }
    }
  }
  if (alloc.live() != 0) std::abort();
  return 0;
}
