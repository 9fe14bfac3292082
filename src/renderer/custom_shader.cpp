#include "renderer/custom_shader.h"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "os/log.h"

namespace nuvix::renderer::custom_shader {

namespace {

constexpr log::Scoped kLog{"shadertoy"};
constexpr log::Scoped kRendererLog{"generic_renderer"};

static_assert(sizeof(Uniforms) == 288);
static_assert(offsetof(Uniforms, iTime) == 12);
static_assert(offsetof(Uniforms, iFrame) == 24);
static_assert(offsetof(Uniforms, iChannelTime) == 32);
static_assert(offsetof(Uniforms, iChannelResolution) == 96);
static_assert(offsetof(Uniforms, iMouse) == 160);
static_assert(offsetof(Uniforms, iDate) == 176);
static_assert(offsetof(Uniforms, iSampleRate) == 192);
static_assert(offsetof(Uniforms, iCurrentCursor) == 208);
static_assert(offsetof(Uniforms, iPreviousCursor) == 224);
static_assert(offsetof(Uniforms, iCurrentCursorColor) == 240);
static_assert(offsetof(Uniforms, iPreviousCursorColor) == 256);
static_assert(offsetof(Uniforms, iTimeCursorChange) == 272);

LoadError fromFile(FileError e) {
  switch (e) {
    case FileError::FileNotFound:
      return LoadError::FileNotFound;
    case FileError::AccessDenied:
      return LoadError::AccessDenied;
    case FileError::IsDir:
      return LoadError::IsDir;
    case FileError::NotAFile:
      return LoadError::NotAFile;
    case FileError::FileTooBig:
      return LoadError::FileTooBig;
    case FileError::InputOutput:
      return LoadError::InputOutput;
    case FileError::OutOfMemory:
      return LoadError::OutOfMemory;
    case FileError::Unexpected:
      return LoadError::Unexpected;
  }
  return LoadError::Unexpected;
}

struct ShaderDeleter {
  void operator()(glslang_shader_t* s) const { glslang_shader_delete(s); }
};
struct ProgramDeleter {
  void operator()(glslang_program_t* p) const { glslang_program_delete(p); }
};
struct ContextDeleter {
  void operator()(spvc_context_s* c) const { spvc_context_destroy(c); }
};

const char* orEmpty(const char* s) {
  return s != nullptr ? s : "";
}

void spvcError(void*, const char* message) {
  log::unscoped.warn("spirv-cross error message={}", orEmpty(message));
}

}  // namespace

const std::string_view kPrelude = R"(#version 430 core

layout(binding = 1, std140) uniform Globals {
    uniform vec3  iResolution;
    uniform float iTime;
    uniform float iTimeDelta;
    uniform float iFrameRate;
    uniform int   iFrame;
    uniform float iChannelTime[4];
    uniform vec3  iChannelResolution[4];
    uniform vec4  iMouse;
    uniform vec4  iDate;
    uniform float iSampleRate;
    uniform vec4  iCurrentCursor;
    uniform vec4  iPreviousCursor;
    uniform vec4  iCurrentCursorColor;
    uniform vec4  iPreviousCursorColor;
    uniform float iTimeCursorChange;
};

layout(binding = 0) uniform sampler2D iChannel0;

// These are unused currently by Nuvix:
// layout(binding = 1) uniform sampler2D iChannel1;
// layout(binding = 2) uniform sampler2D iChannel2;
// layout(binding = 3) uniform sampler2D iChannel3;

layout(location = 0) in vec4 gl_FragCoord;
layout(location = 0) out vec4 _fragColor;

#define texture2D texture

void mainImage( out vec4 fragColor, in vec2 fragCoord );
void main() { mainImage (_fragColor, gl_FragCoord.xy); }
)";

