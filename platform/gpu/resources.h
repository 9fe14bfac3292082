// Buffers, textures and render targets. Every call here needs a current context of the
// share group the object belongs to; destructors need it too (or the share group gone).
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/error.h"

namespace platform::gpu {

enum class PixelFormat : uint8_t {
  r8,          // one byte per pixel: coverage (the greyscale atlas)
  bgra8,       // bytes B, G, R, A, read by shaders as RGBA through a swizzle
  bgra8_srgb,  // the same with sRGB-encoded colour, decoded when sampled
  rgba8,       // render targets without colour encoding
  rgba8_srgb,  // render targets whose stored colour is sRGB-encoded; blending is linear
};

uint32_t bytesPerPixel(PixelFormat format);
bool isSrgb(PixelFormat format);

// A GL buffer object that only grows. An upload larger than the buffer replaces its
// storage with one of twice the size needed.
class Buffer {
 public:
  enum class Use : uint8_t { vertices, uniforms, texels };

  // `texels`: the buffer is also readable from shaders as a buffer texture of RGBA8UI
  // texels (one 4-byte texel per element).
  static Made<std::unique_ptr<Buffer>> create(Use use, size_t capacity);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Copies `size` bytes to the start of the buffer, growing it first when needed.
  Error upload(const void* data, size_t size);
  // Writes each of `count` records of `stride` bytes four times in a row, the corners of a
  // quad (see QuadIndices), to the start of the buffer, growing it first when needed.
  Error uploadQuads(const void* records, size_t count, size_t stride);

  GLuint name() const { return buffer_; }
  GLuint texelTexture() const { return texture_; }  // 0 unless created for texels
  size_t capacity() const { return capacity_; }

 private:
  Buffer(Use use, GLuint buffer, GLuint texture, size_t capacity)
      : use_(use), buffer_(buffer), texture_(texture), capacity_(capacity) {}
  GLenum target() const;
  // Room for `size` bytes; the buffer is bound to its target.
  Error reserve(size_t size);

  Use use_;
  GLuint buffer_;
  GLuint texture_;
  size_t capacity_;
};

// The triangles of quads whose four vertices follow one another: quad q is 4q, 4q+1, 4q+2
// and 4q+2, 4q+1, 4q+3 (its corners top left, top right, bottom left, bottom right).
// Drawing many quads as one list of triangles costs the software rasteriser's vertex stage
// far less than one instance per quad.
class QuadIndices {
 public:
  // Indices for at least `quads` quads; grows to twice the need.
  Error reserve(size_t quads);
  const Buffer* buffer() const { return buffer_.get(); }
  size_t quads() const { return quads_; }
  // Frees the buffer; the context must be current.
  void reset() {
    buffer_.reset();
    quads_ = 0;
  }

 private:
  std::unique_ptr<Buffer> buffer_;
  size_t quads_ = 0;
};

class Texture {
 public:
  // A `width` by `height` texture for sampling, with `bytes` (rows top to bottom, tightly
  // packed) as its initial content when given.
  static Made<std::unique_ptr<Texture>> create(PixelFormat format, uint32_t width, uint32_t height,
                                               const void* bytes = nullptr);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Replaces the whole texture with `bytes`.
  Error replace(const void* bytes);
  // Replaces the `width` by `height` pixels at (x, y) with rows of `bytes`, each
  // `row_pixels` pixels apart.
  Error replaceRegion(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* bytes,
                      uint32_t row_pixels);
  // Gives up the texture name (for a ShareGroup to delete later); the wrapper is then empty.
  GLuint release() {
    const GLuint name = texture_;
    texture_ = 0;
    return name;
  }

  GLuint name() const { return texture_; }
  PixelFormat format() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytesPerPixel() const { return gpu::bytesPerPixel(format_); }

 private:
  Texture(GLuint texture, PixelFormat format, uint32_t width, uint32_t height)
      : texture_(texture), format_(format), width_(width), height_(height) {}

