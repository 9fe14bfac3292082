/*
 * Draws small images on a headless GL device and compares the pixels read back with values
 * computed on the CPU. The fixture supplies a view and a device, and a drawing helper takes a
 * fragment shader from pipeline and target through a render pass and a commit to the pixels. GL
 * objects are made and released while the device's context is current, which decides the order of
 * many scopes here. Other tests follow completion handlers on their own thread, measure the heap
 * around program builds, or check layers that need no GL.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu_fixture.h"
#include "platform/gpu/pipeline.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That second test is
// nested because a compiler without __has_feature could not parse it within a joined condition.
#define NUVIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVIX_TEST_ASAN 1
#endif
#endif
#ifdef NUVIX_TEST_ASAN
// The sanitizer runtime's count of the bytes allocated (its allocator serves malloc).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace platform::gpu {
namespace {

using testing::GpuTest;
using testing::kFullScreenVertex;

// The sRGB curve from a stored value to linear light, for inputs from 0 to 1. Byte 128, about
// 0.502, becomes about 0.216, which is byte 55.
double decode(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of decode: linear 0.5 becomes about 0.735, which is byte 188.
double encode(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
// Clamps first, then rounds to the nearest byte: 1.3 gives 255, and 0.5 gives 127.5 and so 128.
int byteOf(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Draws a full-screen triangle with `fragment` into a new `w` by `h` target of `format`
// (cleared to `clear` first) and reads it back.
class DrawTest : public GpuTest {
 protected:
  // A failed pipeline or target gives an empty Pixels, which is why callers assert the width
  // before they read any pixel.
  Pixels draw(PixelFormat format, const char* fragment, bool blending,
              const std::array<float, 4>& clear, const Texture* texture = nullptr,
              const Buffer* texels = nullptr, uint32_t w = 4, uint32_t h = 2) {
    // Declared first so that it is destroyed last: the pipeline and the target below are released
    // while this context is still current.
    Context::Current current(device_->context());
    EXPECT_TRUE(current.ok());
    // The units match the slots filled in the step below: image is texture 0 and texels is buffer
    // 2.
    const std::pair<const char*, GLint> samplers[] = {{"image", 0}, {"texels", 2}};
    PipelineDescriptor d{kFullScreenVertex, fragment, {}, 0, blending, samplers, nullptr};
    std::string log;
    auto pipeline = Pipeline::create(d, &log);
    EXPECT_TRUE(pipeline) << errorName(pipeline.error) << log;
    auto target = Target::create(device_->shareGroup(), format, w, h, 0);
    EXPECT_TRUE(target) << errorName(target.error);
    if (!pipeline || !target) return {};
    CommandBuffer commands = device_->commandBuffer();
    {
      // The pass has a block of its own, so it has ended before the commands are committed.
      RenderPass pass(*target.value, &clear);
      Step step;
      step.pipeline = pipeline.value.get();
      step.textures[0] = texture;
      step.buffers[2] = texels;
      step.vertex_count = 3;
      step.instance_count = 1;
      pass.step(step);
    }
    EXPECT_EQ(commands.commitAndWait(target.value->image().get()), CommandStatus::completed);
    view_->layer()->setContents(target.value->image());
    auto pixels = view_->readBack();
    EXPECT_TRUE(pixels) << errorName(pixels.error);
    // The layer lets go of the image before the target that made it is destroyed.
    view_->layer()->setContents(nullptr);
    return pixels.value;
  }
};

TEST_F(GpuTest, DeviceContextIsCurrentOnlyInsideItsScope) {
  EXPECT_GE(device_->maxTextureSize(), 8192u);
  // Setting up leaves no context current, so GL work in a test needs a scope of its own.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  {
    Context::Current current(device_->context());
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(eglGetCurrentContext(), device_->context().handle());
    {
      // A nested scope of another context restores the outer one.
      Context::Current host(view_->context());
      EXPECT_EQ(eglGetCurrentContext(), view_->context().handle());
    }
    EXPECT_EQ(eglGetCurrentContext(), device_->context().handle());
  }
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(DrawTest, TextureFormatsSampleAsRgba) {
  // Samples texel (0, 0) into a target without colour encoding.
  const char* fragment = R"(#version 330 core
uniform sampler2D image;
out vec4 color;
void main() { color = texelFetch(image, ivec2(0, 0), 0); }
)";
  struct Case {
    const char* name;
    PixelFormat format;
    std::array<uint8_t, 4> bytes;
    std::array<int, 4> want;
  };
  // An r8 texture has no green, blue or alpha, and GL fills these in as 0, 0 and 1. In the third
  // case the bytes 64, 128, 255 are blue, green and red: 255 stays, 128 decodes to 55 and 64 to
  // 13, while alpha keeps its 100.
  const Case cases[] = {
      {"greyscale coverage", PixelFormat::r8, {200, 0, 0, 0}, {200, 0, 0, 255}},
      {"bgra swizzled to rgba", PixelFormat::bgra8, {10, 20, 30, 40}, {30, 20, 10, 40}},
      {"bgra srgb decoded, alpha linear",
       PixelFormat::bgra8_srgb,
       {64, 128, 255, 100},
       {255, byteOf(decode(128 / 255.0)), byteOf(decode(64 / 255.0)), 100}},
      {"rgba srgb decoded",
       PixelFormat::rgba8_srgb,
       {188, 0, 255, 255},
       {byteOf(decode(188 / 255.0)), 0, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    const uint32_t bpp = bytesPerPixel(c.format);
    // Only as many bytes as the format has are taken: one for r8, all four for the others.
    bytes.assign(c.bytes.begin(), c.bytes.begin() + bpp);
    std::unique_ptr<Texture> texture;
    {
      Context::Current current(device_->context());
      auto made = Texture::create(c.format, 1, 1, bytes.data());
      ASSERT_TRUE(made) << c.name;
      texture = std::move(made.value);
    }
    const Pixels p = draw(PixelFormat::rgba8, fragment, false, {0, 0, 0, 0}, texture.get());
    ASSERT_EQ(p.width, 4u) << c.name;
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(p.at(3, 1)[ch], c.want[ch], 1) << c.name << ch;
    // This scope is declared after the texture, so it would end before the texture's own
    // destructor ran. The explicit reset releases the texture while the context is still current.
    Context::Current current(device_->context());
    texture.reset();
  }
}

TEST_F(DrawTest, PremultipliedBlendingInBothTargetEncodings) {
  // Source: premultiplied (0.6, 0.2, 0.0) at alpha 0.6 over a cleared opaque colour.
  const char* fragment = R"(#version 330 core
out vec4 color;
void main() { color = vec4(0.6, 0.2, 0.0, 0.6); }
)";
  const std::array<float, 4> clear = {0.2f, 0.4f, 1.0f, 1.0f};
  const double src[4] = {0.6, 0.2, 0.0, 0.6};
  for (PixelFormat format : {PixelFormat::rgba8, PixelFormat::rgba8_srgb}) {
    const bool srgb = isSrgb(format);
    const Pixels p = draw(format, fragment, true, clear);
    ASSERT_EQ(p.width, 4u);
    for (int ch = 0; ch < 4; ++ch) {
      // The cleared colour is stored encoded in an sRGB target and decoded to blend.
      double dst = clear[ch];
      // Storing as a byte rounds the colour. The cleared 0.2 encodes to 123.6, is kept as 124 and
      // decodes to about 0.2016, and that is the value blended. Alpha has no encoding, so it skips
      // this step.
      if (srgb && ch < 3) dst = decode(byteOf(encode(dst)) / 255.0);
      // The source is already multiplied by its alpha, so only the destination is scaled. In the
      // plain target red gives 0.6 + 0.2 * 0.4 = 0.68, which is byte 173.
      const double out = src[ch] + dst * (1 - src[3]);
      const int want = byteOf(srgb && ch < 3 ? encode(out) : out);
      EXPECT_NEAR(p.at(0, 0)[ch], want, 1) << (srgb ? "srgb " : "plain ") << ch;
    }
  }
}

TEST_F(DrawTest, RowZeroIsTheTopAndTexelBuffersAreReadable) {
  // Each pixel shows texel (row * 4 + column) of a buffer texture of RGBA8UI texels.
  const char* fragment = R"(#version 330 core
uniform usamplerBuffer texels;
out vec4 color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  color = vec4(texelFetch(texels, p.y * 4 + p.x)) / 255.0;
}
)";
  std::unique_ptr<Buffer> buffer;
  std::vector<uint8_t> data;
  // Eight texels cover the 4 by 2 target row by row. The largest red value is 7 * 30 = 210, so
  // each still fits a byte and names its own texel.
  for (int i = 0; i < 8; ++i)
    data.insert(data.end(), {uint8_t(i * 30), uint8_t(i), 7, 255});
  {
    Context::Current current(device_->context());
    // The buffer starts at 4 bytes; the 32 bytes of the first upload make it grow to 64.
    auto made = Buffer::create(Buffer::Use::texels, 4);
    ASSERT_TRUE(made);
    buffer = std::move(made.value);
    ASSERT_EQ(buffer->upload(data.data(), data.size()), Error::none);
    EXPECT_EQ(buffer->capacity(), data.size() * 2);  // grew to twice the need
    ASSERT_EQ(buffer->upload(data.data(), 4), Error::none);
    EXPECT_EQ(buffer->capacity(), data.size() * 2);  // never shrinks
    // Uploads the full data again after the 4-byte one, because the draw reads all eight texels.
    ASSERT_EQ(buffer->upload(data.data(), data.size()), Error::none);
  }
  const Pixels p = draw(PixelFormat::rgba8, fragment, false, {0, 0, 0, 0}, nullptr, buffer.get());
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const int i = static_cast<int>(y * 4 + x);
      EXPECT_EQ(p.at(x, y)[0], i * 30) << x << "," << y;
      EXPECT_EQ(p.at(x, y)[1], i) << x << "," << y;
    }
  Context::Current current(device_->context());
  // Released by hand for the scope's sake: the buffer outlives current, whose end would leave its
  // destructor without a context.
  buffer.reset();
}

TEST_F(GpuTest, AStepWithoutInstancesEncodesNothing) {
  Context::Current current(device_->context());
  const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  PipelineDescriptor d;
  d.vertex_source = kFullScreenVertex;
  d.fragment_source = fragment;
  auto pipeline = Pipeline::create(d);
  ASSERT_TRUE(pipeline);
  auto target = Target::create(device_->shareGroup(), PixelFormat::rgba8, 2, 2, 0);
  ASSERT_TRUE(target);
  CommandBuffer commands = device_->commandBuffer();
  uint32_t encoded = 0;
  {
    const std::array<float, 4> clear = {0, 0, 0, 0};
    RenderPass pass(*target.value, &clear);
    Step step;
    step.pipeline = pipeline.value.get();
    step.vertex_count = 3;
    // The pipeline and the vertex count are valid, so the zero here is the only reason for the
    // step to be dropped.
    step.instance_count = 0;
    pass.step(step);
    encoded = pass.encodedSteps();
  }
  EXPECT_EQ(encoded, 0u);
  EXPECT_EQ(commands.commitAndWait(target.value->image().get()), CommandStatus::completed);
  // Two by two pixels of four bytes, filled with a value the clear does not produce, so that the
  // zeros below must come from the read.
  std::vector<uint8_t> pixels(16, 0xAB);
  ASSERT_EQ(readPixels(*target.value->image(), pixels.data(), 1'000'000'000), Error::none);
  for (uint8_t p : pixels)
    EXPECT_EQ(p, 0);  // only the clear
  target.value.reset();
  pipeline.value.reset();
}

// A quad per record, two pixels a side at the record's pixel, in its colour.
constexpr const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in uvec2 pos;
layout(location = 1) in uvec4 color;
flat out vec4 v_color;
void main() {
  int c = gl_VertexID & 3;
  vec2 corner = vec2((c == 1 || c == 3) ? 1.0 : 0.0, (c == 2 || c == 3) ? 1.0 : 0.0);
  vec2 p = (vec2(pos) + corner * 2.0) / vec2(8.0, 4.0) * 2.0 - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);  // clip y -1 is the image's first row
  v_color = vec4(color) / 255.0;
}
)";
constexpr const char* kQuadFragment =
    "#version 330 core\nflat in vec4 v_color;\nout vec4 c;\nvoid main() { c = v_color; }\n";

// Eight bytes: the position at offset 0 and the colour at offset 4. The attribute list in the test
// repeats these offsets and types, so a change here has to be made there as well.
struct QuadRecord {
  uint16_t x, y;
  uint8_t rgba[4];
};

TEST_F(GpuTest, QuadsDrawEveryRecordAtItsCornersFromOneIndexList) {
  // The target is 8 by 4 pixels. For the second record the shader maps x from 4 to 6 onto clip 0
  // to 0.5, which covers columns 4 and 5.
  const QuadRecord records[] = {
      {0, 0, {255, 0, 0, 255}}, {4, 0, {0, 255, 0, 255}}, {2, 2, {0, 0, 255, 255}}};
  const VertexAttribute attributes[] = {{0, 2, VertexAttribute::Type::u16, 0},
                                        {1, 4, VertexAttribute::Type::u8, 4}};
  Context::Current current(device_->context());
  PipelineDescriptor d{kQuadVertex, kQuadFragment, attributes, sizeof(QuadRecord), false,
                       {},          nullptr};
  std::string log;
  auto pipeline = Pipeline::create(d, &log);
  ASSERT_TRUE(pipeline) << log;
  auto buffer = Buffer::create(Buffer::Use::vertices, sizeof(QuadRecord));
  ASSERT_TRUE(buffer);
  // Each record is stored once per corner, so three records of 8 bytes take 96, and growing to
  // twice that gives 192. The shader tells the corners apart by the low two bits of gl_VertexID.
  ASSERT_EQ(buffer.value->uploadQuads(records, 3, sizeof(QuadRecord)), Error::none);
  EXPECT_EQ(buffer.value->capacity(), sizeof(records) * 4 * 2);  // four corners, grown twice
  auto target = Target::create(device_->shareGroup(), PixelFormat::rgba8, 8, 4, 0);
  ASSERT_TRUE(target);

  // (draw quads, indices for) -> steps encoded: a list too short for the quads draws none.
  QuadIndices indices;
  // The index list is shared between calls, so what one call reserves is still there for the next.
  const auto drawn = [&](GLsizei quads, size_t listed) {
    EXPECT_EQ(indices.reserve(listed), Error::none);
    CommandBuffer commands = device_->commandBuffer();
    uint32_t encoded = 0;
    {
      const std::array<float, 4> clear = {0, 0, 0, 0};
      RenderPass pass(*target.value, &clear);
      Step step;
      step.pipeline = pipeline.value.get();
      step.buffers[0] = buffer.value.get();
      step.primitive = Primitive::quads;
      step.quads = &indices;
      step.instance_count = quads;
      pass.step(step);
      encoded = pass.encodedSteps();
    }
    EXPECT_EQ(commands.commitAndWait(target.value->image().get()), CommandStatus::completed);
    return encoded;
  };
  EXPECT_EQ(drawn(3, 1), 0u);  // indices for two quads only
  // Growing reserves twice what is asked: 1 gives 2, which is short of the three quads drawn.
  // Asking for 3 then exceeds the 2 held and gives 6.
  EXPECT_EQ(indices.quads(), 2u);
  EXPECT_EQ(drawn(3, 3), 1u);
  EXPECT_EQ(indices.quads(), 6u);

  std::vector<uint8_t> pixels(8 * 4 * 4, 0xAB);
  ASSERT_EQ(readPixels(*target.value->image(), pixels.data(), 1'000'000'000), Error::none);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t* want = nullptr;
      // The three squares do not overlap, so at most one record matches a pixel. Pixels outside
      // them must show the transparent clear.
      for (const QuadRecord& r : records)
        if (x >= r.x && x < r.x + 2u && y >= r.y && y < r.y + 2u) want = r.rgba;
      const uint8_t none[4] = {0, 0, 0, 0};
      if (want == nullptr) want = none;
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(pixels[(y * 8 + x) * 4 + ch], want[ch]) << x << "," << y << " channel " << ch;
    }
  indices.reset();
  buffer.value.reset();
  target.value.reset();
  pipeline.value.reset();
}

TEST_F(GpuTest, ShaderErrorsAreValuesWithTheirLog) {
  Context::Current current(device_->context());
  std::string log;
  PipelineDescriptor d;
  d.vertex_source = kFullScreenVertex;
  // The undeclared name makes the compile fail, and finding it in the log shows that the driver's
  // own message is passed on.
  d.fragment_source = "#version 330 core\nvoid main() { nope; }\n";
  auto pipeline = Pipeline::create(d, &log);
  EXPECT_EQ(pipeline.error, Error::ShaderCompile);
  EXPECT_NE(log.find("nope"), std::string::npos) << log;
  // Both ends of the range are tried: a width of zero, and one texel more than the device allows.
  auto texture = Texture::create(PixelFormat::r8, 0, 4);
  EXPECT_EQ(texture.error, Error::InvalidSize);
  auto huge = Texture::create(PixelFormat::r8, device_->maxTextureSize() + 1, 1);
  EXPECT_EQ(huge.error, Error::InvalidSize);
}

// The bytes the process has allocated on the heap.
size_t heapInUse() {
#ifdef NUVIX_TEST_ASAN
  // Either count covers the whole process, so allocations on other threads during a measurement
  // show up in it too.
  return __sanitizer_get_current_allocated_bytes();
#else
  // This field covers blocks in use within glibc's arenas; large blocks mapped on their own are
  // counted in another one.
  return mallinfo2().uordblks;
#endif
}

// Mesa's GLSL compiler makes a library of built-in functions (some 6 MB on llvmpipe) at a
// context's first compile and keeps it until the context releases the compiler: a build,
// failed or not, leaves no more than its program on the heap.
TEST_F(GpuTest, ProgramBuildsLeaveTheCompilersLibraryBehindThem) {
  Context::Current current(device_->context());
  // Two MiB, room for a program but well below the size of the compiler's library.
  constexpr size_t kMostAProgramKeeps = 2u << 20;
  const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
  for (int round = 0; round < 2; ++round) {
    const size_t before = heapInUse();
    auto pipeline = Pipeline::create({kFullScreenVertex, fragment, {}, 0, false, {}, nullptr});
    ASSERT_TRUE(pipeline) << errorName(pipeline.error);
    // Measured while the pipeline is still alive, so the allowance has to cover its program.
    const size_t after = heapInUse();
    // The sizes are unsigned, so a plain difference would wrap to a huge number if the heap had
    // shrunk. Taking the smaller value first turns that case into zero.
    EXPECT_LT(after - std::min(after, before), kMostAProgramKeeps) << "round " << round;
    pipeline.value.reset();
  }
  const size_t before = heapInUse();
  std::string log;
  auto failed = Pipeline::create(
      {kFullScreenVertex, "#version 330 core\nvoid main() { nope; }\n", {}, 0, false, {}, nullptr},
      &log);
  EXPECT_EQ(failed.error, Error::ShaderCompile);
  const size_t after = heapInUse();
  EXPECT_LT(after - std::min(after, before), kMostAProgramKeeps);
}

// Completion statuses in commit order, recorded by handlers on the completion thread.
struct Completions {
  // Guards both vectors, which the handlers fill on the completion thread while the test may be
  // reading.
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<CommandStatus> statuses;
  std::vector<std::thread::id> threads;

  // The handler keeps a pointer to this object, so the object must outlive the last completion.
  // The fixture's device lives longer than a test's locals, so a test waits for its handlers or
  // destroys the device before it returns.
  CompletionHandler handler() {
    return [this](CommandStatus s) {
      std::lock_guard lock(mutex);
      statuses.push_back(s);
      threads.push_back(std::this_thread::get_id());
      cond.notify_all();
    };
  }
  bool waitFor(size_t n) {
    std::unique_lock lock(mutex);
    // The condition is checked before waiting and after each wake-up, so a completion that came
    // earlier is not missed. After ten seconds the result is false, and the test fails instead of
    // hanging.
    return cond.wait_for(lock, std::chrono::seconds(10), [&] { return statuses.size() >= n; });
  }
};

TEST_F(GpuTest, CompletionsRunInOrderOffTheDrawingThreadWithInjectedFailures) {
  Completions done;
  {
    Context::Current current(device_->context());
    device_->commandBuffer().commit(done.handler());
    // The count of 1 is used up by the next commit, so the one after it completes normally.
    device_->failNextCommandBuffers(1);
    device_->commandBuffer().commit(done.handler());
    device_->commandBuffer().commit(done.handler());
    // A driver error while encoding fails the buffer it belongs to.
    CommandBuffer bad = device_->commandBuffer();
    glBindTexture(GL_TEXTURE_2D, 0xFFFFFF);  // GL_INVALID_OPERATION in a core context
    bad.commit(done.handler());
    // The driver error belongs to the buffer before and must not carry over into this one. Its
    // status is returned here and does not appear in the recorded list.
    EXPECT_EQ(device_->commandBuffer().commitAndWait(), CommandStatus::completed);
  }
  ASSERT_TRUE(done.waitFor(4));
  const std::vector<CommandStatus> want = {CommandStatus::completed, CommandStatus::error,
                                           CommandStatus::completed, CommandStatus::error};
  // Read without the lock, because all four handlers have stored their results by now.
  EXPECT_EQ(done.statuses, want);
  EXPECT_NE(done.threads[0], std::this_thread::get_id());
}

TEST_F(GpuTest, HeldCompletionsStayQueuedAndTeardownStillRunsThem) {
  Completions done;
  device_->holdCompletions(true);
  {
    Context::Current current(device_->context());
    for (int i = 0; i < 3; ++i)
      device_->commandBuffer().commit(done.handler());
  }
  EXPECT_EQ(device_->pendingCompletions(), 3u);
  {
    // The handlers write under this mutex, so looking at the list while the device is alive takes
    // it as well.
    std::lock_guard lock(done.mutex);
    EXPECT_TRUE(done.statuses.empty());
  }
  // The handlers run before the destructor returns, so the count below needs neither a wait nor
  // the lock.
  device_.reset();  // no handler is lost: the destructor runs what is queued
  EXPECT_EQ(done.statuses.size(), 3u);
}

// The thread start-up a device is given runs on its completion thread before any
// completion (the core gives the thread its alternate signal stack there).
std::atomic<std::thread::id> g_started_on{};
// Passed as a plain function, it can capture nothing and leaves its result in a global. That is
// atomic because the completion thread writes it and the test's thread reads it.
void recordStart() {
  g_started_on = std::this_thread::get_id();
}

TEST_F(GpuTest, TheCompletionThreadRunsTheThreadStartFirst) {
  // The fixture's device was created without a start function, so this test makes a second one on
  // the same view.
  auto device = Device::create(view_->display(), &view_->context(), &recordStart);
  ASSERT_TRUE(device) << errorName(device.error);
  Completions done;
  {
    Context::Current current(device.value->context());
    device.value->commandBuffer().commit(done.handler());
  }
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(g_started_on.load(), done.threads[0]);
  EXPECT_NE(done.threads[0], std::this_thread::get_id());
}

TEST(LayerTest, PresentsOnlyFramesOfTheCurrentDrawableSize) {
  ManualQueue queue;
  Layer layer(queue);
  layer.setContentsScale(2);
  layer.setBounds(50.5, 20);
  // Bounds times scale: 50.5 * 2 = 101 and 20 * 2 = 40.
  EXPECT_EQ(layer.pixelSize(), (PixelSize{101, 40}));

  auto image = [](uint32_t w, uint32_t h) {
    // The layer compares sizes, so an image with no GL behind it is enough.
    return std::make_shared<SurfaceImage>(nullptr, 0, w, h, PixelFormat::rgba8);
  };
  // One pixel short in width is enough to be refused, and the contents stay empty.
  EXPECT_FALSE(layer.presentIfCurrent(image(100, 40), 16384));  // finished before a resize
  EXPECT_EQ(layer.contents(), nullptr);
  auto current = image(101, 40);
  EXPECT_TRUE(layer.presentIfCurrent(current, 16384));
  EXPECT_EQ(layer.contents(), current);

  // Larger than the largest texture: frames are drawn at the capped size and still shown.
  layer.setBounds(20000, 10);
  // Each side is capped by itself: 20000 * 2 = 40000 comes down to 16384, while 10 * 2 = 20 stays,
  // so the proportions are not kept.
  EXPECT_EQ(layer.drawableSize(16384), (PixelSize{16384, 20}));
  auto capped = image(16384, 20);
  EXPECT_TRUE(layer.presentIfCurrent(capped, 16384));
  EXPECT_EQ(layer.contents(), capped);
}

TEST(LayerTest, BoundsChangesRunTheDisplayCallbackUntilItIsCleared) {
  ManualQueue queue;
  Layer layer(queue);
  int calls = 0;
  // The context pointer carries the counter, since a lambda converted to a function pointer cannot
  // capture.
  layer.setDisplayCallback([](void* ctx) { ++*static_cast<int*>(ctx); }, &calls);
  layer.setBounds(10, 10);
  layer.setBounds(10, 10);  // unchanged: no display
  layer.setBounds(10, 11);
  EXPECT_EQ(calls, 2);
  layer.setDisplayCallback(nullptr, nullptr);
  layer.setBounds(12, 12);
  EXPECT_EQ(calls, 2);
}

TEST_F(DrawTest, FramesWriteAsPng) {
  const char* fragment = R"(#version 330 core
out vec4 color;
void main() { color = vec4(gl_FragCoord.x / 4.0, 0.0, 1.0, 1.0); }
)";
  const Pixels p = draw(PixelFormat::rgba8, fragment, false, {0, 0, 0, 0});
  const std::string path = ::testing::TempDir() + "gpu_frame.png";
  ASSERT_EQ(writePng(path, p), Error::none);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
  std::fclose(f);
  // The eight bytes with which every PNG file begins.
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::memcmp(signature, png, 8), 0);
  std::remove(path.c_str());
  EXPECT_EQ(writePng("/nonexistent-dir/x.png", p), Error::PngWrite);
  // These pixels claim two by two but carry no bytes, and that must give an error instead of a
  // read past the end.
  EXPECT_EQ(writePng(path, Pixels{2, 2, {}}), Error::PngWrite);
}

}  // namespace
}  // namespace platform::gpu
