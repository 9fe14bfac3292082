/*
 * Checks custom shaders from source text to finished pixels. The first tests write shader files
 * and put them through assembly, translation to GLSL and list loading, looking at both the result
 * and the logged errors. The next ones call the uniform update directly with chosen times and
 * cursors, so they need no GPU. The last group draws real frames on a headless view and compares
 * pixels read back from it. Both fixtures start glslang before their first test and stop it after
 * the last, and delete the files they wrote.
 */
#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "renderer/custom_shader.h"
#include "renderer_fixture.h"
#include "scratch_dir.h"
#include "support/log_capture.h"

namespace nuvix::renderer {
namespace {

using namespace std::chrono_literals;
using nuvix::testing::LogCapture;

// Subtracting from alpha instead of 1 keeps a premultiplied colour no larger than its alpha. For
// opaque pixels it is a plain inversion.
constexpr const char* kInvert = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);
  fragColor = vec4(vec3(c.a) - c.rgb, c.a);
}
)";
// Keeps only the red channel of what it reads.
constexpr const char* kRedOnly = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  vec4 c = texture2D(iChannel0, fragCoord / iResolution.xy);
  fragColor = vec4(c.r, 0.0, 0.0, c.a);
}
)";
// Paints the top half of the target green, showing where gl_FragCoord has its origin.
constexpr const char* kTopHalfGreen = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  fragColor = fragCoord.y < iResolution.y / 2.0 ? vec4(0.0, 1.0, 0.0, 1.0)
                                                : texture(iChannel0, fragCoord / iResolution.xy);
}
)";
// The statement lacks its semicolon, so the text reads as a file but fails to compile.
constexpr const char* kSyntaxError = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0) }\n";

// Starts glslang once for the whole suite, since its process-wide state must exist before a shader
// is compiled.
class ShaderFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { glslang_initialize_process(); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  // The stream is a temporary, so the file is flushed and closed by the end of that statement and
  // can be loaded as soon as the path is returned. Binary mode keeps the newlines as written.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = testing::scratchDir() + "custom_shader_" + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : written_)
      std::remove(p.c_str());
  }

  std::vector<std::string> written_;
};

TEST_F(ShaderFiles, TheSourceIsThePreludeTwoNewlinesAndTheFile) {
  const std::string s = custom_shader::assemble("body");
  ASSERT_TRUE(s.starts_with("#version 430 core\n"));
  // Cutting at the prelude's length shows that nothing but the two newlines comes between it and
  // the file's text.
  EXPECT_EQ(s.substr(custom_shader::kPrelude.size()), "\n\nbody");
  EXPECT_TRUE(custom_shader::kPrelude.ends_with(
      "void main() { mainImage (_fragColor, gl_FragCoord.xy); }\n"));
}

TEST_F(ShaderFiles, AShaderTranslatesToGlsl330WithItsUniformBlockAndSampler) {
  auto glsl = custom_shader::load(write("invert.glsl", kInvert));
  ASSERT_TRUE(glsl) << errorName(glsl.error());
  EXPECT_TRUE(glsl->starts_with("#version 330")) << *glsl;
  EXPECT_NE(glsl->find("uniform Globals"), std::string::npos) << *glsl;
  EXPECT_NE(glsl->find("uniform sampler2D iChannel0;"), std::string::npos) << *glsl;
  // GLSL 3.30 has no binding qualifiers: the pipeline binds by name.
  EXPECT_EQ(glsl->find("binding"), std::string::npos) << *glsl;
  EXPECT_EQ(glsl->find("#extension"), std::string::npos) << *glsl;
}

TEST_F(ShaderFiles, ASyntaxErrorLogsGlslangsMessages) {
  // The capture has to exist before the load whose messages it is to see.
  LogCapture logs;
  const std::string path = write("broken.glsl", kSyntaxError);
  auto glsl = custom_shader::load(path);
  ASSERT_FALSE(glsl);
  EXPECT_EQ(glsl.error(), custom_shader::LoadError::GlslangFailed);
  EXPECT_TRUE(logs.systemContains("shadertoy: spirv error path=" + path + " info=ERROR:"))
      << logs.stderrText();
}

