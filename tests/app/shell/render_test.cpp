// The chrome drawn headless: the indicator, a banner and the settings sheet painted with
// Cairo over a terminal-coloured ground, written as PNGs under the build directory for a
// person to look at, and checked at a few points.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

#include "app/shell/shell_fixture.h"
#include "runtime/app_theme.h"
#include "shell/app_scene.h"

namespace velmoterm::shell {
namespace {

using platform::ui::Rect;
using testing::ShellFixture;

class ReleaseChromeFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kReleaseChromeFontCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseChromeFontCaches);

void paintViewTree(cairo_t* cr, const platform::ui::View& view) {
  if (view.hidden()) return;
  cairo_save(cr);
  cairo_translate(cr, view.frame().x + view.translationX(), view.frame().y);
  cairo_push_group(cr);
  if (view.paint()) view.paint()(cr, view.frame().size());
  for (const auto& sub : view.subviews())
    paintViewTree(cr, *sub);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, view.alpha());
  cairo_restore(cr);
}

struct Picture {
  cairo_surface_t* surface;
  ~Picture() { cairo_surface_destroy(surface); }
  // The colour at a point as 0..255 (the ground is opaque).
  uint32_t at(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) +
                                              x * 4) &
           0xffffff;
  }
};

// The tree of `root` over the theme's terminal ground, at 2 pixels a point.
Picture render(const platform::ui::View& root, const std::string& name) {
  const Rect f = root.frame();
  Picture p{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(f.width * 2),
                                       static_cast<int>(f.height * 2))};
  cairo_t* cr = cairo_create(p.surface);
  cairo_scale(cr, 2, 2);
  const runtime::Color g = runtime::AppTheme::terminalBackground();
  cairo_set_source_rgb(cr, g.red, g.green, g.blue);
  cairo_paint(cr);
  // A few rows of "terminal" text, to see the glass over something.
  cairo_set_source_rgb(cr, 0.75, 0.7, 0.6);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (int row = 0; row < 60; ++row) {
    cairo_move_to(cr, 4, 14 + row * 14.0);
    cairo_show_text(cr, "user@host:~/src/velmoterm$ make -j4 && ./build/velmoterm");
  }
  paintViewTree(cr, root);
  cairo_destroy(cr);
  const std::string path = std::string(VELMOTERM_TEST_PNG_DIR) + "/" + name + ".png";
  EXPECT_EQ(cairo_surface_write_to_png(p.surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  return p;
}

class ChromeRenderTest : public ShellFixture {
 protected:
  ChromeRenderTest() {
    runtime::NuvixResolvedTheme theme = runtime::NuvixResolvedTheme::fallback();
    theme.background = runtime::Color::fromBytes(0x1f, 0x16, 0x12);  // the app's own theme
    theme.foreground = runtime::Color::fromBytes(0xec, 0xdc, 0xc8);
    runtime::AppTheme::applyNuvixResolvedTheme(theme);
    state.update(3, 0, {2, 5, 7});
    scene.install(root);
    scene.layout({430, 320}, 0);
  }
  ~ChromeRenderTest() override {
    runtime::AppTheme::applyNuvixResolvedTheme(runtime::NuvixResolvedTheme::fallback());
  }
  std::shared_ptr<platform::ui::View> root =
      std::make_shared<platform::ui::View>(Rect{0, 0, 430, 320});
  AppScene scene{{queue, nullptr, defaults, delegate, state}};
};

TEST_F(ChromeRenderTest, TheIndicatorAndABanner) {
  state.markUnread(7);
  delegate.willPresent(notification("Build finished", {{"tmux_window_id", 5}}, "",
                                    "velmoterm: 412 tests passed\n\n  \nrelease build in 3m12s, "
                                    "no warnings; the artefacts are in build/release"));
  const Picture p = render(*root, "shell_chrome_banner");
  // The active square (the first) is filled with the bright background, inside its corner;
  // its neighbour is fainter.
  const Rect frame = scene.indicator().view()->frame();
  const Rect first = scene.indicator().geometry().squares[0];
  const Rect second = scene.indicator().geometry().squares[1];
  const auto corner = [&](const Rect& s) {
    return p.at(static_cast<int>((frame.x + s.x + 3) * 2),
                static_cast<int>((frame.y + s.y + 3) * 2));
  };
  const runtime::Color bright = runtime::AppTheme::terminalBackgroundBright();
  EXPECT_NEAR(((corner(first) >> 16) & 0xff) / 255.0, bright.red, 0.03);
  EXPECT_NE(corner(first), corner(second));
  ASSERT_NE(scene.banner(), nullptr);
  EXPECT_EQ(scene.banner()->bodyLines().size(), 3u);  // the blank lines went, the rest wraps
}

TEST_F(ChromeRenderTest, TheSettingsSheet) {
  scene.layout({430, 640}, 0);
  root->setFrame({0, 0, 430, 640});
  scene.settingsSheet().present();
  scene.settingsSheet().press(TerminalSettingsSheet::Control::increase);
  const Picture p = render(*root, "shell_settings_sheet");
  // The sheet covers the lower half; the backdrop dims the upper.
  EXPECT_NE(p.at(10, 700), p.at(10, 10));
  EXPECT_EQ(scene.settingsSheet().stepper().valueText(), "7.1 pt");
}

}  // namespace
}  // namespace velmoterm::shell
