// The GLSL 3.30 sources of the renderer's built-in programs.
#pragma once

#include <string_view>

namespace nuvix::renderer::shader_source {

extern const std::string_view full_screen_vertex;
extern const std::string_view bg_color_vertex;
extern const std::string_view bg_color_fragment;
extern const std::string_view cell_bg_vertex;
extern const std::string_view cell_bg_fragment;
extern const std::string_view cell_text_vertex;
extern const std::string_view cell_text_fragment;
extern const std::string_view image_vertex;
extern const std::string_view image_fragment;
extern const std::string_view bg_image_vertex;
extern const std::string_view bg_image_fragment;

}  // namespace nuvix::renderer::shader_source
