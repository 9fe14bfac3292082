// The errors of the GPU layer, and the small record its factories return.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace platform::gpu {

enum class Error : uint8_t {
  none,
  NoDisplay,              // no EGL display could be opened or initialised
  NoContext,              // no OpenGL 3.3 core context could be created or made current
  OutOfMemory,            // the driver refused an allocation
  ShaderCompile,          // a shader did not compile
  ProgramLink,            // a program did not link
  IncompleteFramebuffer,  // a render target cannot be drawn into
  InvalidSize,            // zero or larger than the maximum texture size
  GLFailure,              // the driver reported an error
  Timeout,                // a bounded wait ran out
  PngWrite,               // a PNG file could not be written
};

std::string_view errorName(Error e);

// What a factory returns: the made thing, or the error that kept it from being made.
template <class T>
struct Made {
  T value{};
  Error error = Error::none;

  Made(T v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  Made(Error e) : error(e) {}         // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return error == Error::none; }
};

}  // namespace platform::gpu
