// The keyboard drawn headless: its view tree painted with Cairo into an image (each view
// at its frame with its alpha, clipped to what it may paint), written as a PNG under the
// build directory, checked at a few points against the palette and compared with the
// stored image under tests/fixtures/keyboard (NUVIX_UPDATE_GOLDEN=1 stores it anew).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keyboard/direction_pad.h"
#include "keyboard/key_appearance.h"
#include "keyboard/key_fonts.h"
#include "keyboard/key_grid.h"
#include "keyboard/keyboard_host_view.h"
#include "keyboard_fixture.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/view.h"

namespace velmoterm::keyboard {
namespace {

using testing::KeyboardFixture;
namespace ui = platform::ui;

// The window: room above the keyboard for callouts and the direction pad's disc.
constexpr double kRenderAbove = 100;
constexpr ui::Size kRenderWindow{390, 272 + kRenderAbove};

// The key faces leave fonts in Cairo's and fontconfig's caches: released at exit, so that
// the leak check sees only real leaks.
class ReleaseFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override {
    velmoterm::keyboard::releaseKeyFontFaces();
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
  if (view.paint()) {
    cairo_save(cr);
    const ui::Insets out = view.paintOutsets();
    cairo_rectangle(cr, -out.left, -out.top, view.frame().width + out.left + out.right,
                    view.frame().height + out.top + out.bottom);
    cairo_clip(cr);
    view.paint()(cr, view.frame().size());
    cairo_restore(cr);
  }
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

// How many pixels of two images differ by more than `tolerance` in a channel (every pixel
// when their sizes differ).
size_t differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
    return static_cast<size_t>(w) * static_cast<size_t>(h) + 1;
  size_t count = 0;
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                       y * cairo_image_surface_get_stride(a));
    const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                       y * cairo_image_surface_get_stride(b));
    for (int x = 0; x < w; ++x)
      for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((ra[x] >> shift) & 0xff);
        const int cb = static_cast<int>((rb[x] >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) {
          ++count;
          break;
        }
      }
  }
  return count;
}

class KeyboardRenderTest : public KeyboardFixture {
 protected:
  KeyboardRenderTest() {
    root->addSubview(host.view());
    host.layout(kRenderWindow);
    host.didAppear(/*active=*/true);
  }

  // A key's frame in window points.
  Rect frameOf(const std::string& id) {
    const KeyboardLayer layer = host.state().layer();
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
    for (const KeyGridKey& k : layoutKeyGrid(rows, layer, kRenderWindow.width).keys)
      if (k.definition->id == id)
        return {k.frame.x, k.frame.y + host.view()->frame().y, k.frame.width, k.frame.height};
    ADD_FAILURE() << "no key " << id;
    return {};
  }

  // Paints the window, writes it as a PNG beside the test binary and compares it with
  // the stored image of the same name.
  Rendered render(const std::string& name) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kRenderWindow.width),
                                   static_cast<int>(kRenderWindow.height));
    cairo_t* cr = cairo_create(surface);
    paintTree(cr, *root);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const std::string file = "keyboard-" + name + ".png";
    const std::string path = std::string(VELMOTERM_TEST_PNG_DIR) + "/" + file;
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    const std::string stored = std::string(VELMOTERM_KEYBOARD_FIXTURES_DIR) + "/" + file;
    if (std::getenv("NUVIX_UPDATE_GOLDEN") != nullptr) {
      EXPECT_EQ(cairo_surface_write_to_png(surface, stored.c_str()), CAIRO_STATUS_SUCCESS);
    } else {
      cairo_surface_t* want = cairo_image_surface_create_from_png(stored.c_str());
      if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS) {
        ADD_FAILURE() << "no stored image " << stored;
      } else {
        // Antialiasing may differ a little between builds; a changed look does not.
        const size_t differing = differingPixels(surface, want, 24);
        EXPECT_LE(differing, 200u) << name << ": compare " << path << " with " << stored;
      }
      cairo_surface_destroy(want);
    }
    return {surface};
  }

  // A point inside a key, clear of its face and border: 4 pt in from its bottom left.
  static std::pair<double, double> fillPoint(Rect f) { return {f.x + 4, f.y + f.height - 4}; }

  std::shared_ptr<ui::View> root =
      std::make_shared<ui::View>(ui::Rect{0, 0, kRenderWindow.width, kRenderWindow.height});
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
    // Within 5 pt of the window's edge no key is drawn: the background shows there.
    const KeyColor edge = idle.at(4.5, q.y + q.height / 2);
    EXPECT_GT(std::abs(edge.red - p.keyCharacterIdle.red), 0.05);
    expectColor(idle.at(q.x + 1.5, q.y + q.height / 2), p.keyCharacterIdle, "q past the mask");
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

