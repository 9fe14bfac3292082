#include "terminal/kitty/graphics_exec.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "os/log.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

using Placement = ImageStorage::Placement;
using PlacementKey = ImageStorage::PlacementKey;
using Action = Command::Action;

constexpr std::string_view kOk = "OK";

// An answer carrying the ids of a transmission.
Response answer(std::string_view message, const Transmission& t) {
  return {message, t.image_id, t.image_number, t.placement_id};
}

// The next implicitly assigned id. The counter wraps, but 0 is skipped: an id of 0
// would mean "no id" to every later command.
uint32_t takeImplicitId(ImageStorage& store) {
  uint32_t id = store.next_image_id++;
  if (id == 0) id = store.next_image_id++;
  return id;
}

// Moves the cursor onto the last row the placement covers, to the first column after
// it: one line feed per row, then an absolute move. The row count is at least one and at
// most kMaxCursorRows; the column saturates and setCursorPos clamps it.
void moveCursorPast(TerminalView& terminal, const Placement& p, const Image& image,
                    uint16_t pin_x) {
  const ImageStorage::CellSize cells = p.gridSize(image, terminal.size());
  const uint32_t rows = std::clamp<uint32_t>(cells.rows, 1, kMaxCursorRows);
  for (uint32_t i = 0; i < rows; ++i) {
    if (auto r = terminal.index(); !r) {
      kLog.warn("failed to move cursor: {}", r.error());
      break;
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint16_t>::max();
  const uint64_t row = std::min<uint64_t>(terminal.cursor().y, kMax);
  const uint64_t col = std::min<uint64_t>(uint64_t{pin_x} + cells.columns + 1, kMax);
  terminal.setCursorPos(static_cast<uint16_t>(row), static_cast<uint16_t>(col));
}

// The bytes a chunked transmission in progress has collected count against the store's
// limit like stored images: older images are evicted to make room, and a transmission that
// cannot fit (more than `max_bytes`, or no room left to make) is dropped with its bytes.
Result<void, ImageError> countLoading(ImageStorage& store, page::PageList& pages,
                                      size_t max_bytes) {
  const size_t collected = store.loading->data.size();
  if (collected > max_bytes) {
    kLog.warn("chunked image data too large for the storage limit size={} max_size={}", collected,
              max_bytes);
    store.loading.reset();
    return Err(ImageError::OutOfMemory);
  }
  if (store.total_bytes + collected <= store.total_limit) return ok();
  const size_t missing = store.total_bytes + collected - store.total_limit;
  kLog.info("evicting images to make space for {} bytes", missing);
  auto evicted = store.evictImage(pages, missing);
  if (!evicted || store.total_bytes + collected > store.total_limit) {
    kLog.warn("failed to evict enough images for required bytes");
    store.loading.reset();
    return Err(ImageError::OutOfMemory);
  }
  store.dirty = true;
  return ok();
}

// Gathers the command's bytes: into the chunked transmission in progress, or into a new
// loading image. `owned` is the image once its last bytes came; while chunks are still
// expected it stays empty and the store keeps the loading image. `max_bytes` is the
// largest image the store can keep.
Result<void, ImageError> takeLoadedImage(Allocator allocator, TerminalView& terminal,
                                         const Command& command, MediaPolicy policy,
                                         std::optional<LoadingImage>& owned, size_t& max_bytes) {
  ImageStorage& store = terminal.images();
  const bool more = command.transmission()->more_chunks;
  // No image larger than the store's limit can be kept.
  max_bytes = std::min(store.total_limit, kMaxImageBytes);
  if (store.loading) {
    // This command continues the chunked transmission, whatever its other keys say.
    if (auto r = store.loading->addData(command.payload.span()); !r) {
      store.loading.reset();  // it could never complete: its bytes go now
      return Err(r.error());
    }
    if (auto r = countLoading(store, terminal.pages(), max_bytes); !r) return Err(r.error());
    if (more) return ok();
    owned = std::move(store.loading);
    store.loading.reset();
    return ok();
  }
  auto init = LoadingImage::init(allocator, command, policy);
  if (!init) return Err(init.error());
  if (init->image.id == 0) {
    init->image.id = takeImplicitId(store);
    init->image.implicit_id = init->image.number == 0;
  }
  if (!more) {
    owned = std::move(*init);
    return ok();
  }
  store.loading = std::move(*init);
  return countLoading(store, terminal.pages(), max_bytes);
}

// Completes the image; inflating and decoding run with the terminal's lock released.
Result<Image, ImageError> completeImage(TerminalView& terminal, LoadingImage& loading,
                                        size_t max_bytes) {
  if (!loading.needsDecoding()) return loading.complete(max_bytes);
  struct Job {
    LoadingImage* loading;
    size_t max_bytes;
    std::optional<Result<Image, ImageError>> result;
  } job{&loading, max_bytes, std::nullopt};
  terminal.runUnlocked(
      [](void* context) {
        auto* j = static_cast<Job*>(context);
        j->result.emplace(j->loading->complete(j->max_bytes));
      },
      &job);
  return std::move(*job.result);
}

Response query(Allocator allocator, const Command& command, MediaPolicy policy) {
  const Transmission& t = *command.transmission();
  if (t.image_id == 0) return {"EINVAL: image ID required"};
  // Only whether the data can be had: nothing is decoded or stored.
  auto loading = LoadingImage::init(allocator, command, policy);
  if (!loading) return answer(errorMessage(loading.error()), t);
  return answer(kOk, t);
}

}  // namespace

std::optional<Response> execute(Allocator allocator, TerminalView& terminal, const Command& command,
                                MediaPolicy policy) {
  ImageStorage& store = terminal.images();
  if (store.total_limit == 0) return std::nullopt;  // kitty graphics are off

  uint8_t quiet = command.quiet;
  Response r;
  switch (command.action) {
    case Action::query:
      r = query(allocator, command, policy);
      break;
    case Action::transmit:
    case Action::transmit_and_display:
      r = transmit(allocator, terminal, command, policy, quiet);
      break;
    case Action::display:
      r = display(terminal, *command.display());
      break;
    case Action::delete_: {
      const ScreenView screen{terminal.pages(), terminal.cursor(), terminal.size()};
      if (const auto* d = std::get_if<Delete>(&command.control)) store.delete_(screen, *d);
      r = {kOk};
      break;
    }
    case Action::animation_frame:
    case Action::animation_control:
    case Action::animation_compose:
      r = {"ERROR: unimplemented action"};
      break;
  }

  if (r.message != kOk) kLog.warn("erroneous kitty graphics response: {}", r.message);
  if (r.image_id == 0 && r.image_number == 0) return std::nullopt;
  if (quiet == 2 || (quiet == 1 && r.message == kOk)) return std::nullopt;
  return r;
}

Response transmit(Allocator allocator, TerminalView& terminal, const Command& command,
                  MediaPolicy policy, uint8_t& quiet) {
  ImageStorage& store = terminal.images();
  // Continuation chunks usually repeat only m and the payload: the first chunk's quiet
  // level holds unless a later chunk sets one.
  if (store.loading) {
    if (command.quiet != 0)
      store.loading->quiet = command.quiet;
    else
      quiet = store.loading->quiet;
  }
  const Transmission& t = *command.transmission();
  if (t.image_id != 0 && t.image_number != 0)
    return {"EINVAL: image ID and number are mutually exclusive"};

  auto loaded = loadAndAddImage(allocator, terminal, command, policy);
  if (!loaded) return answer(errorMessage(loaded.error()), t);
  const LoadResult& result = *loaded;
  const uint32_t id = result.image->id;
  const bool implicit = result.image->implicit_id;

  if (result.display) {
    Display d = *result.display;
    d.image_id = id;
    Response shown = display(terminal, d);
    if (implicit) return {kOk};
    shown.image_id = id;
    return shown;
  }
  if (result.more || implicit) return {kOk};
  return {kOk, id, t.image_number, t.placement_id};
}

Result<LoadResult, ImageError> loadAndAddImage(Allocator allocator, TerminalView& terminal,
                                               const Command& command, MediaPolicy policy) {
  std::optional<LoadingImage> owned;
  size_t max_bytes = 0;
  if (auto r = takeLoadedImage(allocator, terminal, command, policy, owned, max_bytes); !r)
    return Err(r.error());
  if (!owned) return LoadResult{&terminal.images().loading->image, std::nullopt, true};

  auto complete = completeImage(terminal, *owned, max_bytes);
  if (!complete) return Err(complete.error());
  Image& image = *complete;
  // The lock may have been released: the store is looked up again.
  ImageStorage& store = terminal.images();

  // The bytes of an image stored under the same id still count as occupied here.
  const size_t len = image.data.size();
  if (len > store.total_limit) return Err(ImageError::OutOfMemory);
  if (store.total_bytes + len > store.total_limit) {
    const size_t missing = store.total_bytes + len - store.total_limit;
    kLog.info("evicting images to make space for {} bytes", missing);
    if (auto r = store.evictImage(terminal.pages(), missing); !r)
      return Err(ImageError::OutOfMemory);
    // Freeing exactly the missing bytes makes the image fit as well.
    if (store.total_bytes + len > store.total_limit) {
      kLog.warn("failed to evict enough images for required bytes");
      return Err(ImageError::OutOfMemory);
    }
  }

  auto stored = store.putImage(std::move(image));
  if (!stored) return Err(ImageError::OutOfMemory);
  return LoadResult{*stored, std::move(owned->display), false};
}

Response display(TerminalView& terminal, const Display& d) {
  ImageStorage& store = terminal.images();
  if (d.image_id == 0 && d.image_number == 0) return {"EINVAL: image ID or number required"};

  const Image* image = d.image_id != 0 ? store.find(d.image_id) : store.newest(d.image_number);
  if (image == nullptr)
    return {"ENOENT: image not found", d.image_id, d.image_number, d.placement_id};
  Response r{kOk, image->id, d.image_number, d.placement_id};

  Placement p;
  p.x_offset = d.x_offset;
  p.y_offset = d.y_offset;
  p.source_x = d.x;
  p.source_y = d.y;
  p.source_width = d.width;
  p.source_height = d.height;
  p.columns = d.columns;
  p.rows = d.rows;
  p.z = d.z;

  page::PageList& pages = terminal.pages();
  page::PageList::Pin* pin = nullptr;
  if (d.virtual_placement) {
    if (d.parent_id != 0) {
      r.message = "EINVAL: virtual placement cannot refer to a parent";
      return r;
    }
  } else {
    // A tracked pin follows its cell through scrolling and reflow.
    auto tracked = pages.trackPin(terminal.cursorPin());
    if (!tracked) {
      kLog.warn("failed to create pin for Kitty graphics err={}", tracked.error());
      r.message = "EINVAL: failed to prepare terminal state";
      return r;
    }
    pin = *tracked;
    p.location = pin;
  }

  PlacementKey key{image->id, PlacementKey::Tag::external, d.placement_id};
  if (d.placement_id == 0) {
    key.tag = PlacementKey::Tag::internal;
    key.id = store.next_internal_placement_id++;
  }
  if (auto put = store.putPlacement(pages, key, p); !put) {
    if (pin != nullptr) pages.untrackPin(pin);
    r.message = "ENOMEM: out of memory";
    return r;
  }

  if (pin != nullptr && d.cursor_movement != Display::CursorMovement::none)
    moveCursorPast(terminal, p, *image, pin->x);
  r.message = kOk;
  return r;
}

}  // namespace nuvix::terminal::kitty
