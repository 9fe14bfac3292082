// Executing kitty graphics commands: transmissions load an image and store it,
// displays place an image at the cursor and move the cursor past it, deletions go to the
// store, queries check that an image could be loaded. The answer is a Response, or none
// when the command's ids and quiet level say nothing is to be sent.
//
//   auto answer = execute(allocator, terminal, command);
//   if (answer) { /* encode and queue it to the remote side */ }
//
// The terminal is seen through TerminalView (its active screen's store, rows
// and cursor, its size, and the two cursor moves a placement makes), which the terminal
// model implements; the store belongs to the active screen.
//
// Inflating and decoding an image (PNG, or zlib-compressed pixels) touches only the
// image being loaded: it runs through TerminalView::runUnlocked, with the terminal's lock
// released. The feed still waits for it, so later commands see the image and answers keep
// their order; the renderer and the host do not.
//
// What a remote program can make a store hold is bounded by the store's limit: an image
// whose declared size (raw width and height, a PNG's header) exceeds it is refused before
// it is inflated or decoded, and the bytes of an unfinished chunked transmission count
// against the limit (older images are evicted for them; one that cannot fit is dropped).
#pragma once

#include <cstdint>
#include <optional>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/kitty/graphics_image.h"
#include "terminal/kitty/graphics_storage.h"
#include "terminal/page/page.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal::kitty {

// Where the terminal's lock can be let go of for a while: the caller of execution that
// holds the lock releases it around `work`, so that the renderer and the host go on
// meanwhile; by default `work` simply runs.
class LockRelease {
 public:
  virtual void runUnlocked(void (*work)(void*), void* context) { work(context); }

 protected:
  ~LockRelease() = default;
};

// The terminal as execution sees it.
class TerminalView : public LockRelease {
 public:
  virtual ~TerminalView() = default;
  // The active screen's image store and rows.
  virtual ImageStorage& images() = 0;
  virtual page::PageList& pages() = 0;
  // The active screen's cursor: its tracked pin and its active-area position.
  virtual const page::PageList::Pin& cursorPin() const = 0;
  virtual page::Coordinate cursor() const = 0;
  virtual GridSize size() const = 0;
  // A line feed that scrolls at the bottom margin.
  virtual Result<void, page::Error> index() = 0;
  // 1-based row and column, clamped as the cursor-position control clamps them.
  virtual void setCursorPos(uint16_t row, uint16_t col) = 0;
};

// At most this many rows are stepped over after a placement: no image is taller than
// this many pixels, and a cell is at least one pixel high.
inline constexpr uint32_t kMaxCursorRows = kMaxDimension;

struct LoadResult {
  // The stored image, or while chunks are still expected the image being loaded.
  const Image* image = nullptr;
  // The placement of a transmit_and_display command whose image is complete.
  std::optional<Display> display;
  bool more = false;
};

// Runs one command; `policy` says which media loading may use (a surface fed by a
// remote host allows only direct data).
std::optional<Response> execute(Allocator allocator, TerminalView& terminal, const Command& command,
                                MediaPolicy policy = MediaPolicy::direct_only);

// A transmit or transmit_and_display command. `quiet` is the answer's quiet level,
// which a chunked transmission in progress may take over or change.
Response transmit(Allocator allocator, TerminalView& terminal, const Command& command,
                  MediaPolicy policy, uint8_t& quiet);
// Loads the command's image (or continues the chunked one) and, once it is complete,
// stores it within the byte limit.
Result<LoadResult, ImageError> loadAndAddImage(Allocator allocator, TerminalView& terminal,
                                               const Command& command, MediaPolicy policy);
// Places an image at the cursor.
Response display(TerminalView& terminal, const Display& d);

}  // namespace nuvix::terminal::kitty
