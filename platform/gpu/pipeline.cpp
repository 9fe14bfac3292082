/*
 * Builds GL programs with their vertex layouts and encodes draws with them. A pipeline is made
 * once from its sources and fixed bindings; a render pass then sets the target-wide state, and
 * each step binds a pipeline with its buffers and textures and issues one draw. The pass's
 * destructor resets the main state it changed, so passes must not overlap on a context. The
 * context in use must be current throughout, including when a pipeline is destroyed, because its
 * GL objects are deleted there.
 */
#include "platform/gpu/pipeline.h"

namespace platform::gpu {

namespace {

GLuint compile(GLenum kind, std::string_view source, std::string* log) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.data();
  // The length is passed explicitly because a string_view need not end in a null character.
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  if (log != nullptr) {
    GLint size = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
    log->assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) glGetShaderInfoLog(shader, size, nullptr, log->data());
  }
  glDeleteShader(shader);
  // GL never gives a shader the name 0, so callers can use it as the failure value.
  return 0;
}

GLenum glType(VertexAttribute::Type t) {
  switch (t) {
    case VertexAttribute::Type::u8:
      return GL_UNSIGNED_BYTE;
    case VertexAttribute::Type::u16:
      return GL_UNSIGNED_SHORT;
    case VertexAttribute::Type::i16:
      return GL_SHORT;
    case VertexAttribute::Type::u32:
      return GL_UNSIGNED_INT;
    case VertexAttribute::Type::f32:
      return GL_FLOAT;
  }
  return GL_UNSIGNED_BYTE;
}

// Lets the driver drop what it keeps for compiling between builds. Mesa's GLSL compiler
// holds its library of built-in functions (some 6 MB on llvmpipe) for as long as a
// context that compiled has not released it, and makes it again in a few milliseconds at
// the next compile; programs are built a handful of times in a session, at start-up and
// the first time a frame draws with one.
void releaseCompiler() {
  // Looked up on the first call and kept for the process. The entry point belongs to OpenGL 4.1 or
  // to the extension, so a plain 3.3 context may lack it.
  static const bool available =
      epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
  if (available) glReleaseShaderCompiler();
}

Made<GLuint> compileAndLink(std::string_view vertex_source, std::string_view fragment_source,
                            std::string* log) {
  const GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source, log);
  if (vertex == 0) return Error::ShaderCompile;
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragment_source, log);
  if (fragment == 0) {
    // The vertex shader did compile, so it has to be deleted on this path.
    glDeleteShader(vertex);
    return Error::ShaderCompile;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Detached, the shaders go at once: an attached shader lives as long as its program, and
  // with it the driver's compiled form of its source (tens of kilobytes on llvmpipe),
  // which the linked program no longer needs.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  if (log != nullptr) {
    GLint size = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
    log->assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) glGetProgramInfoLog(program, size, nullptr, log->data());
  }
  glDeleteProgram(program);
  return Error::ProgramLink;
}

}  // namespace

Made<GLuint> linkProgram(std::string_view vertex_source, std::string_view fragment_source,
                         std::string* log) {
  const Made<GLuint> linked = compileAndLink(vertex_source, fragment_source, log);
  // Runs whether the build succeeded or not, since a failed compile also makes the driver load its
  // compiler.
  releaseCompiler();
  return linked;
}

Made<std::unique_ptr<Pipeline>> Pipeline::create(const PipelineDescriptor& d, std::string* log) {
  // The constructor copies the attributes without a bounds check, so the count is limited here,
  // before any GL object exists.
  if (d.attributes.size() > 8) return Error::GLFailure;
  const Made<GLuint> linked = linkProgram(d.vertex_source, d.fragment_source, log);
  if (!linked) return linked.error;
  const GLuint program = linked.value;

  // glUniform1i writes to the program in use, so it is bound while the sampler units are set. They
  // are stored in the program and need no setting again at each draw.
  glUseProgram(program);
  for (const auto& [name, unit] : d.samplers) {
    const GLint location = glGetUniformLocation(program, name);
    // The location is -1 for a name the linker dropped as unused, which is not treated as an
    // error; the uniform block below is handled the same way.
    if (location >= 0) glUniform1i(location, unit);
  }
  glUseProgram(0);
  if (d.uniform_block != nullptr) {
    const GLuint index = glGetUniformBlockIndex(program, d.uniform_block);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, kUniformBinding);
  }

  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  // Takes ownership of the program and vertex array before the error check, so a failure deletes
  // both through the destructor.
  std::unique_ptr<Pipeline> made(new Pipeline(program, vao, d.blending, d));
  if (glGetError() != GL_NO_ERROR) return Error::GLFailure;
  return made;
}

Pipeline::Pipeline(GLuint program, GLuint vao, bool blending, const PipelineDescriptor& d)
    : program_(program), vertex_array_(vao), blending_(blending), stride_(d.stride) {
  attribute_count_ = d.attributes.size();
  for (size_t i = 0; i < attribute_count_; ++i)
    attributes_[i] = d.attributes[i];
}

