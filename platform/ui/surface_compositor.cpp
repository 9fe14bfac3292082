#include "platform/ui/surface_compositor.h"

#include <algorithm>

#include "platform/gpu/pipeline.h"

namespace platform::ui {
namespace {

// A quad over the frame's pixels, one to one at the window's top left (`rect`: left, top,
// width and height in normalised device coordinates, y up), the frame's first row at the
// top; each window pixel reads the texel under its centre. A quad that only reads a texel
// is what the software rasteriser draws fastest: a program that works out the texel from
// the fragment's position costs it several times as much per pixel.
// Where the driver can read an sRGB frame's bytes as they are stored, they are copied
// as they are: decoding them to linear values and encoding them again would cost the
// software rasteriser a power function per channel per pixel, for the same bytes.
constexpr const char* kVertex = R"(#version 330 core
uniform vec4 rect;
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = c;
  gl_Position = vec4(rect.x + c.x * rect.z, rect.y - c.y * rect.w, 0.0, 1.0);
})";

// With nearest filtering a texel centre reads exactly the texel, through the sampler
// (whose decode setting texelFetch may not honour).
constexpr const char* kFragment = R"(#version 330 core
uniform sampler2D frame;
in vec2 uv;
out vec4 color;
void main() {
  color = vec4(texture(frame, uv).rgb, 1.0);
})";

// The same, encoding the linear values an sRGB frame decodes to (drivers that cannot
// skip the decode).
constexpr const char* kEncodingFragment = R"(#version 330 core
uniform sampler2D frame;
in vec2 uv;
out vec4 color;
vec3 encode(vec3 c) {
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
void main() {
  color = vec4(encode(texture(frame, uv).rgb), 1.0);
})";

}  // namespace

void scissorTo(const gpu::PixelRect* clip, gpu::PixelSize target) {
  if (clip == nullptr) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  const gpu::PixelRect r = clip->clipped(target);
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom.
  glScissor(static_cast<GLint>(r.x), static_cast<GLint>(target.height - r.y - r.height),
            static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
}

void SurfaceCompositor::clearGround(gpu::PixelSize image, gpu::PixelSize target,
                                    const gpu::PixelRect* clip) {
  const gpu::PixelRect area = (clip != nullptr ? *clip : gpu::PixelRect::whole()).clipped(target);
  if (area.empty()) return;
  // The image's quad writes every pixel it covers (alpha one): only the ground beside it
  // and below it is cleared, which under a stream of output is none at all.
  const uint64_t right = uint64_t{area.x} + area.width;
  const uint64_t bottom = uint64_t{area.y} + area.height;
  const auto clear = [target](uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    const gpu::PixelRect r{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                           static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
    scissorTo(&r, target);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  const uint64_t imageRight = image.width;
  const uint64_t imageBottom = image.height;
  // Beside the image, within its rows; then below it, across the area.
  clear(std::max<uint64_t>(area.x, imageRight), area.y, right, std::min(bottom, imageBottom));
  clear(area.x, std::max<uint64_t>(area.y, imageBottom), right, bottom);
}

std::unique_ptr<SurfaceCompositor> SurfaceCompositor::create() {
  const bool rawSrgb = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
  const platform::gpu::Made<GLuint> program =
      platform::gpu::linkProgram(kVertex, kFragment, nullptr);
  if (!program) return nullptr;
  GLuint encoding = 0;
  if (!rawSrgb) {
    const platform::gpu::Made<GLuint> made =
        platform::gpu::linkProgram(kVertex, kEncodingFragment, nullptr);
    if (!made) {
      glDeleteProgram(program.value);
      return nullptr;
    }
    encoding = made.value;
  }
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (rawSrgb) glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
  return std::unique_ptr<SurfaceCompositor>(
      new SurfaceCompositor(program.value, encoding, vertexArray, sampler));
}

SurfaceCompositor::SurfaceCompositor(GLuint program, GLuint encoding, GLuint vertexArray,
                                     GLuint sampler)
    : program_(program), encoding_(encoding), vertexArray_(vertexArray), sampler_(sampler) {}

SurfaceCompositor::~SurfaceCompositor() {
  if (upload_ != 0) glDeleteTextures(1, &upload_);
  glDeleteSamplers(1, &sampler_);
  glDeleteVertexArrays(1, &vertexArray_);
  if (encoding_ != 0) glDeleteProgram(encoding_);
  glDeleteProgram(program_);
}

void SurfaceCompositor::composite(const gpu::SurfaceImage* image, gpu::PixelSize target, Rgb ground,
                                  const gpu::PixelRect* clip) {
  if (image == nullptr) {
    draw(0, 0, 0, false, target, ground, clip);
    return;
  }
  if (auto fence = image->fence()) fence->waitOnGpu();
  draw(image->texture(), image->width(), image->height(), gpu::isSrgb(image->format()), target,
       ground, clip);
}

void SurfaceCompositor::compositePixels(const gpu::Pixels& pixels, gpu::PixelSize target,
                                        Rgb ground) {
  if (pixels.width == 0 || pixels.height == 0) {
    draw(0, 0, 0, false, target, ground);
    return;
  }
  if (upload_ == 0) {
    glGenTextures(1, &upload_);
    glBindTexture(GL_TEXTURE_2D, upload_);
    // One level, read texel by texel: without this the texture is incomplete (it would
    // ask for mipmaps) and reads nothing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, upload_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (pixels.width != uploadWidth_ || pixels.height != uploadHeight_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(pixels.width),
                 static_cast<GLsizei>(pixels.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.rgba.data());
    uploadWidth_ = pixels.width;
    uploadHeight_ = pixels.height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(pixels.width),
                    static_cast<GLsizei>(pixels.height), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.rgba.data());
  }
  draw(upload_, pixels.width, pixels.height, false, target, ground);
}

void SurfaceCompositor::draw(GLuint texture, uint32_t width, uint32_t height, bool encodeSrgb,
                             gpu::PixelSize target, Rgb ground, const gpu::PixelRect* clip) {
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glDisable(GL_BLEND);
  glClearColor(static_cast<GLfloat>(ground.red), static_cast<GLfloat>(ground.green),
               static_cast<GLfloat>(ground.blue), 1.0F);
  const bool image = texture != 0 && width != 0 && height != 0;
  clearGround(image ? gpu::PixelSize{width, height} : gpu::PixelSize{}, target, clip);
  scissorTo(clip, target);
  if (!image || target.width == 0 || target.height == 0) return;
  const GLuint program = encodeSrgb && encoding_ != 0 ? encoding_ : program_;
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, sampler_);
  glUniform1i(glGetUniformLocation(program, "frame"), 0);
  glUniform4f(glGetUniformLocation(program, "rect"), -1.0F, 1.0F,
              static_cast<GLfloat>(2.0 * width / target.width),
              static_cast<GLfloat>(2.0 * height / target.height));
  glBindVertexArray(vertexArray_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace platform::ui
