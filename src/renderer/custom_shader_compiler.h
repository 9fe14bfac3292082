// The custom-shader compiler (glslang and SPIRV-Cross), opened the first time a custom
// shader is compiled. It lives in a module of its own (libnuvix-shader-compiler.so, beside
// libnuvix.so), so that a process that never compiles a shader never maps its code. The
// first open also makes glslang's process-wide set-up, once for the process; the module
// stays loaded until the process ends.
//
//   const custom_shader::Compiler* c = custom_shader::compiler();
//   if (c == nullptr) ...                       // not loadable: logged once
//   glslang_shader_t* shader = c->shader_create(&input);
#pragma once

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>
#include <spirv_cross/spirv_cross_c.h>

namespace nuvix::renderer::custom_shader {

// The functions of both libraries the renderer calls.
struct Compiler {
  decltype(&glslang_default_resource) default_resource = nullptr;
  decltype(&glslang_shader_create) shader_create = nullptr;
  decltype(&glslang_shader_preprocess) shader_preprocess = nullptr;
  decltype(&glslang_shader_parse) shader_parse = nullptr;
  decltype(&glslang_shader_get_info_log) shader_get_info_log = nullptr;
  decltype(&glslang_shader_get_info_debug_log) shader_get_info_debug_log = nullptr;
  decltype(&glslang_shader_delete) shader_delete = nullptr;
  decltype(&glslang_program_create) program_create = nullptr;
  decltype(&glslang_program_add_shader) program_add_shader = nullptr;
  decltype(&glslang_program_link) program_link = nullptr;
  decltype(&glslang_program_get_info_log) program_get_info_log = nullptr;
  decltype(&glslang_program_get_info_debug_log) program_get_info_debug_log = nullptr;
  decltype(&glslang_program_SPIRV_generate) program_SPIRV_generate = nullptr;
  decltype(&glslang_program_SPIRV_get_size) program_SPIRV_get_size = nullptr;
  decltype(&glslang_program_SPIRV_get_ptr) program_SPIRV_get_ptr = nullptr;
  decltype(&glslang_program_delete) program_delete = nullptr;

  decltype(&spvc_context_create) context_create = nullptr;
  decltype(&spvc_context_set_error_callback) context_set_error_callback = nullptr;
  decltype(&spvc_context_parse_spirv) context_parse_spirv = nullptr;
  decltype(&spvc_context_create_compiler) context_create_compiler = nullptr;
  decltype(&spvc_compiler_create_compiler_options) compiler_create_compiler_options = nullptr;
  decltype(&spvc_compiler_options_set_bool) compiler_options_set_bool = nullptr;
  decltype(&spvc_compiler_options_set_uint) compiler_options_set_uint = nullptr;
  decltype(&spvc_compiler_install_compiler_options) compiler_install_compiler_options = nullptr;
  decltype(&spvc_compiler_compile) compiler_compile = nullptr;
  decltype(&spvc_context_destroy) context_destroy = nullptr;
};

// The compiler, opened and set up on the first call (from any thread); none when the
// module cannot be opened, lacks a function or glslang's set-up fails, which the first
// call logs (scope `generic_renderer`).
const Compiler* compiler();

}  // namespace nuvix::renderer::custom_shader
