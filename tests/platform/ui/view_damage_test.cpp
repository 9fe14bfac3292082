// The window draws again only where its views changed: a window kept across presents and
// drawn within the views' damage must look exactly like one drawn whole each time.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/gpu/headless.h"
#include "platform/ui/surface_compositor.h"
#include "platform/ui/view_compositor.h"

namespace platform::ui {
namespace {

// Two tests drive ViewCompositor's damage tracking in a headless GL context. The first applies
// cumulative changes to one view tree, redraws only the reported rectangle of a kept texture, and
// compares its bytes with a full draw by a second compositor into a new texture. The second checks
// only the reported rectangle. In both, damage() comes before composite(), because it compares the
// tree with what that compositor drew last.
constexpr gpu::PixelSize kWindow{90, 60};

// A colour target of the current context, read back as stored.
class DamageTarget {
 public:
  // Needs a current context, and leaves the new framebuffer bound, so whatever is drawn next lands
  // in it.
  DamageTarget() {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWindow.width, kWindow.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    // The attachment below goes to whichever framebuffer is bound, so this must come first.
    bind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  }
  ~DamageTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }
  std::vector<uint8_t> read() const {
    bind();
    std::vector<uint8_t> out(size_t{kWindow.width} * kWindow.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWindow.width, kWindow.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

 private:
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};

// Paints only the left three quarters of the view: one 8 points wide is filled for 6. The colours
// are captured by value because the painter outlives this call.
View::Paint solid(double r, double g, double b, double a = 1) {
  return [r, g, b, a](cairo_t* cr, Size size) {
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_rectangle(cr, 0, 0, size.width * 0.75, size.height);
    cairo_fill(cr);
  };
}

TEST(ViewDamage, DrawingOnlyTheDamageLooksLikeDrawingEverything) {
  // Must precede the context's creation; the final 0 keeps a value the environment already has.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto host = gpu::HeadlessView::create();
  ASSERT_TRUE(host);
  gpu::Context::Current current(host.value->context());
  ASSERT_TRUE(current.ok());
  auto ground = SurfaceCompositor::create();
  auto kept = ViewCompositor::create();
  // A compositor of its own, so that the full draws leave the record in `kept` alone.
  auto fresh = ViewCompositor::create();
  ASSERT_TRUE(ground && kept && fresh);
  const Rgb kGround{0.1, 0.2, 0.3};

  auto root = std::make_shared<View>(Rect{0, 0, 60, 40});  // points, at 1.5 pixels each
  auto panel = std::make_shared<View>(Rect{2, 20, 50, 18});
  panel->setPaint(solid(0.2, 0.6, 0.2, 0.8));
  // At 1.5 the fractional frame puts the key's edges inside pixels, so the damage has to include
  // partly covered ones.
  auto key = std::make_shared<View>(Rect{3.3, 2.5, 9.7, 7});
  key->setPaint(solid(0.9, 0.9, 0.1));
  auto badge = std::make_shared<View>(Rect{40, 1, 12, 12});
  badge->setPaint(solid(0.8, 0.1, 0.1, 0.6));
  root->addSubview(panel);
  panel->addSubview(key);
  root->addSubview(badge);
  auto late = std::make_shared<View>(Rect{20, 5, 8, 8});
  late->setPaint(solid(0.1, 0.1, 0.9));
  auto other = std::make_shared<View>(Rect{36, 6, 8, 8});
  other->setPaint(solid(0.9, 0.5, 0.1, 0.7));

  struct Change {
    const char* name;
    std::function<void()> apply;
    // True where the step must yield empty damage.
    bool unchanged = false;
  };
  // Order matters, since each step starts from the tree the last one left. Restacking the panel
  // changes nothing because it lies at y 18 to 36, below the badge and `late`, which end at 13.
  const Change changes[] = {
      {"first present", [] {}},
      {"nothing", [] {}, true},
      {"a key slides", [&] { key->setTranslationX(7.25); }},
      {"a badge fades", [&] { badge->setAlpha(0.3); }},
      {"a key repaints", [&] { key->setPaint(solid(0.3, 0.9, 0.9)); }},
      {"a panel moves",
       [&] {
         panel->setFrame({4.5, 18, 50, 18});
       }},
      {"a badge hides", [&] { badge->setHidden(true); }},
      {"a view comes", [&] { root->addSubview(late); }},
      {"a badge shows", [&] { badge->setHidden(false); }},
      {"views that do not meet restack", [&] { root->addSubview(panel); }, true},
      {"a view slides over another",
       [&] {
         // Now painted at x 36 to 42, it meets the badge, painted from 40, so the later restack of
         // the translucent badge changes pixels.
         late->setFrame({36, 6, 8, 8});
       }},
      {"views that meet restack", [&] { root->addSubview(badge); }},
      {"one view goes as another comes",
       [&] {
         // `other` takes the very frame `late` had, so comparing frames alone would miss the swap.
         late->removeFromSuperview();
         root->addSubview(other);
       }},
  };
  DamageTarget window;  // kept across presents
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply();
    // The previous round's `whole` left framebuffer 0 bound when it was destroyed.
    window.bind();
    const gpu::PixelRect damage = kept->damage(*root, kWindow, 1.5);
    // Reporting the whole window each time would pass the pixel comparison but fail here.
    EXPECT_EQ(damage.empty(), c.unchanged);
    if (!damage.empty()) {
      // The ground is laid again first, otherwise translucent views would blend over their own
      // earlier image.
      ground->composite(nullptr, kWindow, kGround, &damage);
      kept->composite(*root, kWindow, 1.5, &damage);
      // A scissor left on would also clip the full draw below.
      glDisable(GL_SCISSOR_TEST);
    }
    const std::vector<uint8_t> got = window.read();

    // Its constructor binds it, so the next two draws go here and not to `window`.
    DamageTarget whole;
    ground->composite(nullptr, kWindow, kGround);
    fresh->composite(*root, kWindow, 1.5);
    const std::vector<uint8_t> want = whole.read();
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i)
      differing += got[i] != want[i];
    EXPECT_EQ(differing, 0u);
  }
  ground.reset();
  kept.reset();
  fresh.reset();
}

// Keys in a row, each with room above for a bubble it paints only while pressed: a press
// restacks the row and repaints one key, and only that key's painting is damaged.
TEST(ViewDamage, APressDamagesWhereThePressedViewPaintsNotTheRoomOfItsRow) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto host = gpu::HeadlessView::create();
  ASSERT_TRUE(host);
  gpu::Context::Current current(host.value->context());
  ASSERT_TRUE(current.ok());
  auto compositor = ViewCompositor::create();
  ASSERT_TRUE(compositor);
  DamageTarget window;