TEST_F(ShaderFiles, SpirvOfAnOddLengthOrGarbageIsRefused) {
  // Six bytes are not a whole number of 32-bit words, so the input is refused as invalid SPIR-V.
  const uint8_t odd[6] = {0x03, 0x02, 0x23, 0x07, 0, 0};
  auto a = custom_shader::spirvToGlsl(odd);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), custom_shader::LoadError::SpirvInvalid);

  LogCapture logs;
  // Eight bytes make two whole words, so this input gets as far as SPIRV-Cross and fails there,
  // with a different error and a logged message.
  const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto b = custom_shader::spirvToGlsl(garbage);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), custom_shader::LoadError::SpvcFailed);
  EXPECT_TRUE(logs.systemContains("spirv-cross error message=")) << logs.stderrText();
}

// One bad entry empties the whole list, even when a good shader came before it. Marking a path
// optional forgives only a missing file: an optional FIFO is still an error.
TEST_F(ShaderFiles, ListsLoadWholeOrNotAtAll) {
  const std::string good = write("good.glsl", kInvert);
  const std::string bad = write("bad.glsl", kSyntaxError);
  // One byte over the limit, the smallest size that must be refused.
  const std::string big = write("big.glsl", std::string(custom_shader::kMaxFileSize + 1, ' '));
  const std::string missing = testing::scratchDir() + "custom_shader_missing.glsl";
  // A FIFO with no writer would block the open; a device would read without end.
  const std::string fifo = testing::scratchDir() + "custom_shader_fifo.glsl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO is not made through write(), so TearDown() does not know of it. The destructor
  // removes it even if an assertion leaves the test early; a leftover would make the next mkfifo
  // fail.
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove_fifo{fifo};
  struct Case {
    const char* name;
    std::vector<custom_shader::ShaderPath> paths;
    size_t loaded;
    // Null means that the load must log no error at all.
    const char* error;  // logged, or none
  };
  const Case cases[] = {
      {"empty", {}, 0, nullptr},
      {"two", {{good, false}, {good, false}}, 2, nullptr},
      {"optional missing skipped", {{missing, true}, {good, false}}, 1, nullptr},
      {"required missing", {{good, false}, {missing, false}}, 0, "error.FileNotFound"},
      {"syntax error", {{good, false}, {bad, false}}, 0, "error.GlslangFailed"},
      {"too large", {{big, false}}, 0, "error.FileTooBig"},
      {"fifo", {{fifo, false}}, 0, "error.NotAFile"},
      {"device", {{"/dev/zero", false}}, 0, "error.NotAFile"},
      {"optional fifo", {{fifo, true}}, 0, "error.NotAFile"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so that an error logged by an earlier one cannot satisfy this
    // one.
    LogCapture logs;
    EXPECT_EQ(custom_shader::loadAll(c.paths).size(), c.loaded) << c.name;
    const bool logged = logs.systemContains("generic_renderer: error loading custom shaders err=");
    // Comparing the two flags catches both a missing error and an unexpected one.
    EXPECT_EQ(logged, c.error != nullptr) << c.name;
    if (c.error != nullptr) {
      EXPECT_TRUE(logs.systemContains(c.error)) << c.name;
    }
  }
}

TEST(CustomUniforms, TheFirstFrameStartsTheClockAndLaterOnesAdvanceIt) {
  custom_shader::Uniforms u;
  custom_shader::Clock clock;
  // These defaults must hold before the first update.
  EXPECT_EQ(u.iFrameRate, 60.0f);
  EXPECT_EQ(u.iResolution[2], 1.0f);
  // The clock starts at whatever time the first frame brings, here 5 s, so that frame has time 0
  // and no delta.
  custom_shader::updateUniforms(u, clock, 5s, 640, 480, std::nullopt);
  EXPECT_EQ(u.iFrame, 1);
  EXPECT_EQ(u.iTime, 0.0f);
  EXPECT_EQ(u.iTimeDelta, 0.0f);
  EXPECT_EQ(u.iResolution[0], 640.0f);
  EXPECT_EQ(u.iChannelResolution[0][1], 480.0f);
  EXPECT_EQ(u.iChannelResolution[0][2], 1.0f);
  // Only channel 0 is given a size; the next one stays at zero.
  EXPECT_EQ(u.iChannelResolution[1][0], 0.0f);
  custom_shader::updateUniforms(u, clock, 5s + 250ms, 640, 480, std::nullopt);
  EXPECT_EQ(u.iFrame, 2);
  EXPECT_FLOAT_EQ(u.iTime, 0.25f);
  EXPECT_FLOAT_EQ(u.iTimeDelta, 0.25f);
  // Time counts from the first frame and the delta from the one before: 6 - 5 = 1 and 6 - 5.25 =
  // 0.75.
  custom_shader::updateUniforms(u, clock, 6s, 640, 480, std::nullopt);
  EXPECT_FLOAT_EQ(u.iTime, 1.0f);
  EXPECT_FLOAT_EQ(u.iTimeDelta, 0.75f);
}

TEST(CustomUniforms, ACursorChangeKeepsThePreviousRectangleAndItsTime) {
  custom_shader::Uniforms u;
  custom_shader::Clock clock;
  // The rectangle is x, y, width and height in pixels; the colour's bytes reach the uniforms
  // divided by 255.
  custom_shader::Cursor at{{10, 32, 8, 16}, {255, 0, 0, 255}};
  // This first call also starts the clock at 1 s, which is why the change at 3 s is recorded as 2.
  custom_shader::updateUniforms(u, clock, 1s, 100, 100, at);
  EXPECT_EQ(u.iCurrentCursor[0], 10.0f);
  EXPECT_EQ(u.iCurrentCursorColor[0], 1.0f);

  custom_shader::Cursor moved = at;
  moved.rect[0] += 8;  // one cell to the right
  custom_shader::updateUniforms(u, clock, 3s, 100, 100, moved);
  EXPECT_EQ(u.iCurrentCursor[0], 18.0f);
  EXPECT_EQ(u.iPreviousCursor[0], 10.0f);
  EXPECT_EQ(u.iPreviousCursor[1], 32.0f);
  EXPECT_EQ(u.iPreviousCursorColor[0], 1.0f);
  EXPECT_FLOAT_EQ(u.iTimeCursorChange, 2.0f);

  // Unchanged, or no cursor at all: all four fields and the time stay.
  const custom_shader::Uniforms before = u;
  // The last change is kept, not the last frame: repeating the same cursor must not copy the
  // current rectangle over the previous one.
  custom_shader::updateUniforms(u, clock, 4s, 100, 100, moved);
  custom_shader::updateUniforms(u, clock, 5s, 100, 100, std::nullopt);
  // Four fields of four floats make 64 bytes. The comparison relies on them lying next to each
  // other, starting with iCurrentCursor.
  EXPECT_EQ(0, std::memcmp(before.iCurrentCursor, u.iCurrentCursor, 64));
  EXPECT_FLOAT_EQ(u.iTimeCursorChange, 2.0f);
}

// Real frames on the headless view: one orange cell on a blue background.
class CustomShaderFrames : public testing::RendererTest {
 protected:
  static void SetUpTestSuite() { glslang_initialize_process(); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  // The prefix differs from the one in ShaderFiles, so the two fixtures never write the same path
  // even for equal names.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = testing::scratchDir() + "custom_frame_" + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }
  void TearDown() override {
    // The base fixture is torn down first, and the shader files are deleted after it.
    RendererTest::TearDown();
    for (const std::string& p : written_)
      std::remove(p.c_str());
  }

  // Builds a new renderer with the given shaders, draws one frame and returns its pixels. The
  // checks inside do not stop the test, so a failed draw or read-back still returns, and the pixel
  // checks then run on whatever came back.
  platform::gpu::Pixels draw(const std::vector<std::string>& shaders) {
    DerivedConfig config;
    config.background = {0, 0, 200};
    config.window_colorspace = ColorSpace::display_p3;  // colours pass unconverted
    // The shaders are marked as required, so one that cannot be loaded is an error and is not
    // skipped.
    for (const std::string& s : shaders)
      config.custom_shaders.push_back({s, false});
    makeRenderer(config);
    CellBuffers cells;
    cells.size = {6, 3};
    // Six columns by three rows, all transparent, so the window's background shows through every
    // cell but the one set next.
    cells.bg_colors.assign(18, 0);
    cells.bg_colors[0] = 0xFF'20'40'E0;  // the top-left cell: (224, 64, 32)
    renderer_->setCells(cells);
    EXPECT_TRUE(renderer_->drawFrame(true));
    auto frame = view_->readBack();
    EXPECT_TRUE(frame);
    return frame.value;
  }

  // Allows each channel to be off by one, for rounding in the 8-bit steps between the shader and
  // the read-back.
  static void expectPixel(const platform::gpu::Pixels& p, uint32_t x, uint32_t y,
                          std::array<int, 4> want) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(p.at(x, y)[i], want[size_t(i)], 1) << "(" << x << ", " << y << ") channel " << i;
  }

  std::vector<std::string> written_;
};

// Padding left 4, top 3: the top-left cell covers x 4..11, y 3..18.
TEST_F(CustomShaderFrames, WithoutShadersTheFrameIsDrawnStraight) {
  const auto p = draw({});
  EXPECT_FALSE(renderer_->hasCustomShaders());
  expectPixel(p, 5, 5, {224, 64, 32, 255});
  // Cells are 8 × 16, so this pixel is in column (40 - 4) / 8 = 4 and row (40 - 3) / 16 = 2:
  // inside the grid, but in a transparent cell.
  expectPixel(p, 40, 40, {0, 0, 200, 255});
}

TEST_F(CustomShaderFrames, AnInvertingShaderInvertsTheReadBack) {
  const auto p = draw({write("invert.glsl", kInvert)});
  EXPECT_TRUE(renderer_->hasCustomShaders());
  // Each channel is taken from 255: 224, 64, 32 becomes 31, 191, 223, and the background 0, 0, 200
  // becomes 255, 255, 55.
  expectPixel(p, 5, 5, {31, 191, 223, 255});
  expectPixel(p, 40, 40, {255, 255, 55, 255});
  EXPECT_EQ(renderer_->customUniforms().iFrame, 1);
  EXPECT_EQ(renderer_->customUniforms().iResolution[0], float(kSize.screen_width));
}

TEST_F(CustomShaderFrames, TwoShadersRunInOrderEachReadingTheOneBefore) {
  // Inverting first, then keeping red: 255 - 224 of the cell, 255 of the blue background.
  const auto ab = draw({write("a.glsl", kInvert), write("b.glsl", kRedOnly)});
  expectPixel(ab, 5, 5, {31, 0, 0, 255});
  expectPixel(ab, 40, 40, {255, 0, 0, 255});
  // The other order: the red is kept, then inverted.
  const auto ba = draw({write("b.glsl", kRedOnly), write("a.glsl", kInvert)});
  // Keeping red leaves 224, 0, 0 in the cell and black elsewhere, which invert to 31, 255, 255 and
  // to white. The results differ from the first order, so a swap would be noticed.
  expectPixel(ba, 5, 5, {31, 255, 255, 255});
  expectPixel(ba, 40, 40, {255, 255, 255, 255});
}

TEST_F(CustomShaderFrames, EveryFrameWithShadersIsDrawnEvenWhenNothingChanged) {
  draw({write("invert.glsl", kInvert)});
  ASSERT_EQ(renderer_->customUniforms().iFrame, 1);
  // No cells are set between these draws and none is forced, yet both must count: the first frame
  // plus two makes 3.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(renderer_->drawFrame(false));
    view_->queue().drain();
  }
  EXPECT_EQ(renderer_->customUniforms().iFrame, 3);
  EXPECT_GE(renderer_->customUniforms().iTime, 0.0f);
}

