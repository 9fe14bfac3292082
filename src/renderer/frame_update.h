// The frame update: the renderer thread's per-tick step. Under the surface's
// renderer-state lock it refreshes its snapshot of the viewport and copies the little
// else it needs (preedit, pointer for link hovering, scrollbar); after the lock it finds
// the regex links, applies the search highlights, chooses the cursor shape and rebuilds
// the cells, then hands the draw its scrollbar, background colour and atlases.
//
//   SharedState shared{.terminal = &terminal};
//   FrameUpdate update(&grid, config);
//   update.updateFrame(renderer, shared, /*cursor_blink_visible=*/true);
//   renderer.drawFrame(false);
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "renderer/cell_rebuild.h"
#include "renderer/link_search.h"
#include "renderer/renderer.h"
#include "terminal/highlight.h"
#include "terminal/render/render_state.h"
#include "terminal/terminal.h"

namespace nuvix::renderer {

// What the surface shares with its renderer, under `mutex` (the renderer-state lock).
struct SharedState {
  struct Mouse {
    std::optional<terminal::page::Coordinate> point;  // the viewport cell under the pointer
    uint16_t mods = 0;                                // bit 3: super
  };

  std::mutex mutex;
  terminal::Terminal* terminal = nullptr;
  std::optional<std::vector<PreeditCodepoint>> preedit;
  Mouse mouse;
};

enum class FrameError : uint8_t { OutOfMemory, FontFailure, WuffsError };
std::string_view errorName(FrameError e);

class FrameUpdate {
 public:
  static constexpr uint64_t kResetInterval = 100'000;
  static constexpr uint16_t kSuperMods = 8;

  // `grid` must outlive the update, or be replaced with setGrid first.
  FrameUpdate(font::SharedGrid* grid, const DerivedConfig& config);
  ~FrameUpdate();
  FrameUpdate(const FrameUpdate&) = delete;
  FrameUpdate& operator=(const FrameUpdate&) = delete;

  // While synchronized output (DEC 2026) is on, the frame stays as it was, for at most
  // kSyncHoldLimit: a program that keeps the mode on under a nonstop feed (each update
  // starting as the last one ends, so no frame finds the mode off) is drawn all the same,
  // a frame each limit.
  static constexpr std::chrono::milliseconds kSyncHoldLimit{1000};

  Result<void, FrameError> updateFrame(
      Renderer& renderer, SharedState& shared, bool cursor_blink_visible,
      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  void setGrid(font::SharedGrid* grid);
  void changeConfig(const DerivedConfig& config);
  void setFocused(bool focused) { focused_ = focused; }
  // The search thread's results: every match in the viewport, and the selected one.
  // Copied; none clears.
  void setViewportMatches(std::optional<std::span<const terminal::highlight::Flattened>> m);
  void setSelectedMatch(std::optional<terminal::highlight::Flattened> m);

  terminal::render::RenderState& snapshot() { return *snapshot_; }
  const LinkSet& links() const { return links_; }
  CellBuilder& builder() { return builder_; }
  uint64_t updateCount() const { return update_count_; }
  std::optional<CursorStyle> lastCursorStyle() const { return last_cursor_; }

 private:
  void findHoverLinks(const SharedState& shared);
  void findRegexLinks();
  void redrawRowsWhoseLinksChanged();
  void applyHighlights();
  std::optional<CursorStyle> cursorStyle(bool has_preedit, bool blink_visible) const;
  void syncAtlases(Renderer& renderer);
  void clearMatches();

  Allocator alloc_ = Allocator::heap();
  // Replaced by a fresh one to start over (emplaced, since it cannot be assigned).
  std::optional<terminal::render::RenderState> snapshot_{std::in_place};
  uint64_t update_count_ = 0;
  // Since when synchronized output has kept every frame as it was.
  std::optional<std::chrono::steady_clock::time_point> sync_held_since_;
  CellBuilder builder_;
  DerivedConfig config_;
  bool focused_ = true;
  bool search_changed_ = false;
  std::vector<terminal::highlight::Flattened> viewport_matches_;
  bool has_viewport_matches_ = false;
  std::optional<terminal::highlight::Flattened> selected_match_;

  // Per frame, storage kept across frames: the cells drawn as links (the hovered link's
  // and the regex links'), the regex links alone (found again only when the text
  // changed) and the link cells of the frame before.
  LinkSet links_;
  LinkSet regex_links_;
  LinkSet shown_links_;
  ViewportText text_;
  std::vector<PreeditCodepoint> preedit_;
  std::optional<CursorStyle> last_cursor_;

  bool atlases_given_ = false;  // the renderer reads the grid's atlases
};

}  // namespace nuvix::renderer
