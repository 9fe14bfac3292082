/*
 * Owns GL buffers, textures, render targets and EGL fences, and copies or reads back their pixels.
 * GL work here mostly follows one pattern: drain stale errors, bind, act, unbind, then turn the
 * first new error into an Error. Target::create passes the texture from makeTexture to a
 * SurfaceImage, which carries the frame's fence; readPixels waits on that fence before it touches
 * the pixels. A SurfaceImage does not delete its texture but queues it in its ShareGroup, so
 * collect has to run later with a current context of the group.
 */
#include "platform/gpu/resources.h"

#include "platform/gpu/layer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::gpu {

namespace {

// How one PixelFormat maps to GL: storage format, layout of the uploaded bytes, and whether
// sampling has to exchange red and blue.
struct FormatInfo {
  GLint internal;
  GLenum format;
  GLenum type;
  bool swizzle_bgra;
};

// The BGRA formats are uploaded as if they were RGBA, so blue lands in the red channel until the
// swizzle is set. Bytes 10, 20, 30, 255 (B, G, R, A) are stored with red 10 and sampled with red
// 30.
FormatInfo info(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
    case PixelFormat::bgra8:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case PixelFormat::bgra8_srgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case PixelFormat::rgba8:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case PixelFormat::rgba8_srgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
  }
  // Reached only by a value outside the enum, which is treated as rgba8.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
}

// Drops errors left by earlier calls so that a check after a call sees only its own.
void clearErrors() {
  // GL can hold several error flags at once and each glGetError returns and clears one, so a
  // single call would not be enough.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Reports the first error found and drains the rest, so the next check starts clean. Only an
// out-of-memory error keeps its own code; other GL errors become GLFailure.
Error lastError() {
  const GLenum e = glGetError();
  clearErrors();
  if (e == GL_NO_ERROR) return Error::none;
  return e == GL_OUT_OF_MEMORY ? Error::OutOfMemory : Error::GLFailure;
}

GLint maxTextureSize() {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  return max;
}

}  // namespace

uint32_t bytesPerPixel(PixelFormat format) {
  return format == PixelFormat::r8 ? 1 : 4;
}

bool isSrgb(PixelFormat format) {
  return format == PixelFormat::bgra8_srgb || format == PixelFormat::rgba8_srgb;
}

// Buffer

GLenum Buffer::target() const {
  switch (use_) {
    case Use::vertices:
      return GL_ARRAY_BUFFER;
    case Use::uniforms:
      return GL_UNIFORM_BUFFER;
    case Use::texels:
      return GL_TEXTURE_BUFFER;
  }
  return GL_ARRAY_BUFFER;
}

