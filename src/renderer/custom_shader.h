// Custom post-processing shaders in the style of shader-toy programs. Each file defines
// `mainImage`; the renderer compiles it behind a fixed prelude from GLSL to SPIR-V
// (glslang), translates the SPIR-V to GLSL 3.30 (SPIRV-Cross) and makes one full-screen
// pipeline of each. At draw time the terminal is drawn into a texture and the shaders
// run one after the other, each reading the previous result as `iChannel0`.
//
//   auto sources = custom_shader::loadAll(config.custom_shaders);   // none on any failure
//   ... one pipeline per source, fragment entry `main` ...
//   custom_shader::updateUniforms(uniforms, clock, now, target, cursor);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "renderer/file_read.h"

namespace nuvix::renderer::custom_shader {

// The largest shader file read.
inline constexpr size_t kMaxFileSize = 4'194'304;

// What every shader file is compiled behind: the uniform block, the terminal image and
// the `main` that calls the file's `mainImage`.
extern const std::string_view kPrelude;

enum class LoadError : uint8_t {
  FileNotFound,
  AccessDenied,
  IsDir,
  NotAFile,
  FileTooBig,
  InputOutput,
  Unexpected,
  GlslangFailed,
  SpirvInvalid,
  SpvcFailed,
  OutOfMemory,
};
std::string_view errorName(LoadError e);

// One entry of `custom-shader`: a missing optional file is skipped.
struct ShaderPath {
  std::string path;
  bool optional = false;
  bool operator==(const ShaderPath&) const = default;
};

// The source handed to glslang: the prelude, two newlines, the file's contents.
std::string assemble(std::string_view contents);
// GLSL (prelude included) to SPIR-V 1.5 for Vulkan 1.2. A compile or link failure logs
// "spirv error path=…" with glslang's logs.
Result<std::vector<uint32_t>, LoadError> glslToSpirv(const std::string& source,
                                                     std::string_view path);
// SPIR-V bytes to GLSL 3.30 core. The byte length must be a multiple of 4.
Result<std::string, LoadError> spirvToGlsl(std::span<const uint8_t> spirv);
// Reads, compiles and translates one file.
Result<std::string, LoadError> load(const std::string& path);

// Every shader of `paths`, translated, in order. Any failure other than a missing
// optional file discards them all ("error loading custom shaders err=…") and gives none.
std::vector<std::string> loadAll(std::span<const ShaderPath> paths);

// The files' stamps, in order, to tell later whether any of them changed.
std::vector<FileStamp> stamps(std::span<const ShaderPath> paths);

// The `Globals` block (std140, 288 bytes), as the shaders read it.
struct Uniforms {
  float iResolution[3] = {0, 0, 1};
  float iTime = 0;
  float iTimeDelta = 0;
  float iFrameRate = 60;
  int32_t iFrame = 0;
  uint8_t pad0[4] = {};
  float iChannelTime[4][4] = {};        // x of each 16-byte slot
  float iChannelResolution[4][4] = {};  // xyz of each 16-byte slot
  float iMouse[4] = {};
  float iDate[4] = {};
  float iSampleRate = 0;
  uint8_t pad1[12] = {};
  float iCurrentCursor[4] = {};
  float iPreviousCursor[4] = {};
  float iCurrentCursorColor[4] = {};
  float iPreviousCursorColor[4] = {};
  float iTimeCursorChange = 0;
  uint8_t pad2[12] = {};
};

// The clocks of the uniform record: both absent until the first custom-shader frame.
struct Clock {
  std::optional<std::chrono::nanoseconds> first;
  std::optional<std::chrono::nanoseconds> previous;
};

// The cursor as the frame drew it: its rectangle in target pixels (left edge, bottom
// edge, width, height; y grows downwards) and its colour.
struct Cursor {
  float rect[4] = {};
  uint8_t color[4] = {};
};

// The per-frame update: times and frame count, resolution of `width` by `height`, and
// the cursor fields when `cursor` is given (the previous ones take the old values when
// it moved or changed colour).
void updateUniforms(Uniforms& u, Clock& clock, std::chrono::nanoseconds now, uint32_t width,
                    uint32_t height, const std::optional<Cursor>& cursor);

}  // namespace nuvix::renderer::custom_shader