  auto root = std::make_shared<View>(Rect{0, 0, 60, 40});
  std::vector<std::shared_ptr<View>> keys;
  for (int i = 0; i < 6; ++i) {
    auto key = std::make_shared<View>(Rect{1.0 + i * 10, 30, 8, 8});
    // The keys are 2 points apart, so these rooms overlap their neighbours although the paintings
    // do not.
    key->setPaintOutsets({25, 6, 1, 6});
    key->setPaint(solid(0.9, 0.9, 0.9));
    root->addSubview(key);
    keys.push_back(key);
  }
  // Records the unpressed row; without this the next damage would count as a first present.
  compositor->damage(*root, kWindow, 1.5);
  compositor->composite(*root, kWindow, 1.5);

  // The third key grows a bubble and goes over its neighbours.
  keys[2]->setPaint([](cairo_t* cr, Size size) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, -20, size.width, size.height + 20);
    cairo_fill(cr);
  });
  // Adding the others in reverse changes their order too, which must add no damage.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    if (*it != keys[2]) root->addSubview(*it);
  root->addSubview(keys[2]);
  const gpu::PixelRect pressed = compositor->damage(*root, kWindow, 1.5);
  // The key's painting at 1.5 pixels a point: x 21 to 27 points, y 10 to 38, and the two
  // pixels the filter may touch around it.
  EXPECT_GE(pressed.x, 21 * 1.5 - 3);
  // The key starts at 1 + 2 * 10 = 21 points and is 8 wide, so its right edge is 29 points, or
  // 43.5 pixels, and the limit 46.5.
  EXPECT_LE(pressed.x + pressed.width, 29 * 1.5 + 3);
  EXPECT_GE(pressed.y, 10 * 1.5 - 3);
  EXPECT_LE(pressed.y + pressed.height, 38 * 1.5 + 3);
  EXPECT_FALSE(pressed.empty());
  compositor.reset();
}

}  // namespace
}  // namespace platform::ui