std::string_view errorName(LoadError e) {
  switch (e) {
    case LoadError::FileNotFound:
      return "FileNotFound";
    case LoadError::AccessDenied:
      return "AccessDenied";
    case LoadError::IsDir:
      return "IsDir";
    case LoadError::NotAFile:
      return "NotAFile";
    case LoadError::FileTooBig:
      return "FileTooBig";
    case LoadError::InputOutput:
      return "InputOutput";
    case LoadError::Unexpected:
      return "Unexpected";
    case LoadError::GlslangFailed:
      return "GlslangFailed";
    case LoadError::SpirvInvalid:
      return "SpirvInvalid";
    case LoadError::SpvcFailed:
      return "SpvcFailed";
    case LoadError::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unexpected";
}

std::string assemble(std::string_view contents) {
  std::string source;
  source.reserve(kPrelude.size() + 2 + contents.size());
  source += kPrelude;
  source += "\n\n";
  source += contents;
  return source;  // c_str() supplies the terminating NUL
}

Result<std::vector<uint32_t>, LoadError> glslToSpirv(const std::string& source,
                                                     std::string_view path) {
  glslang_input_t input{};
  input.language = GLSLANG_SOURCE_GLSL;
  input.stage = GLSLANG_STAGE_FRAGMENT;
  input.client = GLSLANG_CLIENT_VULKAN;
  input.client_version = GLSLANG_TARGET_VULKAN_1_2;
  input.target_language = GLSLANG_TARGET_SPV;
  input.target_language_version = GLSLANG_TARGET_SPV_1_5;
  input.code = source.c_str();
  input.default_version = 100;
  input.default_profile = GLSLANG_NO_PROFILE;
  input.force_default_version_and_profile = 0;
  input.forward_compatible = 0;
  input.messages = GLSLANG_MSG_DEFAULT_BIT;
  input.resource = glslang_default_resource();

  std::unique_ptr<glslang_shader_t, ShaderDeleter> shader(glslang_shader_create(&input));
  if (!shader) return Err(LoadError::GlslangFailed);
  if (glslang_shader_preprocess(shader.get(), &input) == 0 ||
      glslang_shader_parse(shader.get(), &input) == 0) {
    kLog.warn("spirv error path={} info={} debug={}", path,
              orEmpty(glslang_shader_get_info_log(shader.get())),
              orEmpty(glslang_shader_get_info_debug_log(shader.get())));
    return Err(LoadError::GlslangFailed);
  }
  std::unique_ptr<glslang_program_t, ProgramDeleter> program(glslang_program_create());
  if (!program) return Err(LoadError::GlslangFailed);
  glslang_program_add_shader(program.get(), shader.get());
  const auto rules =
      static_cast<glslang_messages_t>(GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT);
  if (glslang_program_link(program.get(), rules) == 0) {
    kLog.warn("spirv error path={} info={} debug={}", path,
              orEmpty(glslang_program_get_info_log(program.get())),
              orEmpty(glslang_program_get_info_debug_log(program.get())));
    return Err(LoadError::GlslangFailed);
  }
  glslang_program_SPIRV_generate(program.get(), GLSLANG_STAGE_FRAGMENT);
  const size_t words = glslang_program_SPIRV_get_size(program.get());
  const unsigned* ptr = glslang_program_SPIRV_get_ptr(program.get());
  if (words == 0 || ptr == nullptr) return Err(LoadError::GlslangFailed);
  return std::vector<uint32_t>(ptr, ptr + words);
}

Result<std::string, LoadError> spirvToGlsl(std::span<const uint8_t> spirv) {
  if (spirv.size() % 4 != 0) return Err(LoadError::SpirvInvalid);
  std::vector<SpvId> words(spirv.size() / 4);
  if (!spirv.empty()) std::memcpy(words.data(), spirv.data(), spirv.size());

  spvc_context raw = nullptr;
  if (spvc_context_create(&raw) != SPVC_SUCCESS) return Err(LoadError::SpvcFailed);
  std::unique_ptr<spvc_context_s, ContextDeleter> context(raw);
  spvc_context_set_error_callback(raw, &spvcError, nullptr);

  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_compiler_options options = nullptr;
  const char* text = nullptr;
  // Bindings are given by name when the pipeline is made: GLSL 3.30 has no binding
  // qualifiers, so the translation must not ask for the extension that adds them.
  if (spvc_context_parse_spirv(raw, words.data(), words.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(raw, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                   &compiler) != SPVC_SUCCESS ||
      spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS ||
      spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330) !=
          SPVC_SUCCESS ||
      spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE) !=
          SPVC_SUCCESS ||
      spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION,
                                     SPVC_FALSE) != SPVC_SUCCESS ||
      spvc_compiler_install_compiler_options(compiler, options) != SPVC_SUCCESS ||
      spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || text == nullptr) {
    return Err(LoadError::SpvcFailed);
  }
  return std::string(text);
}

