/*
 * Runs a private ImGui context for a host that delivers input at any time and asks for renders
 * when it likes. Input calls translate the host's values into events and append them to one queue;
 * buildFrame sets the time step, applies what the queue allows and runs one ImGui frame around the
 * core inspector's windows. glRender repeats that and draws the latest result. The GL back end is
 * optional: frames are built and input is consumed without it, and only the drawing is skipped.
 */
#include "inspector/embedded.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <new>

#include "font/embedded.h"
#include "inspector/inspector.h"
#include "os/log.h"

namespace nuvix::inspector {

namespace {

constexpr log::Scoped kLog{"embedded_window"};

using keys::ImKey;

// The left-hand modifier keys in the order the modifier bits go (shift, ctrl, alt, super).
constexpr std::array<ImKey, 4> kModifierKeys = {ImKey::LeftShift, ImKey::LeftCtrl, ImKey::LeftAlt,
                                                ImKey::LeftSuper};

}  // namespace

// The switch has no default label, so a compiler can warn when an enumerator is added without a
// name. The last return serves a value outside the enumeration.
std::string_view errorName(EmbeddedError e) {
  switch (e) {
    case EmbeddedError::OutOfMemory:
      return "OutOfMemory";
    case EmbeddedError::Unexpected:
      return "Unexpected";
  }
  return "Unexpected";
}

// The unique_ptr owns the object from the first step, so each early return runs the destructor,
// which copes with a context that was never created and a back end that was never started.
Result<std::unique_ptr<Embedded>, EmbeddedError> Embedded::create() {
  std::unique_ptr<Embedded> e(new (std::nothrow) Embedded());
  if (!e) return Err(EmbeddedError::OutOfMemory);
  e->context_ = ImGui::CreateContext();
  if (e->context_ == nullptr) return Err(EmbeddedError::OutOfMemory);
  // CreateContext leaves an already active context current, so without this line GetIO below could
  // configure another inspector's context.
  ImGui::SetCurrentContext(e->context_);

  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = "nuvix_embedded";
  io.ConfigFlags |= ImGuiConfigFlags_IsSRGB;
  // A null name keeps ImGui from loading or saving window settings in a file of the host's working
  // directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  keys::setKeyMap(io);

  // The program's own copy of the face: the atlas must not free it.
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  const std::span<const uint8_t> face = font::embedded::regular();
  io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(face.data()), static_cast<int>(face.size()),
                                 32.0f, &config, io.Fonts->GetGlyphRangesDefault());
  try {
    e->queue_.reserve(64);
  } catch (const std::bad_alloc&) {
    return Err(EmbeddedError::OutOfMemory);
  }
  return e;
}

Embedded::~Embedded() {
  if (context_ == nullptr) return;
  // The back end shuts down against the current context, so this context must be current and must
  // still exist when glShutdown runs; destroying it comes last.
  ImGui::SetCurrentContext(context_);
  glShutdown();
  ImGui::DestroyContext(context_);
}

void Embedded::setSize(uint32_t width, uint32_t height) {
  makeCurrent();
  ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
}

void Embedded::setContentScale(double scale) {
  makeCurrent();
  content_scale_ = scale;
  // ScaleAllSizes multiplies the sizes it finds, so scaling the live style would compound: two
  // calls with 2 would give 4. Starting from the defaults gives 2 each time. Fonts are not touched
  // by it.
  ImGuiStyle style;
  style.ScaleAllSizes(static_cast<float>(scale));
  ImGui::GetStyle() = style;
}

void Embedded::push(InputEvent event) {
  // A host that never renders must not grow the queue without bound: the oldest half
  // is applied at once (ImGui then sees the resulting state).
  if (queue_.size() >= kMaxQueued) {
    makeCurrent();
    // One call may stop early at a conflicting event, hence the loop. It ends because each call
    // starts with no recorded changes and so takes at least one event. Without conflicts a single
    // call can empty the whole queue.
    while (queue_.size() >= kMaxQueued / 2)
      applyQueuedInput();
  }
  try {
    queue_.push_back(std::move(event));
  } catch (const std::bad_alloc&) {
    kLog.warn("inspector input dropped err=error.OutOfMemory");
  }
}

