// The core side of a surface's inspector: what it records (key events, VT events), the
// recorder stream, and the windows' own state (cell picker, hover, selections). The
// surface owns it once attached; the output path feeds `recordOutputByte` under the
// renderer-state lock, the key and mouse paths call it on the host thread.
//
//   auto made = Inspector::create(surface);        // then surface.attachInspector(...)
//   inspector.render();                            // inside an ImGui frame
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "datastruct/alloc_error.h"
#include "datastruct/circ_buf.h"
#include "datastruct/result.h"
#include "inspector/vt_event.h"
#include "surface/inspector_link.h"
#include "surface/surface.h"
#include "terminal/vt/stream.h"

namespace nuvix::inspector {

using datastruct::AllocError;

namespace key {
using Event = surface::InspectorKeyEvent;
using Ring = datastruct::CircBuf<Event>;
inline constexpr size_t kMaxEvents = 50;
}  // namespace key

class Inspector final : public surface::InspectorLink {
 public:
  enum class CellPickState : uint8_t { idle, requested, selected };
  struct Hover {
    double x = 0;
    double y = 0;
    std::optional<terminal::page::PageList::Pin> pin;
  };

  // Both rings start with room for two events; OutOfMemory when that fails.
  static Result<std::unique_ptr<Inspector>, AllocError> create(surface::Surface& surface);
  // Frees every recorded event and the picked cell's code points.
  ~Inspector() override;
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // surface::InspectorLink.
  void recordOutputByte(uint8_t byte) override;
  Result<void, AllocError> recordKeyEvent(const key::Event& event) override;
  void setHover(double x, double y, std::optional<terminal::page::PageList::Pin> pin) override;
  bool cellPickRequested() const override { return cell_pick_ == CellPickState::requested; }
  void cellPicked(const surface::PickedCell& cell) override;

  // Draws the windows of one ImGui frame (the inspector's context is current).
  void render();

  // For the windows and for tests.
  surface::Surface& surface() { return surface_; }
  key::Ring& keyEvents() { return key_events_; }
  termio::VTEventRing& vtEvents() { return vt_events_; }
  termio::VTHandler& recorder() { return recorder_.handler(); }
  CellPickState cellPick() const { return cell_pick_; }
  const surface::PickedCell& pickedCell() const { return picked_; }
  const Hover& hover() const { return hover_; }
  // Frees the key events and restarts the VT numbering at 1.
  void clearKeyEvents();
  // Frees the VT events and restarts their numbering at 1.
  void clearVTEvents();
  // The Picker button: a picked cell is forgotten, the next left press picks.
  void requestCellPick();
  // Shows the tab of window `name` ("Screen", "Keyboard", …) in the next frame.
  void selectWindow(std::string_view name);

 private:
  explicit Inspector(surface::Surface& surface);
  // The key ring belongs to the host thread: this checks that every use is on it.
  void assertKeyThread();

  // The windows.
  void renderScreen();
  void renderModes();
  void renderKeyboard();
  void renderTerminalIO();
  void renderVTList();
  void renderFilterPopup();
  void renderCell();
  void renderSurfaceInfo();

  surface::Surface& surface_;
  Allocator alloc_;
  key::Ring key_events_;
  termio::VTEventRing vt_events_;
  ImGuiTextFilter filter_;
  terminal::vt::Stream<termio::VTHandler> recorder_;
  std::optional<std::thread::id> key_thread_;

  Hover hover_;
  CellPickState cell_pick_ = CellPickState::idle;
  surface::PickedCell picked_;
  std::optional<uint32_t> selected_sequence_;
  bool scroll_to_selected_ = false;
  bool keyboard_selection_ = false;
  bool layout_pending_ = true;
  std::string select_window_;
};

}  // namespace nuvix::inspector
