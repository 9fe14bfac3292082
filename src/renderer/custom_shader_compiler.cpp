#include "renderer/custom_shader_compiler.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "os/log.h"

namespace nuvix::renderer::custom_shader {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// The module beside the library (or program) holding this code, as installed and as
// built; then where the build made it and where the install put it.
void* openModule(std::string& failure) {
  std::string candidates[3];
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&compiler), &self) != 0 && self.dli_fname != nullptr) {
    std::string own = self.dli_fname;
    const size_t slash = own.rfind('/');
    if (slash != std::string::npos)
      candidates[0] = own.substr(0, slash + 1) + NUVIX_SHADER_COMPILER_NAME;
  }
  candidates[1] = NUVIX_SHADER_COMPILER_BUILT;
  candidates[2] = NUVIX_SHADER_COMPILER_INSTALLED;
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    const char* reason = dlerror();
    if (failure.empty() && reason != nullptr) failure = reason;
  }
  return nullptr;
}

const Compiler* load() {
  std::string failure;
  void* module = openModule(failure);
  if (module == nullptr) {
    kLog.warn("custom shaders disabled, the shader compiler is not loadable: {}",
              log::Escaped{failure, 256});
    return nullptr;
  }
  static Compiler c;
  const char* missing = nullptr;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(module, name));
    if (function == nullptr && missing == nullptr) missing = name;
  };
  bind(c.default_resource, "glslang_default_resource");
  bind(c.shader_create, "glslang_shader_create");
  bind(c.shader_preprocess, "glslang_shader_preprocess");
  bind(c.shader_parse, "glslang_shader_parse");
  bind(c.shader_get_info_log, "glslang_shader_get_info_log");
  bind(c.shader_get_info_debug_log, "glslang_shader_get_info_debug_log");
  bind(c.shader_delete, "glslang_shader_delete");
  bind(c.program_create, "glslang_program_create");
  bind(c.program_add_shader, "glslang_program_add_shader");
  bind(c.program_link, "glslang_program_link");
  bind(c.program_get_info_log, "glslang_program_get_info_log");
  bind(c.program_get_info_debug_log, "glslang_program_get_info_debug_log");
  bind(c.program_SPIRV_generate, "glslang_program_SPIRV_generate");
  bind(c.program_SPIRV_get_size, "glslang_program_SPIRV_get_size");
  bind(c.program_SPIRV_get_ptr, "glslang_program_SPIRV_get_ptr");
  bind(c.program_delete, "glslang_program_delete");
  bind(c.context_create, "spvc_context_create");
  bind(c.context_set_error_callback, "spvc_context_set_error_callback");
  bind(c.context_parse_spirv, "spvc_context_parse_spirv");
  bind(c.context_create_compiler, "spvc_context_create_compiler");
  bind(c.compiler_create_compiler_options, "spvc_compiler_create_compiler_options");
  bind(c.compiler_options_set_bool, "spvc_compiler_options_set_bool");
  bind(c.compiler_options_set_uint, "spvc_compiler_options_set_uint");
  bind(c.compiler_install_compiler_options, "spvc_compiler_install_compiler_options");
  bind(c.compiler_compile, "spvc_compiler_compile");
  bind(c.context_destroy, "spvc_context_destroy");
  decltype(&glslang_initialize_process) initialize = nullptr;
  bind(initialize, "glslang_initialize_process");
  if (missing != nullptr) {
    kLog.warn("custom shaders disabled, the shader compiler lacks {}", missing);
    return nullptr;
  }
  // glslang's process-wide set-up, once; the module is never closed, so it is never
  // undone either.
  if (initialize() == 0) {
    kLog.warn("custom shaders disabled, glslang's process set-up failed");
    return nullptr;
  }
  return &c;
}

}  // namespace

const Compiler* compiler() {
  static const Compiler* const loaded = load();
  return loaded;
}

}  // namespace nuvix::renderer::custom_shader