void Embedded::mouseButton(uint32_t state, uint32_t button) {
  makeCurrent();
  // Buttons 1 to 3 become ImGui's indices 0 to 2. The test also keeps the index inside the
  // five-entry arrays used when the event is applied.
  if (button < 1 || button > 3) return;
  InputEvent e = InputEvent::of(InputEvent::Kind::button);
  e.index = static_cast<uint16_t>(button - 1);
  e.down = state == 1;
  push(std::move(e));
}

void Embedded::mousePos(double x, double y) {
  makeCurrent();
  InputEvent e = InputEvent::of(InputEvent::Kind::pos);
  // Scaled when queued, so a later change of the content scale does not move positions already
  // waiting. At scale 2, (100, 50) is queued as (200, 100).
  e.x = static_cast<float>(x * content_scale_);
  e.y = static_cast<float>(y * content_scale_);
  push(std::move(e));
}

void Embedded::mouseScroll(double x, double y) {
  makeCurrent();
  InputEvent e = InputEvent::of(InputEvent::Kind::wheel);
  e.x = static_cast<float>(x);
  e.y = static_cast<float>(y);
  push(std::move(e));
}

void Embedded::key(uint32_t action, uint32_t key, uint32_t mods) {
  makeCurrent();
  // The modifiers go in before the key so that they are set when it arrives, and before the range
  // test so that an unknown key still updates them. With mods 5, shift and alt are down, ctrl and
  // super up. Repeating an unchanged state is harmless, as it does not count as a change.
  for (size_t bit = 0; bit < kModifierKeys.size(); ++bit) {
    InputEvent m = InputEvent::of(InputEvent::Kind::key);
    m.index = static_cast<uint16_t>(kModifierKeys[bit]);
    m.down = (mods >> bit) & 1;
    push(std::move(m));
  }
  // Tested before the cast, so a number beyond the last accepted key never becomes a Key.
  if (key > static_cast<uint32_t>(input::key::Key::paste)) return;
  const std::optional<ImKey> k = keys::translate(static_cast<input::key::Key>(key));
  if (!k) return;
  InputEvent e = InputEvent::of(InputEvent::Kind::key);
  e.index = static_cast<uint16_t>(*k);
  e.down = action == 1 || action == 2;
  push(std::move(e));
}

void Embedded::text(const char* utf8) {
  makeCurrent();
  if (utf8 == nullptr || utf8[0] == 0) return;
  InputEvent e = InputEvent::of(InputEvent::Kind::text);
  try {
    // The host's string is copied because the event is applied later. The extra byte is the
    // terminating zero, which AddInputCharactersUTF8 needs to find the end.
    e.text.assign(utf8, utf8 + std::strlen(utf8) + 1);
  } catch (const std::bad_alloc&) {
    kLog.warn("inspector input dropped err=error.OutOfMemory");
    return;
  }
  push(std::move(e));
}

void Embedded::setFocus(bool focused) {
  makeCurrent();
  InputEvent e = InputEvent::of(InputEvent::Kind::focus);
  e.down = focused;
  push(std::move(e));
}

