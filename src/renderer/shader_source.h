// The GLSL 3.30 sources of the renderer's built-in programs: each stage's body, and the
// program text a variant builds from it.
//
//   std::string text = program(cell_text_fragment, {.linear_blending = true});
#pragma once

#include <string>
#include <string_view>

namespace nuvix::renderer::shader_source {

// What a program is built for: the alpha-blending mode (the programs are built again when
// it changes), and for the text program whether the frame draws any colour glyph.
struct Variant {
  bool linear_blending = false;
  bool linear_correction = false;
  bool color_glyphs = true;
};

// The full source of one stage: the shared uniforms and colour maths, the variant's
// constants and `body`.
std::string program(std::string_view body, const Variant& variant);

extern const std::string_view full_screen_vertex;
extern const std::string_view cell_bg_vertex;
extern const std::string_view cell_bg_fragment;
extern const std::string_view cell_text_vertex;
extern const std::string_view cell_text_fragment;
extern const std::string_view image_vertex;
extern const std::string_view image_fragment;
extern const std::string_view bg_image_vertex;
extern const std::string_view bg_image_fragment;

}  // namespace nuvix::renderer::shader_source