Pipeline::~Pipeline() {
  glDeleteVertexArrays(1, &vertex_array_);
  glDeleteProgram(program_);
}

// Records the buffer and attribute layout in the vertex array that is bound at the time, so step()
// binds the pipeline's own first.
void Pipeline::bindInstances(const Buffer& buffer, bool per_vertex) const {
  glBindBuffer(GL_ARRAY_BUFFER, buffer.name());
  for (size_t i = 0; i < attribute_count_; ++i) {
    const VertexAttribute& a = attributes_[i];
    glEnableVertexAttribArray(a.location);
    const auto* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset));
    if (a.type == VertexAttribute::Type::f32)
      glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE,
                            static_cast<GLsizei>(stride_), offset);
    else
      glVertexAttribIPointer(a.location, a.components, glType(a.type),
                             static_cast<GLsizei>(stride_), offset);
    // With divisor 0 the attribute advances at each vertex, with 1 once per instance.
    glVertexAttribDivisor(a.location, per_vertex ? 0 : 1);
  }
  // Harmless to the layout: each attribute captured its buffer when its pointer was set.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

RenderPass::RenderPass(const Target& target, const std::array<float, 4>* clear,
                       const PixelRect* scissor)
    : srgb_(isSrgb(target.format())) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
  if (scissor != nullptr) {
    // The image's first row is the framebuffer's row 0.
    const PixelRect r = scissor->clipped({target.width(), target.height()});
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
              static_cast<GLsizei>(r.height));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  // An sRGB target stores encoded colour and blends in linear light.
  if (srgb_)
    glEnable(GL_FRAMEBUFFER_SRGB);
  else
    glDisable(GL_FRAMEBUFFER_SRGB);
  glBlendEquation(GL_FUNC_ADD);
  // Expects colour already multiplied by alpha: a source of 0.5 at alpha 0.5 over 1.0 gives 0.5 +
  // 1.0 * 0.5 = 1.0.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (clear != nullptr) {
    glClearColor((*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]);
    // Comes after the scissor and sRGB state because glClear obeys both: with a scissor, only that
    // rectangle is cleared and the rest of the image is kept.
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

RenderPass::~RenderPass() {
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_BLEND);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderPass::step(const Step& s) {
  if (s.instance_count == 0 || s.pipeline == nullptr) return;
  const bool quads = s.primitive == Primitive::quads;
  // For quads, the instance count is the number of quads. The step is skipped if the shared index
  // buffer covers fewer, as the draw would read indices past its end.
  if (quads && (s.quads == nullptr || s.quads->buffer() == nullptr ||
                s.quads->quads() < static_cast<size_t>(s.instance_count)))
    return;
  // Counted after the checks, so skipped steps do not add to it.
  ++encoded_;
  glUseProgram(s.pipeline->program_);
  glBindVertexArray(s.pipeline->vertex_array_);
  if (s.pipeline->blending_)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  if (s.uniforms != nullptr)
    glBindBufferBase(GL_UNIFORM_BUFFER, kUniformBinding, s.uniforms->name());
  // Quads are drawn without instancing, so their data is read per vertex; the other primitives
  // read it per instance.
  if (s.buffers[0] != nullptr) s.pipeline->bindInstances(*s.buffers[0], quads);
  // From slot 2 on, buffers are read by the shader as buffer textures, with the slot as the
  // texture unit: slot 3 goes to unit 3. Those without a texel texture are passed over.
  for (size_t i = 2; i < s.buffers.size(); ++i) {
    if (s.buffers[i] == nullptr || s.buffers[i]->texelTexture() == 0) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_BUFFER, s.buffers[i]->texelTexture());
  }
  for (size_t i = 0; i < s.textures.size(); ++i) {
    // A texture takes precedence over an image in the same slot. An empty slot leaves its unit's
    // earlier binding alone.
    const GLuint name = s.textures[i] != nullptr ? s.textures[i]->name()
                        : s.images[i] != nullptr ? s.images[i]->texture()
                                                 : 0;
    if (name == 0) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, name);
  }
  // Leaves unit 0 active, so that later texture binds do not land on the last unit used here.
  glActiveTexture(GL_TEXTURE0);
  if (quads) {
    // The vertex array keeps the index buffer bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.quads->buffer()->name());
    // Six indices make the two triangles of a quad, so 3 quads draw 18 indices. The null pointer
    // is an offset of 0 into the bound index buffer.
    glDrawElements(GL_TRIANGLES, s.instance_count * 6, GL_UNSIGNED_INT, nullptr);
    return;
  }
  const GLenum mode = s.primitive == Primitive::triangle ? GL_TRIANGLES : GL_TRIANGLE_STRIP;
  glDrawArraysInstanced(mode, 0, s.vertex_count, s.instance_count);
}

}  // namespace platform::gpu
