#include "platform/ui/surface_compositor.h"

namespace platform::ui {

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

std::unique_ptr<SurfaceCompositor> SurfaceCompositor::create() {
  GLuint readFramebuffer = 0;
  glGenFramebuffers(1, &readFramebuffer);
  if (readFramebuffer == 0) return nullptr;
  return std::unique_ptr<SurfaceCompositor>(new SurfaceCompositor(readFramebuffer));
}

SurfaceCompositor::~SurfaceCompositor() {
  if (upload_ != 0) glDeleteTextures(1, &upload_);
  glDeleteFramebuffers(1, &readFramebuffer_);
}

void SurfaceCompositor::composite(const gpu::SurfaceImage* image, gpu::PixelSize target, Rgb ground,
                                  const gpu::PixelRect* clip) {
  if (image == nullptr) {
    draw(0, 0, 0, target, ground, clip);
    return;
  }
  if (auto fence = image->fence()) fence->waitOnGpu();
  draw(image->texture(), image->width(), image->height(), target, ground, clip);
}

void SurfaceCompositor::compositePixels(const gpu::Pixels& pixels, gpu::PixelSize target,
                                        Rgb ground) {
  if (pixels.width == 0 || pixels.height == 0) {
    draw(0, 0, 0, target, ground);
    return;
  }
  if (upload_ == 0) {
    glGenTextures(1, &upload_);
    glBindTexture(GL_TEXTURE_2D, upload_);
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
  draw(upload_, pixels.width, pixels.height, target, ground);
}

void SurfaceCompositor::draw(GLuint texture, uint32_t width, uint32_t height, gpu::PixelSize target,
                             Rgb ground, const gpu::PixelRect* clip) {
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  scissorTo(clip, target);
  glDisable(GL_BLEND);
  glClearColor(static_cast<GLfloat>(ground.red), static_cast<GLfloat>(ground.green),
               static_cast<GLfloat>(ground.blue), 1.0F);
  glClear(GL_COLOR_BUFFER_BIT);
  if (texture == 0 || width == 0 || height == 0) return;
  GLint drawFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // Texel for pixel, the frame's first row at the window's top (GL counts rows from the
  // bottom); the scissor keeps it inside the clip. Without sRGB writes a blit neither
  // decodes nor encodes: an sRGB frame's bytes arrive as they are stored.
  glDisable(GL_FRAMEBUFFER_SRGB);
  const auto w = static_cast<GLint>(width);
  const auto h = static_cast<GLint>(height);
  const auto top = static_cast<GLint>(target.height);
  glBlitFramebuffer(0, 0, w, h, 0, top, w, top - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Let the frame go: an attached texture outlives its deletion by the renderer.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
}

}  // namespace platform::ui