Result<std::string, LoadError> load(const std::string& path) {
  auto contents = readWholeFile(path, kMaxFileSize);
  if (!contents) return Err(fromFile(contents.error().error));
  auto spirv = glslToSpirv(assemble(*contents), path);
  if (!spirv) return Err(spirv.error());
  const auto* bytes = reinterpret_cast<const uint8_t*>(spirv->data());
  auto glsl = spirvToGlsl({bytes, spirv->size() * 4});
  if (!glsl) return Err(glsl.error());
  kLog.info("loaded custom shader path={}", path);
  return glsl;
}

std::vector<std::string> loadAll(std::span<const ShaderPath> paths) {
  std::vector<std::string> sources;
  for (const ShaderPath& p : paths) {
    auto loaded = load(p.path);
    if (!loaded) {
      if (loaded.error() == LoadError::FileNotFound && p.optional) continue;
      kRendererLog.warn("error loading custom shaders err={}", loaded.error());
      return {};
    }
    sources.push_back(std::move(*loaded));
  }
  return sources;
}

std::vector<FileStamp> stamps(std::span<const ShaderPath> paths) {
  std::vector<FileStamp> out;
  out.reserve(paths.size());
  for (const ShaderPath& p : paths)
    out.push_back(FileStamp::of(p.path));
  return out;
}

void updateUniforms(Uniforms& u, Clock& clock, std::chrono::nanoseconds now, uint32_t width,
                    uint32_t height, const std::optional<Cursor>& cursor) {
  if (!clock.first) clock.first = now;
  const auto seconds = [](std::chrono::nanoseconds d) {
    return static_cast<float>(static_cast<double>(d.count()) / 1e9);
  };
  u.iTime = seconds(now - *clock.first);
  u.iTimeDelta = clock.previous ? seconds(now - *clock.previous) : 0.0f;
  u.iFrame += 1;
  u.iResolution[0] = static_cast<float>(width);
  u.iResolution[1] = static_cast<float>(height);
  u.iResolution[2] = 1;
  std::copy(u.iResolution, u.iResolution + 3, u.iChannelResolution[0]);

  if (cursor) {
    float color[4];
    for (int i = 0; i < 4; ++i)
      color[i] = static_cast<float>(cursor->color[i]) / 255.0f;
    const bool moved = !std::equal(cursor->rect, cursor->rect + 4, u.iCurrentCursor);
    const bool recolored = !std::equal(color, color + 4, u.iCurrentCursorColor);
    if (moved || recolored) {
      std::copy(u.iCurrentCursor, u.iCurrentCursor + 4, u.iPreviousCursor);
      std::copy(u.iCurrentCursorColor, u.iCurrentCursorColor + 4, u.iPreviousCursorColor);
      std::copy(cursor->rect, cursor->rect + 4, u.iCurrentCursor);
      std::copy(color, color + 4, u.iCurrentCursorColor);
      u.iTimeCursorChange = u.iTime;
    }
  }
  clock.previous = now;
}

}  // namespace nuvix::renderer::custom_shader
