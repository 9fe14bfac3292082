// A headless render of every inspector window on a surface that received some output,
// written as PNGs into the build directory for a person to look at; the test checks that
// the frames were drawn (pixels other than the clear colour) and read back.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "inspector/inspector.h"
#include "platform/gpu/context.h"

namespace nuvix::inspector {
namespace {

constexpr uint32_t kWidth = 1400, kHeight = 900;

class InspectorRenderTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  void SetUp() override {
    openView();
    makeApp("");
    surface_ = newSurface();
    ASSERT_NE(surface_, nullptr);
    nuvix_surface_set_size(surface_, 800, 480);
  }
  void TearDown() override {
    if (surface_ != nullptr) nuvix_surface_free(surface_);
  }
  nuvix_surface_t surface_ = nullptr;
};

// An FBO of kWidth x kHeight on the current context.
struct Target {
  GLuint fbo = 0, texture = 0;
  Target() {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~Target() {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
  }
  void clear() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.05f, 0.05f, 0.08f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  platform::gpu::Pixels read() const {
    platform::gpu::Pixels p{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    std::vector<uint8_t> rows(p.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (uint32_t y = 0; y < kHeight; ++y)  // GL's rows go bottom to top
      std::copy_n(rows.data() + size_t{kHeight - 1 - y} * kWidth * 4, kWidth * 4,
                  p.rgba.data() + size_t{y} * kWidth * 4);
    return p;
  }
};

size_t paintedPixels(const platform::gpu::Pixels& p) {
  size_t n = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.at(x, y)[0] > 40 || p.at(x, y)[1] > 40 || p.at(x, y)[2] > 60) ++n;
  return n;
}

TEST_F(InspectorRenderTest, EveryWindowDrawsHeadlessToAPng) {
  feed(surface_,
       "\x1b]2;inspected\x07\x1b[1;31mred\x1b[0m plain \x1b[?2004h\x1b]8;;http://e.org\x07link"
       "\x1b]8;;\x07\r\n\x1b[5;20r\x1b(B");
  nuvix_inspector_t inspector = nuvix_surface_inspector(surface_);
  ASSERT_NE(inspector, nullptr);
  feed(surface_, "\x1b[2J\x1b[Hafter \x1b[1;32mgreen\x1b[0m\x1b]0;title\x07\x1b[?25l\x1b[?25h");
  nuvix_surface_key(surface_, [] {
    nuvix_input_key_s k{};
    k.action = NUVIX_ACTION_PRESS;
    k.keycode = 0x00;  // a
    k.text = "a";
    k.unshifted_codepoint = 'a';
    return k;
  }());

  auto context = platform::gpu::Context::create(view_->display(), nullptr);
  ASSERT_TRUE(context) << platform::gpu::errorName(context.error);
  platform::gpu::Context::Current current(*context.value);
  ASSERT_TRUE(current.ok());
  Target target;
  ASSERT_TRUE(nuvix_inspector_gl_init(inspector));
  nuvix_inspector_set_size(inspector, kWidth, kHeight);

  Inspector* core = static_cast<Inspector*>(surface_->core->inspector());
  ASSERT_NE(core, nullptr);
  // Open the first key event's details; select the newest VT event.
  {
    auto it = core->keyEvents().iterator(key::Ring::Direction::forward);
    if (key::Event* e = it.next()) e->expanded = true;
  }
  // Pick the cell of the bold green g (the surface's padding is 2 pixels, its cells 10
  // pixels wide).
  core->requestCellPick();
  nuvix_surface_mouse_pos(surface_, 65, 10, NUVIX_MODS_NONE);
  nuvix_surface_mouse_button(surface_, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT, NUVIX_MODS_NONE);
  nuvix_surface_mouse_button(surface_, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT, NUVIX_MODS_NONE);
  ASSERT_EQ(core->cellPick(), Inspector::CellPickState::selected);
  EXPECT_EQ(core->pickedCell().codepoint, static_cast<uint32_t>('g'));
  const char* windows[] = {"Screen", "Modes", "Keyboard", "Terminal IO", "Cell"};
  for (const char* window : windows) {
    SCOPED_TRACE(window);
    core->selectWindow(window);
    target.clear();
    nuvix_inspector_gl_render(inspector, target.fbo);
    if (std::string_view(window) == "Terminal IO") {
      // A click on the window gives it focus; Down then selects the newest event.
      nuvix_inspector_mouse_pos(inspector, 400, 800);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT);
      nuvix_inspector_key(inspector, NUVIX_ACTION_PRESS,
                          static_cast<uint32_t>(input::key::Key::arrow_down), 0);
      nuvix_inspector_key(inspector, NUVIX_ACTION_RELEASE,
                          static_cast<uint32_t>(input::key::Key::arrow_down), 0);
      nuvix_inspector_gl_render(inspector, target.fbo);
    }
    // A table sizes its columns from what the frame before drew: a window shown for the
    // first time settles in the next render, as a host drawing every frame sees it.
    target.clear();
    nuvix_inspector_gl_render(inspector, target.fbo);
    // The binding of the host's framebuffer is left as it was.
    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    const platform::gpu::Pixels pixels = target.read();
    EXPECT_GT(paintedPixels(pixels), size_t{20000});
    std::string name = window;
    for (char& c : name)
      c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string path = NUVIX_INSPECTOR_PNG_DIR;
    path.append("/inspector-").append(name).append(".png");
    EXPECT_EQ(platform::gpu::writePng(path, pixels), platform::gpu::Error::none) << path;
  }
  nuvix_inspector_gl_shutdown(inspector);
  nuvix_inspector_free(surface_);
}

}  // namespace
}  // namespace nuvix::inspector
