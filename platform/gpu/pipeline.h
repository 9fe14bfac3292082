// Pipelines (a program, its per-instance vertex layout and its blend state) and the render
// pass that encodes draw steps into a target.
//
// Binding convention of a step: the uniforms buffer at uniform-block binding 1; the first
// buffer of the list feeds the pipeline's per-instance attributes; buffer n (from 2) is
// read as a buffer texture on texture unit n; texture i is on texture unit i. A step with
// an instance count of 0 encodes nothing. A step of quads reads the first buffer per vertex
// instead, four records per instance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gpu/layer.h"
#include "platform/gpu/resources.h"

namespace platform::gpu {

inline constexpr GLuint kUniformBinding = 1;

// A linked program from a vertex and a fragment shader's sources, owned by the caller
// (glDeleteProgram). A compile or link failure gives ShaderCompile or ProgramLink, with the
// driver's message in *log when log is given.
Made<GLuint> linkProgram(std::string_view vertex, std::string_view fragment, std::string* log);

// One per-instance attribute, read with integer semantics (uint, int) from buffer 0.
struct VertexAttribute {
  enum class Type : uint8_t { u8, u16, i16, u32, f32 };
  GLuint location;
  GLint components;
  Type type;
  uint32_t offset;
};

struct PipelineDescriptor {
  std::string_view vertex_source;
  std::string_view fragment_source;
  std::span<const VertexAttribute> attributes;  // empty: no per-instance data
  uint32_t stride = 0;
  // Premultiplied alpha: add, source one, destination one minus source alpha.
  bool blending = false;
  // Textures units by sampler name, bound once at creation.
  std::span<const std::pair<const char*, GLint>> samplers;
  // The name of the uniform block at kUniformBinding, if the program has one.
  const char* uniform_block = nullptr;
};

class Pipeline {
 public:
  // Compiles and links the program; a compile or link failure leaves its log in `log`.
  static Made<std::unique_ptr<Pipeline>> create(const PipelineDescriptor& descriptor,
                                                std::string* log = nullptr);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GLuint program() const { return program_; }
  bool blending() const { return blending_; }

 private:
  friend class RenderPass;
  Pipeline(GLuint program, GLuint vao, bool blending, const PipelineDescriptor& d);
  // The attributes from `buffer`: one record per instance, or per vertex.
  void bindInstances(const Buffer& buffer, bool per_vertex) const;

  GLuint program_;
  GLuint vertex_array_;
  bool blending_;
  std::array<VertexAttribute, 8> attributes_{};
  size_t attribute_count_ = 0;
  uint32_t stride_ = 0;
};

enum class Primitive : uint8_t {
  triangle,
  triangle_strip,
  // `instance_count` quads drawn as one list of triangles: the first buffer holds four
  // records per quad, read per vertex (the vertex id modulo four is the corner, as an
  // instanced strip's id is), and `quads` indexes them.
  quads,
};

struct Step {
  const Pipeline* pipeline = nullptr;
  const Buffer* uniforms = nullptr;
  std::array<const Buffer*, 3> buffers{};    // 0 instances, 2 buffer texture on unit 2
  std::array<const Texture*, 2> textures{};  // units 0 and 1
  // Images of earlier passes, sampled on units 0 and 1 where `textures` has none.
  std::array<const SurfaceImage*, 2> images{};
  Primitive primitive = Primitive::triangle;
  GLsizei vertex_count = 0;
  GLsizei instance_count = 0;
  const QuadIndices* quads = nullptr;  // for Primitive::quads, indices for the instances
};

class RenderPass {
 public:
  // Draws into `target`, cleared to `clear` (premultiplied RGBA, 0..1) first when given.
  // With a `scissor` (target pixels, rows counted from the image's first) the clear and
  // every step touch only its pixels.
  RenderPass(const Target& target, const std::array<float, 4>* clear,
             const PixelRect* scissor = nullptr);
  ~RenderPass();
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;

  void step(const Step& step);
  // Steps actually encoded (those with instances).
  uint32_t encodedSteps() const { return encoded_; }

 private:
  bool srgb_;
  uint32_t encoded_ = 0;
};

}  // namespace platform::gpu