TEST_F(KeyboardRenderTest, APressedKeyShrinksAndShowsItsCallout) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  const Rect q = frameOf("char-q");
  touches.fingerDown(1, {q.x + q.width / 2, q.y + q.height / 2});
  const Rendered pressed = render("q-callout");
  // Scaled to 0.95 about its centre, the key leaves its frame's edge to the callout's key
  // part, which has the pressed fill too.
  expectColor(pressed.at(q.x + q.width / 2, q.y + q.height - 6), p.keyCharacterPressed,
              "q pressed");
  // The bubble stands over the row above, centred on the key.
  const double bubbleMiddle = q.y + (-78 + 31) * 0.95 + q.height / 2 * 0.05;
  expectColor(pressed.at(q.x + q.width / 2 + 20, bubbleMiddle), p.keyCharacterPressed,
              "the bubble");
  // The letter's ink lies in the bubble's middle.
  bool ink = false;
  for (double dx = -6; dx <= 6 && !ink; dx += 1)
    ink = pressed.at(q.x + q.width / 2 + dx, bubbleMiddle).red > 0.8;
  EXPECT_TRUE(ink);
  touches.fingerUp(1, {q.x + q.width / 2, q.y + q.height / 2});
}

TEST_F(KeyboardRenderTest, TheDirectionPadAtItsSecondTier) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  const Rect pad = frameOf("key-dpad");
  const ui::Point c{pad.x + pad.width / 2, pad.y + pad.height / 2};
  touches.fingerDown(1, c);
  // Progress 0.5: 30 pt of dead zone and half of the 250 pt rate-gain distance.
  touches.fingerMoved(1, {c.x + 155, c.y});
  const Rendered steered = render("dpad-second-tier");
  // The disc fills the pad's surroundings, over the row below.
  expectColor(steered.at(c.x - 40, c.y + 40), p.dpadBackground, "the disc");
  // The right arm glows in the active colour 62 pt from the centre; the left one does not.
  bool active = false;
  for (double dx = -8; dx <= 8 && !active; dx += 1) {
    const KeyColor k = steered.at(c.x + 62 + dx, c.y);
    active = std::abs(k.red - p.dpadActiveArrow.red) < 0.08 &&
             std::abs(k.blue - p.dpadActiveArrow.blue) < 0.08;
  }
  EXPECT_TRUE(active);
  touches.fingerUp(1, {c.x + 155, c.y});
}

TEST_F(KeyboardRenderTest, TheDictationKeyWhileRecordingAndProcessing) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  const Rect mic = frameOf("key-dictation");
  router.capturing = true;
  host.dictationDidChange();
  {
    const Rendered recording = render("dictation-recording");
    // Drawn 8 % larger than its slot, in the destructive colour; the others dimmed.
    expectColor(recording.at(mic.x + 2, mic.y + mic.height / 2), p.destructiveKey, "recording");
    const auto [qx, qy] = fillPoint(frameOf("char-q"));
    EXPECT_LT(recording.at(qx, qy).red, p.keyCharacterIdle.red - 0.05);
  }
  router.capturing = false;
  router.processing = true;
  host.dictationDidChange();
  {
    const Rendered processing = render("dictation-processing");
    const auto [x, y] = fillPoint(mic);
    expectColor(processing.at(x, y), p.processingKey, "processing");
  }
}

}  // namespace
}  // namespace velmoterm::keyboard