// Works on the current context, which push and buildFrame set beforehand. For a button that is up,
// a queued press, release and press take three calls: each applies one change and stops at the
// next. Events behind the stop wait too, even moves and text, so a delayed release still happens
// at the position where it was queued.
void Embedded::applyQueuedInput() {
  ImGuiIO& io = ImGui::GetIO();
  std::array<bool, 512> key_changed{};
  std::array<bool, 5> button_changed{};
  size_t used = 0;
  for (; used < queue_.size(); ++used) {
    InputEvent& e = queue_[used];
    bool stop = false;
    switch (e.kind) {
      case InputEvent::Kind::button:
        if (io.MouseDown[e.index] != e.down) {
          if (button_changed[e.index]) {
            // The break below leaves only the switch; the flag ends the loop before `used` counts
            // this event, so it stays first in the queue.
            stop = true;
            break;
          }
          button_changed[e.index] = true;
          io.MouseDown[e.index] = e.down;
        }
        break;
      case InputEvent::Kind::pos:
        io.MousePos = ImVec2(e.x, e.y);
        break;
      case InputEvent::Kind::wheel:
        // Wheel steps add up within a frame, and ImGui clears the sums when the frame ends.
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        break;
      case InputEvent::Kind::key:
        if (io.KeysDown[e.index] != e.down) {
          if (key_changed[e.index]) {
            stop = true;
            break;
          }
          key_changed[e.index] = true;
          io.KeysDown[e.index] = e.down;
        }
        break;
      case InputEvent::Kind::text:
        io.AddInputCharactersUTF8(e.text.data());
        break;
      case InputEvent::Kind::focus:
        io.AddFocusEvent(e.down);
        break;
    }
    if (stop) break;
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(used));
  // The modifier flags follow the left-hand modifier keys, which every key call reports.
  io.KeyShift = io.KeysDown[static_cast<size_t>(ImKey::LeftShift)] ||
                io.KeysDown[static_cast<size_t>(ImKey::RightShift)];
  io.KeyCtrl = io.KeysDown[static_cast<size_t>(ImKey::LeftCtrl)] ||
               io.KeysDown[static_cast<size_t>(ImKey::RightCtrl)];
  io.KeyAlt = io.KeysDown[static_cast<size_t>(ImKey::LeftAlt)] ||
              io.KeysDown[static_cast<size_t>(ImKey::RightAlt)];
  io.KeySuper = io.KeysDown[static_cast<size_t>(ImKey::LeftSuper)] ||
                io.KeysDown[static_cast<size_t>(ImKey::RightSuper)];
}

bool Embedded::glInit() {
  makeCurrent();
  // Makes a second call a restart, and leaves gl_ready_ false if the start below fails.
  glShutdown();
  if (ImGui_ImplOpenGL3_Init("#version 330 core")) {
    gl_ready_ = true;
  } else {
    kLog.warn("failed to initialize opengl backend");
  }
  return gl_ready_;
}

void Embedded::glShutdown() {
  if (!gl_ready_) return;
  makeCurrent();
  ImGui_ImplOpenGL3_Shutdown();
  gl_ready_ = false;
}

Result<void, EmbeddedError> Embedded::buildFrame(Inspector* core) {
  makeCurrent();
  ImGuiIO& io = ImGui::GetIO();
  if (gl_ready_) {
    ImGui_ImplOpenGL3_NewFrame();
  } else if (!io.Fonts->IsBuilt()) {
    // Without a back end the atlas is built here; its pixels are not used.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  }
  timespec now{};
  // A failure returns before the queue or the last time is touched, so the next frame can carry on
  // from both.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return Err(EmbeddedError::Unexpected);
  float delta = 0;
  if (last_frame_time_) {
    // The nanosecond part may be negative: from 10.9 s to 12.1 s is 2 - 0.8 = 1.2 s.
    const double elapsed = static_cast<double>(now.tv_sec - last_frame_time_->tv_sec) +
                           static_cast<double>(now.tv_nsec - last_frame_time_->tv_nsec) / 1e9;
    // ImGui accepts a zero step only on its first frame, so later ones get a floor, which matters
    // when two frames are built back to back.
    delta = static_cast<float>(elapsed > 0.00001 ? elapsed : 0.00001);
  }
  last_frame_time_ = now;
  io.DeltaTime = delta;
  last_delta_ = delta;
  // Must precede NewFrame, which works out clicks and key presses by comparing this state with the
  // previous frame's.
  applyQueuedInput();
  ImGui::NewFrame();
  if (core != nullptr) core->render();
  ImGui::Render();
  return ok();
}

Result<void, EmbeddedError> Embedded::glRender(uint32_t framebuffer, Inspector* core) {
  for (int i = 0; i < 2; ++i) {
    if (auto r = buildFrame(core); !r) {
      kLog.err("error rendering inspector err={}", r.error());
      return r;
    }
  }
  if (!gl_ready_) return ok();
  // The host's draw framebuffer is remembered and bound again after drawing, so its own rendering
  // continues where it was.
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
  return ok();
}

}  // namespace nuvix::inspector