  GLuint texture_;
  PixelFormat format_;
  uint32_t width_;
  uint32_t height_;
};

// The textures of a share group that were let go on a thread without a current context
// (the host dropping an old frame, a completion releasing its image). They are deleted the
// next time a context of the group collects them.
class ShareGroup {
 public:
  void discard(GLuint texture);
  // Deletes every discarded texture. Needs a current context of the group.
  void collect();

 private:
  std::mutex mutex_;
  std::vector<GLuint> textures_;
};

// A GPU fence: signalled when every command before it has finished.
class Fence {
 public:
  // A fence after the commands issued so far on the current context (which it flushes).
  static Made<std::shared_ptr<Fence>> insert(EGLDisplay display);
  Fence(EGLDisplay display, EGLSync sync) : display_(display), sync_(sync) {}
  ~Fence();
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;

  // Waits on this thread, at most `timeout_ns`; no context needs to be current.
  Error wait(uint64_t timeout_ns) const;
  // Makes the current context's later commands wait for the fence, without blocking.
  void waitOnGpu() const;

 private:
  EGLDisplay display_;
  EGLSync sync_;
};

// A finished frame's pixels: a texture of the share group with the fence that guards the
// commands drawing it. Rows are stored top to bottom (pixel y grows downward). The host
// waits on the fence, then samples or reads the texture with its own context.
class SurfaceImage {
 public:
  SurfaceImage(std::shared_ptr<ShareGroup> group, GLuint texture, uint32_t width, uint32_t height,
               PixelFormat format)
      : group_(std::move(group)),
        texture_(texture),
        width_(width),
        height_(height),
        format_(format) {}
  ~SurfaceImage();
  SurfaceImage(const SurfaceImage&) = delete;
  SurfaceImage& operator=(const SurfaceImage&) = delete;

  GLuint texture() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }

  void setFence(std::shared_ptr<Fence> fence);
  std::shared_ptr<Fence> fence() const;

 private:
  std::shared_ptr<ShareGroup> group_;
  GLuint texture_;
  uint32_t width_;
  uint32_t height_;
  PixelFormat format_;
  mutable std::mutex mutex_;
  std::shared_ptr<Fence> fence_;
};

// A render target: a surface image and the framebuffer, of the drawing context, that draws
// into it. `version` is the caller's: the configuration the target was made for.
struct PixelRect;

class Target {
 public:
  static Made<std::unique_ptr<Target>> create(std::shared_ptr<ShareGroup> group, PixelFormat format,
                                              uint32_t width, uint32_t height, uint64_t version);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const std::shared_ptr<SurfaceImage>& image() const { return image_; }
  GLuint framebuffer() const { return framebuffer_; }
  uint32_t width() const { return image_->width(); }
  uint32_t height() const { return image_->height(); }
  PixelFormat format() const { return image_->format(); }
  uint64_t version() const { return version_; }

 private:
  Target(std::shared_ptr<SurfaceImage> image, GLuint framebuffer, uint64_t version)
      : image_(std::move(image)), framebuffer_(framebuffer), version_(version) {}

  std::shared_ptr<SurfaceImage> image_;
  GLuint framebuffer_;
  uint64_t version_;
};

// Copies the pixels of `rect` (top left origin, clipped to both) from `from` to `to`,
// byte for byte; both of one format. Ordered after the draws into `from` issued before it
// on the current context.
Error copyPixels(const Target& from, const Target& to, const PixelRect& rect);

// Samples `image` with linear filtering from now on, clamped at its edges (it is made
// for exact texel reads).
Error sampleLinear(const SurfaceImage& image);

// Reads `image` as RGBA bytes, rows top to bottom, into `out` (width * height * 4 bytes),
// waiting at most `timeout_ns` for its fence. Needs a current context of its share group.
Error readPixels(const SurfaceImage& image, uint8_t* out, uint64_t timeout_ns);

}  // namespace platform::gpu
