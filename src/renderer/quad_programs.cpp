// The cell programs (backgrounds and text) as the frames draw them: every run or glyph of
// a frame in one list of quads, four vertices each, instead of one instance per quad. The
// software rasteriser runs its whole vertex stage once per instance, for four vertices
// each time; a list is shaded in full batches.
#include <cstddef>
#include <string>

#include "os/log.h"
#include "renderer/renderer.h"
#include "renderer/shader_source.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

// Named, not anonymous: the unity build puts this file beside pipelines.cpp.
namespace quad_program {

constexpr log::Scoped kLog{"metal"};

using A = gpu::VertexAttribute;

constexpr A kTextAttributes[] = {
    {0, 2, A::Type::u32, offsetof(CellText, glyph_pos)},
    {1, 2, A::Type::u32, offsetof(CellText, glyph_size)},
    {2, 2, A::Type::i16, offsetof(CellText, bearings)},
    {3, 2, A::Type::u16, offsetof(CellText, grid_pos)},
    {4, 4, A::Type::u8, offsetof(CellText, color)},
    {5, 1, A::Type::u8, offsetof(CellText, atlas)},
    {6, 1, A::Type::u8, offsetof(CellText, bools)},
};
constexpr A kBgRunAttributes[] = {
    {0, 2, A::Type::u16, offsetof(CellBgRun, grid_pos)},
    {1, 1, A::Type::u16, offsetof(CellBgRun, cells)},
    {2, 4, A::Type::u8, offsetof(CellBgRun, color)},
};
constexpr std::pair<const char*, GLint> kSamplers[] = {
    {"textureGrayscale", 0}, {"textureColor", 1}, {"bg_colors", 2}};

struct QuadBuild {
  std::string_view vertex;
  std::string_view fragment;
  std::span<const A> attributes;
  uint32_t stride;
  bool blending;
  bool color_glyphs;
};

// The cell programs' builds; none for the others.
const QuadBuild* quadBuild(Program p) {
  static const QuadBuild kBgBlended{shader_source::cell_bg_vertex,
                                    shader_source::cell_bg_fragment,
                                    kBgRunAttributes,
                                    sizeof(CellBgRun),
                                    true,
                                    true};
  static const QuadBuild kBgOpaque{shader_source::cell_bg_vertex,
                                   shader_source::cell_bg_fragment,
                                   kBgRunAttributes,
                                   sizeof(CellBgRun),
                                   false,
                                   true};
  static const QuadBuild kText{shader_source::cell_text_vertex,
                               shader_source::cell_text_fragment,
                               kTextAttributes,
                               sizeof(CellText),
                               true,
                               false};
  static const QuadBuild kTextColor{shader_source::cell_text_vertex,
                                    shader_source::cell_text_fragment,
                                    kTextAttributes,
                                    sizeof(CellText),
                                    true,
                                    true};
  switch (p) {
    case Program::cell_bg:
      return &kBgBlended;
    case Program::cell_bg_opaque:
      return &kBgOpaque;
    case Program::cell_text:
      return &kText;
    case Program::cell_text_color:
      return &kTextColor;
    case Program::image:
    case Program::bg_image:
      return nullptr;
  }
  return nullptr;
}

}  // namespace quad_program

std::string quadVertexBody(std::string_view instanced) {
  // The instanced bodies take their quad's corner from the vertex id (0 to 3); in a list
  // the id goes on counting, four per quad.
  static constexpr std::string_view kId = "gl_VertexID";
  static constexpr std::string_view kCorner = "(gl_VertexID & 3)";
  std::string out;
  out.reserve(instanced.size() + 64);
  size_t at = 0;
  for (size_t found; (found = instanced.find(kId, at)) != std::string_view::npos;
       at = found + kId.size()) {
    out.append(instanced.substr(at, found - at));
    out.append(kCorner);
  }
  out.append(instanced.substr(at));
  return out;
}

const gpu::Pipeline* Renderer::quadPipeline(Program p) {
  const size_t i = static_cast<size_t>(p);
  const quad_program::QuadBuild* b = quad_program::quadBuild(p);
  if (b == nullptr) return nullptr;
  if (shaders_.quads[i] || shaders_.quads_failed[i]) return shaders_.quads[i].get();
  const shader_source::Variant variant{config_.alpha_blending != AlphaBlending::native,
                                       config_.alpha_blending == AlphaBlending::linear_corrected,
                                       b->color_glyphs};
  const std::string vertex = shader_source::program(quadVertexBody(b->vertex), variant);
  const std::string fragment = shader_source::program(b->fragment, variant);
  gpu::PipelineDescriptor d{
      vertex, fragment, b->attributes, b->stride, b->blending, quad_program::kSamplers, "Uniforms"};
  std::string info;
  auto pipeline = gpu::Pipeline::create(d, &info);
  if (!pipeline) {
    // For good, until the shaders are made again: the frames go on without what it draws.
    shaders_.quads_failed[i] = true;
    quad_program::kLog.err("pipeline build failed program={} err={} metal error={}", programName(p),
                           gpu::errorName(pipeline.error), log::Escaped{info, 512});
    quad_program::kLog.warn("frames are drawn without program={}", programName(p));
    return nullptr;
  }
  shaders_.quads[i] = std::move(pipeline.value);
  return shaders_.quads[i].get();
}

}  // namespace nuvix::renderer
