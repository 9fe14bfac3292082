/*
 * Maps each error code to a string literal spelled like its enumerator, so the returned view stays
 * valid for the whole program.
 */
#include "platform/gpu/error.h"

namespace platform::gpu {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::none:
      return "none";
    case Error::NoDisplay:
      return "NoDisplay";
    case Error::NoContext:
      return "NoContext";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::ShaderCompile:
      return "ShaderCompile";
    case Error::ProgramLink:
      return "ProgramLink";
    case Error::IncompleteFramebuffer:
      return "IncompleteFramebuffer";
    case Error::InvalidSize:
      return "InvalidSize";
    case Error::GLFailure:
      return "GLFailure";
    case Error::Timeout:
      return "Timeout";
    case Error::PngWrite:
      return "PngWrite";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a missing case.
  return "unknown";
}

}  // namespace platform::gpu