TEST_F(CustomShaderFrames, TheCursorUniformsFollowTheBlockCursorGlyph) {
  // This call is only for its renderer, which must have a shader loaded; the cells it set are
  // replaced below.
  draw({write("invert.glsl", kInvert)});
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);
  // The cursor's glyph goes in the first of the five text lists, and the cursor uniforms are
  // expected to come from there.
  cells.text_lists.resize(5);
  CellText cursor;
  cursor.grid_pos[0] = 2;
  cursor.grid_pos[1] = 1;
  cursor.bearings[0] = 1;
  cursor.bearings[1] = 14;
  cursor.glyph_size[0] = 6;
  cursor.glyph_size[1] = 12;
  const uint8_t color[4] = {255, 0, 51, 255};
  std::copy(color, color + 4, cursor.color);
  cells.text_lists[0].push_back(cursor);
  renderer_->setCells(cells);
  ASSERT_TRUE(renderer_->drawFrame(true));
  const auto& u = renderer_->customUniforms();
  // x = 4 + 2 * 8 + 1; y = 3 + 1 * 16 + 16 - 14 + 12: the glyph's left and bottom edges.
  EXPECT_EQ(u.iCurrentCursor[0], 21.0f);
  // The glyph's top is at 21, and its height of 12 brings the bottom edge to 33. Using the top
  // edge here would shift cursor effects up by the glyph's height.
  EXPECT_EQ(u.iCurrentCursor[1], 33.0f);
  EXPECT_EQ(u.iCurrentCursor[2], 6.0f);
  EXPECT_EQ(u.iCurrentCursor[3], 12.0f);
  // The blue byte is 51, and 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(u.iCurrentCursorColor[2], 0.2f);
}

