// The embedding side of an inspector: its own Dear ImGui context (font atlas, style, IO),
// the content scale, the frame clock and the OpenGL back end. Every call that reads or
// changes ImGui state makes the inspector's context current first and leaves it current.
//
// This ImGui keeps its input as state (keys and buttons down, one pointer position), so a
// press and a release between two frames would cancel out unseen. Input calls therefore
// queue events; each frame applies them in order and stops before an event that changes
// a key or button the frame has already changed, which waits for the next frame. A
// render builds two frames, so a click made between two renders is seen whole.
//
//   auto e = Embedded::create();
//   e->setSize(800, 600);
//   e->key(1, key_a, 0);
//   e->glInit();                       // with the host's GL context current
//   e->glRender(fbo, core_inspector);  // builds two frames, draws the second
#pragma once

#include <imgui.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "inspector/keys.h"

namespace nuvix::inspector {

class Inspector;

enum class EmbeddedError : uint8_t { OutOfMemory, Unexpected };
std::string_view errorName(EmbeddedError e);

class Embedded {
 public:
  // A new context with the interface font; the context is current when this returns.
  static Result<std::unique_ptr<Embedded>, EmbeddedError> create();
  // Shuts the GL back end down when it is up (the host's GL context must be current
  // then) and destroys the context.
  ~Embedded();
  Embedded(const Embedded&) = delete;
  Embedded& operator=(const Embedded&) = delete;

  ImGuiContext* context() const { return context_; }
  void makeCurrent() const { ImGui::SetCurrentContext(context_); }
  double contentScale() const { return content_scale_; }
  bool glReady() const { return gl_ready_; }

  void setSize(uint32_t width, uint32_t height);
  // A fresh default style scaled by `scale` replaces the context's style.
  void setContentScale(double scale);

  // Input (queued; see above). Buttons 1, 2 and 3 are left, right and middle; others
  // are dropped. `action`: 0 release, 1 press, 2 repeat; `key` an input::key::Key value.
  void mouseButton(uint32_t state, uint32_t button);
  void mousePos(double x, double y);
  void mouseScroll(double x, double y);
  void key(uint32_t action, uint32_t key, uint32_t mods);
  void text(const char* utf8);
  void setFocus(bool focused);
  size_t queuedInput() const { return queue_.size(); }

  // With the host's GL context current: (re)initialises the GL back end; false when it
  // does not start.
  bool glInit();
  void glShutdown();
  // Builds two frames (the core inspector's windows when there is one) and draws the
  // second into `framebuffer` (a GL framebuffer name, 0 the default), over what it
  // holds. Unexpected when the clock cannot be read; nothing is drawn then.
  Result<void, EmbeddedError> glRender(uint32_t framebuffer, Inspector* core);
  // One complete frame without drawing it: for the GL render and for tests.
  Result<void, EmbeddedError> buildFrame(Inspector* core);
  // The time step the last frame ran with.
  float lastDeltaTime() const { return last_delta_; }

  // Applies the queued input one frame may take (done at the start of each frame).
  void applyQueuedInput();

 private:
  struct InputEvent {
    enum class Kind : uint8_t { button, pos, wheel, key, text, focus };
    Kind kind = Kind::pos;
    uint16_t index = 0;  // button, or key number
    bool down = false;   // button, key, focus
    float x = 0;         // pos, wheel
    float y = 0;
    std::vector<char> text;

    static InputEvent of(Kind k) {
      InputEvent e;
      e.kind = k;
      return e;
    }
  };
  static constexpr size_t kMaxQueued = 4096;

  Embedded() = default;
  void push(InputEvent event);

  ImGuiContext* context_ = nullptr;
  double content_scale_ = 1.0;
  std::optional<timespec> last_frame_time_;
  bool gl_ready_ = false;
  float last_delta_ = 0;
  std::vector<InputEvent> queue_;
};

}  // namespace nuvix::inspector