// Allocates storage without filling it; the contents are undefined until an upload.
Made<std::unique_ptr<Buffer>> Buffer::create(Use use, size_t capacity) {
  clearErrors();
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  // The owner exists before anything can fail, so the early return below frees the buffer, and the
  // texture if made, through the destructor.
  std::unique_ptr<Buffer> made(new Buffer(use, buffer, 0, capacity));
  glBindBuffer(made->target(), buffer);
  glBufferData(made->target(), static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
  if (use == Use::texels) {
    glGenTextures(1, &made->texture_);
    glBindTexture(GL_TEXTURE_BUFFER, made->texture_);
    // The texture refers to the buffer object, not to a copy of its bytes, so it follows later
    // uploads and the larger storage that reserve may allocate under the same name.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8UI, buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
  }
  glBindBuffer(made->target(), 0);
  if (Error e = lastError(); e != Error::none) return e;
  return made;
}

Buffer::~Buffer() {
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  glDeleteBuffers(1, &buffer_);
}

Error Buffer::reserve(size_t size) {
  clearErrors();
  // Bound even when nothing has to grow: upload and uploadQuads write through this binding right
  // after the call and unbind it themselves.
  glBindBuffer(target(), buffer_);
  if (size <= capacity_) return Error::none;
  // Twice the need, so that a slowly growing grid reallocates rarely.
  const size_t grown = size * 2;
  // New storage drops the old contents, which is fine because both uploads write from offset 0.
  // With a capacity of 100, a need of 100 keeps the storage and a need of 101 allocates 202.
  glBufferData(target(), static_cast<GLsizeiptr>(grown), nullptr, GL_DYNAMIC_DRAW);
  if (Error e = lastError(); e != Error::none) return e;
  // Recorded only once GL has accepted the allocation, so after a failure the next large upload
  // tries to grow again.
  capacity_ = grown;
  return Error::none;
}

Error Buffer::upload(const void* data, size_t size) {
  Error e = reserve(size);
  // An empty upload never reads `data`; it leaves the contents alone and reports success.
  if (e == Error::none && size > 0) {
    glBufferSubData(target(), 0, static_cast<GLsizeiptr>(size), data);
    e = lastError();
  }
  glBindBuffer(target(), 0);
  return e;
}

Error Buffer::uploadQuads(const void* records, size_t count, size_t stride) {
  // Four copies of each record: 3 records of 16 bytes take 192 bytes, with record 1 at offsets 64,
  // 80, 96 and 112.
  const size_t size = count * stride * 4;
  Error e = reserve(size);
  if (e == Error::none && size > 0) {
    // Written in place: the driver's copy of a staging buffer would cost as much again.
    void* mapped = glMapBufferRange(target(), 0, static_cast<GLsizeiptr>(size),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) {
      e = Error::GLFailure;
    } else {
      auto* out = static_cast<uint8_t*>(mapped);
      const auto* in = static_cast<const uint8_t*>(records);
      for (size_t i = 0; i < count; ++i, in += stride)
        for (int corner = 0; corner < 4; ++corner, out += stride)
          std::memcpy(out, in, stride);
      // GL returns false here when the storage was lost while mapped; the contents are then
      // undefined and have to be uploaded again.
      if (glUnmapBuffer(target()) != GL_TRUE) e = Error::GLFailure;
    }
    // Checked only while there is no failure yet, so that an earlier GLFailure is not overwritten
    // by a clean error state.
    if (e == Error::none) e = lastError();
  }
  glBindBuffer(target(), 0);
  return e;
}

// QuadIndices

Error QuadIndices::reserve(size_t quads) {
  if (quads <= quads_) return Error::none;
  // Six indices per quad, all of them drawn with one count of GLsizei.
  if (quads > size_t{INT32_MAX} / 12) return Error::OutOfMemory;
  // With the limit above, the doubled count still fits: 12 indices per requested quad is at most
  // INT32_MAX. A request for 10 quads builds 20, which is 120 indices or 480 bytes.
  const size_t grown = quads * 2;
  std::vector<uint32_t> indices(grown * 6);
  for (size_t q = 0; q < grown; ++q) {
    // Quad 3 starts at vertex 12 and gives 12, 13, 14 and 14, 13, 15; both triangles share the
    // edge 13 to 14.
    const auto v = static_cast<uint32_t>(q * 4);
    const uint32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
    std::memcpy(&indices[q * 6], quad, sizeof(quad));
  }
  if (!buffer_) {
    // Filled through the array buffer target, whose binding is not part of a vertex array, so the
    // element buffer of a bound vertex array is left alone. The capacity matches the data exactly,
    // so the first upload does not reallocate.
    auto made = Buffer::create(Buffer::Use::vertices, indices.size() * sizeof(uint32_t));
    if (!made) return made.error;
    buffer_ = std::move(made.value);
  }
  if (Error e = buffer_->upload(indices.data(), indices.size() * sizeof(uint32_t));
      e != Error::none)
    return e;
  // Raised only after the upload succeeded; after a failure, the next call that needs more
  // rebuilds the whole list.
  quads_ = grown;
  return Error::none;
}

// Texture

namespace {

// A new texture name holding `bytes`, or 0 with `error` set.
GLuint makeTexture(PixelFormat format, uint32_t width, uint32_t height, const void* bytes,
                   Error& error) {
  // Sizes are checked before any GL object is made, so InvalidSize leaves nothing to free. A side
  // equal to the maximum is allowed.
  const auto max = static_cast<uint32_t>(maxTextureSize());
  if (width == 0 || height == 0 || width > max || height > max) {
    error = Error::InvalidSize;
    return 0;
  }
  clearErrors();
  const FormatInfo f = info(format);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are tightly packed. With GL's default alignment of 4, an r8 row of 3 pixels would be read
  // as 4 bytes and the image would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Null `bytes` allocates the storage with undefined contents, as Target::create does for a
  // texture it will draw into.
  glTexImage2D(GL_TEXTURE_2D, 0, f.internal, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, f.format, f.type, bytes);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only level 0 is ever specified, so the mip chain is declared to end there.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (f.swizzle_bgra) {
    // The bytes are stored as they come (B, G, R, A); sampling swaps red and blue back.
    const GLint swizzle[] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  error = lastError();
  if (error != Error::none) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

}  // namespace

Made<std::unique_ptr<Texture>> Texture::create(PixelFormat format, uint32_t width, uint32_t height,
                                               const void* bytes) {
  Error error = Error::none;
  const GLuint texture = makeTexture(format, width, height, bytes, error);
  if (texture == 0) return error;
  return std::unique_ptr<Texture>(new Texture(texture, format, width, height));
}

Texture::~Texture() {
  // The name is 0 after release(), when deleting it has become the job of whoever took it.
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

// Overwrites the existing storage, so size, filters and swizzle stay; `bytes` has to hold the full
// width by height, tightly packed.
Error Texture::replace(const void* bytes) {
  clearErrors();
  const FormatInfo f = info(format_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                  static_cast<GLsizei>(height_), f.format, f.type, bytes);
  glBindTexture(GL_TEXTURE_2D, 0);
  return lastError();
}

Error Texture::replaceRegion(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const void* bytes, uint32_t row_pixels) {
  clearErrors();
  const FormatInfo f = info(format_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Lets a region be cut from a wider image without copying: for 10 by 4 pixels out of an r8 image
  // 64 wide, GL reads 10 bytes and starts the next row 64 bytes after the last. `bytes` points at
  // the region's first pixel.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels));
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                  static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.format, f.type,
                  bytes);
  // Back to 0, meaning rows as long as the upload is wide; makeTexture and replace rely on that
  // and do not set it.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return lastError();
}

// ShareGroup

void ShareGroup::discard(GLuint texture) {
  std::lock_guard lock(mutex_);
  textures_.push_back(texture);
}

void ShareGroup::collect() {
  std::vector<GLuint> textures;
  {
    // The list is taken under the lock and deleted outside it, so a thread calling discard never
    // waits for GL.
    std::lock_guard lock(mutex_);
    textures.swap(textures_);
  }
  if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
}

// Fence

namespace {

// The EGL 1.5 sync entry points, loaded once. libepoxy resolves 1.5 functions only on a
// thread with a current display, and fences are waited on and dropped on threads that
// have none (completions, the host).
struct SyncProcs {
  using Create = EGLSync (*)(EGLDisplay, EGLenum, const EGLAttrib*);
  using Destroy = EGLBoolean (*)(EGLDisplay, EGLSync);
  using ClientWait = EGLint (*)(EGLDisplay, EGLSync, EGLint, EGLTime);
  using Wait = EGLBoolean (*)(EGLDisplay, EGLSync, EGLint);
  Create create;
  Destroy destroy;
  ClientWait client_wait;
  Wait wait;
};

const SyncProcs& syncProcs() {
  static const SyncProcs procs{
      reinterpret_cast<SyncProcs::Create>(eglGetProcAddress("eglCreateSync")),
      reinterpret_cast<SyncProcs::Destroy>(eglGetProcAddress("eglDestroySync")),
      reinterpret_cast<SyncProcs::ClientWait>(eglGetProcAddress("eglClientWaitSync")),
      reinterpret_cast<SyncProcs::Wait>(eglGetProcAddress("eglWaitSync")),
  };
  return procs;
}

}  // namespace

Made<std::shared_ptr<Fence>> Fence::insert(EGLDisplay display) {
  // eglWaitSync may be missing, as only waitOnGpu uses it; the other three are required for a
  // fence to exist.
  const SyncProcs& egl = syncProcs();
  if (egl.create == nullptr || egl.destroy == nullptr || egl.client_wait == nullptr)
    return Error::GLFailure;
  EGLSync sync = egl.create(display, EGL_SYNC_FENCE, nullptr);
  if (sync == EGL_NO_SYNC) return Error::GLFailure;
  glFlush();  // a fence that is never flushed would never signal for another thread
  return std::make_shared<Fence>(display, sync);
}

Fence::~Fence() {
  syncProcs().destroy(display_, sync_);
}

Error Fence::wait(uint64_t timeout_ns) const {
  // No flush flag is passed, because insert has already flushed the commands. A timeout of 0 only
  // polls.
  const EGLint r = syncProcs().client_wait(display_, sync_, 0, static_cast<EGLTime>(timeout_ns));
  if (r == EGL_CONDITION_SATISFIED) return Error::none;
  return r == EGL_TIMEOUT_EXPIRED ? Error::Timeout : Error::GLFailure;
}

void Fence::waitOnGpu() const {
  // Without the entry point this does nothing, and later commands are not ordered after the fence.
  if (syncProcs().wait != nullptr) syncProcs().wait(display_, sync_, 0);
}

// SurfaceImage

SurfaceImage::~SurfaceImage() {
  // The last reference may go on any thread, with or without a context: the texture is
  // deleted by the group's next collection.
  if (group_) group_->discard(texture_);
}

void SurfaceImage::setFence(std::shared_ptr<Fence> fence) {
  std::lock_guard lock(mutex_);
  fence_ = std::move(fence);
}

std::shared_ptr<Fence> SurfaceImage::fence() const {
  std::lock_guard lock(mutex_);
  // Returns a shared copy, so a caller can wait without the lock while setFence replaces the
  // fence.
  return fence_;
}

// Target

Made<std::unique_ptr<Target>> Target::create(std::shared_ptr<ShareGroup> group, PixelFormat format,
                                             uint32_t width, uint32_t height, uint64_t version) {
  Error error = Error::none;
  const GLuint texture = makeTexture(format, width, height, nullptr, error);
  if (texture == 0) return error;
  auto image = std::make_shared<SurfaceImage>(std::move(group), texture, width, height, format);

  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // From here `made` owns the framebuffer and the image, so both failure returns delete the one
  // and queue the other's texture in the group.
  std::unique_ptr<Target> made(new Target(std::move(image), framebuffer, version));
  if (status != GL_FRAMEBUFFER_COMPLETE) return Error::IncompleteFramebuffer;
  if (Error e = lastError(); e != Error::none) return e;
  return made;
}

Target::~Target() {
  // Framebuffers are not shared between contexts, so the context that created this one has to be
  // current. The texture lives on while others hold the image.
  glDeleteFramebuffers(1, &framebuffer_);
}

Error sampleLinear(const SurfaceImage& image) {
  clearErrors();
  glBindTexture(GL_TEXTURE_2D, image.texture());
  // Filtering is state of the texture itself, so this replaces the nearest filter set by
  // makeTexture for every later user of the name.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return lastError();
}

Error copyPixels(const Target& from, const Target& to, const PixelRect& rect) {
  if (from.format() != to.format()) return Error::GLFailure;
  // Clipped to the smaller of both sizes: for targets of 100 by 50 and 80 by 60, nothing outside
  // 80 by 50 is copied.
  const PixelRect r =
      rect.clipped({std::min(from.width(), to.width()), std::min(from.height(), to.height())});
  if (r.empty()) return Error::none;
  clearErrors();
  // Rows of a target count from its top, as its frame's. A copy of the texels moves the
  // bytes as they are; on the software rasteriser it costs a few hundredths of a blit,
  // which runs a fragment program over every pixel.
  static const bool copyImage =
      epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
  if (copyImage) {
    glCopyImageSubData(from.image()->texture(), GL_TEXTURE_2D, 0, static_cast<GLint>(r.x),
                       static_cast<GLint>(r.y), 0, to.image()->texture(), GL_TEXTURE_2D, 0,
                       static_cast<GLint>(r.x), static_cast<GLint>(r.y), 0,
                       static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height), 1);
    return lastError();
  }
  // No sRGB conversion on the way (one format on both sides: the bytes are copied as they are).
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer());
  glDisable(GL_FRAMEBUFFER_SRGB);
  // A scissor left on by a pass would cut off part of the blit. Neither setting is restored, so
  // later drawing has to set what it needs.
  glDisable(GL_SCISSOR_TEST);
  const auto x0 = static_cast<GLint>(r.x), y0 = static_cast<GLint>(r.y);
  // A blit takes corners, not sizes: a rect of 30 by 5 at (10, 20) runs to (40, 25), which is
  // exclusive.
  const auto x1 = static_cast<GLint>(r.x + r.width), y1 = static_cast<GLint>(r.y + r.height);
  glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  const Error result = lastError();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return result;
}

Error readPixels(const SurfaceImage& image, uint8_t* out, uint64_t timeout_ns) {
  if (auto fence = image.fence()) {
    // Waited for before any GL state is touched, so a timeout returns with nothing to undo and
    // `out` unwritten.
    if (Error e = fence->wait(timeout_ns); e != Error::none) return e;
  }
  clearErrors();
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  GLuint framebuffer = 0;
  // A temporary framebuffer, since the reading context may not be the one that owns the target's.
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.texture(),
                         0);
  Error result = Error::none;
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    result = Error::IncompleteFramebuffer;
  } else {
    // The stored bytes as they are: no sRGB conversion on the way out.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(image.width()), static_cast<GLsizei>(image.height()),
                 GL_RGBA, GL_UNSIGNED_BYTE, out);
    result = lastError();
  }
  // The caller's read binding comes back on failure as well as on success.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &framebuffer);
  return result;
}

}  // namespace platform::gpu