TEST_F(CustomShaderFrames, FragmentCoordinatesStartAtTheTopLeft) {
  const auto p = draw({write("top.glsl", kTopHalfGreen)});
  // The shader paints where the y coordinate is small. With GL's usual bottom-left origin the
  // green would appear in the lower half, and both checks would fail.
  expectPixel(p, 5, 5, {0, 255, 0, 255});
  expectPixel(p, 40, 50, {0, 0, 200, 255});
}

TEST_F(CustomShaderFrames, ASyntaxErrorDisablesCustomShadersAndTheTerminalStillDraws) {
  LogCapture logs;
  // The valid shader comes first, to show that it is dropped along with the broken one and the
  // plain frame is drawn.
  const auto p = draw({write("invert.glsl", kInvert), write("broken.glsl", kSyntaxError)});
  EXPECT_FALSE(renderer_->hasCustomShaders());
  EXPECT_TRUE(logs.systemContains("shadertoy: spirv error path="));
  EXPECT_TRUE(logs.systemContains("error loading custom shaders err=error.GlslangFailed"));
  expectPixel(p, 5, 5, {224, 64, 32, 255});
  expectPixel(p, 40, 40, {0, 0, 200, 255});
}

TEST_F(CustomShaderFrames, TheShadersAreBuiltAgainOnlyWhenTheListOrAFileChanged) {
  const std::string path = write("changing.glsl", kInvert);
  draw({path});
  // Repeats the settings that draw() used, so that the shader list and its file are all that can
  // differ.
  DerivedConfig config;
  config.background = {0, 0, 200};
  config.window_colorspace = ColorSpace::display_p3;
  config.custom_shaders = {{path, false}};
  // Created after draw(), so the message from the first load is not captured and the next check
  // sees only a reload.
  LogCapture logs;
  renderer_->changeConfig(config);  // the same list, the same file
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_FALSE(logs.systemContains("loaded custom shader"));

  // The path stays the same and only the contents change, so comparing the list of paths alone
  // would miss it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << kRedOnly << "\n// changed\n";
  renderer_->changeConfig(config);
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_TRUE(logs.systemContains("shadertoy: loaded custom shader path=" + path));
  auto frame = view_->readBack();
  ASSERT_TRUE(frame);
  expectPixel(frame.value, 40, 40, {0, 0, 0, 255});  // red only: the blue is gone

  // An emptied list must also drop the shaders that are already built.
  config.custom_shaders.clear();
  renderer_->changeConfig(config);
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_FALSE(renderer_->hasCustomShaders());
}

}  // namespace
}  // namespace nuvix::renderer
