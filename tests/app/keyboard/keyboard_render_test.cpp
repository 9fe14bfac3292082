// The keyboard drawn headless: its view tree painted with Cairo into an image (each view
// at its frame with its alpha), written as a PNG under the build directory and checked
// at a few points against the palette.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "keyboard/key_appearance.h"
#include "keyboard/key_grid.h"
#include "keyboard/keyboard_host_view.h"
#include "keyboard_fixture.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/view.h"

namespace velmoterm::keyboard {
namespace {

using testing::KeyboardFixture;
namespace ui = platform::ui;

constexpr ui::Size kKeyboardArea{390, 272};

// The key faces leave fonts in Cairo's and fontconfig's caches: released at exit, so that
// the leak check sees only real leaks.
class ReleaseFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kReleaseFontCaches = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

void paintTree(cairo_t* cr, const ui::View& view) {
  if (view.hidden()) return;
  cairo_save(cr);
  cairo_translate(cr, view.frame().x, view.frame().y);
  cairo_push_group(cr);
  if (view.paint()) view.paint()(cr, view.frame().size());
  for (const auto& sub : view.subviews())
    paintTree(cr, *sub);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, view.alpha());
  cairo_restore(cr);
}

struct Rendered {
  cairo_surface_t* surface;
  ~Rendered() { cairo_surface_destroy(surface); }
  // The colour at a point, unpremultiplied, 0..1.
  KeyColor at(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t px = *reinterpret_cast<const uint32_t*>(data + static_cast<int>(y) * stride +
                                                           static_cast<int>(x) * 4);
    const double a = ((px >> 24) & 0xff) / 255.0;
    const auto channel = [&](int shift) { return a > 0 ? ((px >> shift) & 0xff) / 255.0 / a : 0; };
    return {channel(16), channel(8), channel(0), a};
  }
};

class KeyboardRenderTest : public KeyboardFixture {
 protected:
  KeyboardRenderTest() {
    root->addSubview(host.view());
    host.layout(kKeyboardArea);
    host.didAppear(/*active=*/true);
  }

  Rect frameOf(const std::string& id) {
    const KeyboardLayer layer = host.state().layer();
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
    for (const KeyGridKey& k : layoutKeyGrid(rows, layer, kKeyboardArea.width).keys)
      if (k.definition->id == id) return k.frame;
    ADD_FAILURE() << "no key " << id;
    return {};
  }

  Rendered render(const std::string& name) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(kKeyboardArea.width), static_cast<int>(kKeyboardArea.height));
    cairo_t* cr = cairo_create(surface);
    paintTree(cr, *root);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const std::string path = std::string(VELMOTERM_TEST_PNG_DIR) + "/keyboard-" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    return {surface};
  }

  // A point inside a key, clear of its face and border: 4 pt in from its bottom left.
  static std::pair<double, double> fillPoint(Rect f) { return {f.x + 4, f.y + f.height - 4}; }

  std::shared_ptr<ui::View> root =
      std::make_shared<ui::View>(ui::Rect{0, 0, kKeyboardArea.width, kKeyboardArea.height});
  KeyboardHostView host{router, queue, engine};
  ui::TouchRouter touches{root, queue};
};

void expectColor(KeyColor got, KeyColor want, const char* what) {
  EXPECT_NEAR(got.red, want.red, 0.02) << what;
  EXPECT_NEAR(got.green, want.green, 0.02) << what;
  EXPECT_NEAR(got.blue, want.blue, 0.02) << what;
}

TEST_F(KeyboardRenderTest, KeysShowTheirFillsByState) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  {
    const Rendered idle = render("letters");
    const auto [qx, qy] = fillPoint(frameOf("char-q"));
    expectColor(idle.at(qx, qy), p.keyCharacterIdle, "q idle");
    const auto [cx, cy] = fillPoint(frameOf("key-ctrl"));
    expectColor(idle.at(cx, cy), p.keyModifierIdle, "ctrl idle");
    // Between two keys the background shows.
    const Rect q = frameOf("char-q");
    const KeyColor gap = idle.at(q.x + q.width + 3.5, q.y + q.height / 2);
    EXPECT_GT(std::abs(gap.red - p.keyCharacterIdle.red), 0.05);
  }
  host.state().activateCapsLock();
  {
    const Rendered caps = render("caps-lock");
    const auto [sx, sy] = fillPoint(frameOf("key-\u21E7"));
    expectColor(caps.at(sx, sy), p.keyLockedModifierIdle, "shift in caps lock");
  }
  host.state().handleModifierTap(ModifierKey::ctrl);
  host.state().handleModifierTap(ModifierKey::ctrl);
  ASSERT_TRUE(host.state().isModifierLocked(ModifierKey::ctrl));
  {
    const Rendered locked = render("ctrl-locked");
    const auto [cx, cy] = fillPoint(frameOf("key-ctrl"));
    expectColor(locked.at(cx, cy), p.keyLockedModifierIdle, "ctrl locked");
  }
}

TEST_F(KeyboardRenderTest, APressedKeyShrinksAndTakesItsPressedFill) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  const Rect q = frameOf("char-q");
  touches.fingerDown(1, {q.x + q.width / 2, q.y + q.height / 2});
  const Rendered pressed = render("q-pressed");
  expectColor(pressed.at(q.x + 5, q.y + q.height - 5), p.keyCharacterPressed, "q pressed");
  // Scaled to 0.95 about its centre, the key leaves its frame's edge to the background.
  const KeyColor edge = pressed.at(q.x + 0.5, q.y + q.height / 2);
  EXPECT_GT(std::abs(edge.red - p.keyCharacterPressed.red), 0.05);
  touches.fingerUp(1, {q.x + q.width / 2, q.y + q.height / 2});
}

}  // namespace
}  // namespace velmoterm::keyboard
