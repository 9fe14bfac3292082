// Images and custom shaders: the kitty preparation with many pinned placements and with
// a screen of placeholder cells (each run on every frame while a virtual placement
// exists), and a full synchronous frame with 0, 1 and 2 custom shaders. Aims: the pinned
// preparation well under a millisecond for 100 placements of cached images, the
// placeholder scan of 200 × 60 cells under a millisecond, and each custom shader pass
// adding less than a plain frame costs.
#include <benchmark/benchmark.h>
#include <glslang/Include/glslang_c_interface.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gpu/headless.h"
#include "renderer/renderer.h"
#include "terminal/handlers/readonly.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/terminal.h"
#include "terminal/terminal_kitty.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer {
namespace {

struct Host final : HostMessages {
  bool rendererHealth(Health) override { return true; }
  bool scrollbar(const Scrollbar&) override { return true; }
};

struct Headless {
  std::unique_ptr<platform::gpu::HeadlessView> view;
  Host host;
  std::unique_ptr<Renderer> renderer;

  Headless(double w, double h, const DerivedConfig& config) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    view = std::move(platform::gpu::HeadlessView::create().value);
    view->setBounds(w, h);
    renderer =
        std::move(*Renderer::create({view->display(), &view->context(), view.get(), 1.0, &host},
                                    config, Size{uint32_t(w), uint32_t(h), 10, 20, {}}));
  }
};

void kitty(terminal::Terminal& t, const std::string& body) {
  terminal::kitty::CommandParser parser(Allocator::heap());
  for (char c : body)
    (void)parser.feed(static_cast<uint8_t>(c));
  auto command = parser.complete();
  if (command) terminal::executeKittyGraphics(Allocator::heap(), t, *command);
}

struct KittyTerminal {
  terminal::Terminal t;
  terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream{
      terminal::handlers::ReadonlyHandler{&t}, Allocator::heap()};
  KittyTerminal() {
    terminal::Terminal::Options o;
    o.cols = 200;
    o.rows = 60;
    (void)t.init(Allocator::heap(), o);
    t.setPixelSize(2000, 1200);
  }
  ~KittyTerminal() { t.deinit(); }
};

void BM_PrepKittyPinned(benchmark::State& state) {
  Headless h(2000, 1200, {});
  KittyTerminal k;
  // 100 images of 1 × 1 transparent pixel ("AAAAAA==" is 4 zero bytes), each placed at
  // a cell of its own.
  for (int i = 1; i <= 100; ++i) {
    kitty(k.t, "a=t,f=32,s=1,v=1,q=2,i=" + std::to_string(i) + ";AAAAAA==");
    k.t.setCursorPos(uint16_t(i % 60), uint16_t(i));
    kitty(k.t, "a=p,c=2,r=1,q=2,i=" + std::to_string(i));
  }
  for (auto _ : state) {
    k.t.screen().kitty_images.dirty = true;
    benchmark::DoNotOptimize(h.renderer->prepKittyGraphics(k.t));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_PrepKittyPinned)->Unit(benchmark::kMicrosecond);

void BM_PrepKittyPlaceholders(benchmark::State& state) {
  Headless h(2000, 1200, {});
  KittyTerminal k;
  kitty(k.t, "a=t,f=32,s=1,v=1,q=2,i=5;AAAAAA==");
  kitty(k.t, "a=p,U=1,i=5,c=200,r=60,q=2");
  std::string screen = "\x1b[H\x1b[38;5;5m";
  for (int i = 0; i < 200 * 60; ++i)
    screen += "\xf4\x8e\xbb\xae";
  (void)k.stream.nextSlice(screen);
  for (auto _ : state)
    benchmark::DoNotOptimize(h.renderer->prepKittyGraphics(k.t));
  state.SetItemsProcessed(int64_t(state.iterations()) * 200 * 60);
}
BENCHMARK(BM_PrepKittyPlaceholders)->Unit(benchmark::kMicrosecond);

void BM_FrameWithCustomShaders(benchmark::State& state) {
  glslang_initialize_process();
  const std::string path = "/tmp/nuvix_bench_invert.glsl";
  std::ofstream(path) << "void mainImage(out vec4 c, in vec2 p) {\n"
                         "  vec4 t = texture(iChannel0, p / iResolution.xy);\n"
                         "  c = vec4(vec3(t.a) - t.rgb, t.a);\n}\n";
  DerivedConfig config;
  for (int64_t i = 0; i < state.range(0); ++i)
    config.custom_shaders.push_back({path, false});
  Headless h(800, 600, config);
  for (auto _ : state)
    benchmark::DoNotOptimize(h.renderer->drawFrame(true));
  h.renderer.reset();
  std::remove(path.c_str());
  glslang_finalize_process();
}
BENCHMARK(BM_FrameWithCustomShaders)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::renderer
