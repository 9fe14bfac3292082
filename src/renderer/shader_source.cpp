/*
 * Holds the GLSL text of the renderer's programs and assembles complete shader sources from it.
 * `program` joins the version line, the constants of a variant, the shared prelude and one stage's
 * body, in that order, because each part relies on what stands before it. The bodies come in
 * vertex and fragment pairs that agree on their `v_` variables. Positions are worked out in pixels
 * from the grid origin and then projected, with y flipped, while the full-screen stages write clip
 * space directly. Colours leave the fragment stages premultiplied, linear or sRGB-encoded as the
 * variant says.
 */
#include "renderer/shader_source.h"

#include <string>

namespace nuvix::renderer::shader_source {

// Shared by every program: the uniforms (the 144-byte record, small fields packed into
// uints) and the colour maths. Colours are sRGB bytes and the target is sRGB: nothing on
// this platform tags or converts a Display P3 target, so a colour keeps its primaries and
// is only decoded (for linear blending) and premultiplied. The P3 flag of the uniforms is
// kept in the record and not read.
//
// The blending mode and whether colour glyphs are drawn are constants of each program
// (see Variant), not uniforms: a software rasteriser runs both sides of a branch for
// every pixel, and the compiler drops the sides a constant rules out.
namespace {

// GLSL wants the version directive before anything else but comments and white space, so this has
// to stay the first piece of the text.
constexpr std::string_view kVersion = "#version 330 core\n";

// The CPU side must write this block byte for byte. Under std140 `grid_size_packed` sits at offset
// 80, but the vec4 after it needs 16-byte alignment and starts at 96; `bools_packed` is at 132,
// and the size rounds up to 144. Packed values have their first component in the low bits: a grid
// of 80 by 24 is 0x00180050. The transfer functions apply to colours that are not premultiplied,
// which is why `load_color` decodes before it multiplies by alpha and `reencode` divides by alpha
// first, returning early at zero alpha to avoid the division.
constexpr std::string_view kPrelude = R"(
layout(std140) uniform Uniforms {
  mat4 projection_matrix;
  vec2 screen_size;
  vec2 cell_size;
  uint grid_size_packed;       // ushort2
  vec4 grid_padding;           // top, right, bottom, left
  uint padding_extend_packed;  // low byte
  float min_contrast;
  uint cursor_pos_packed;      // ushort2
  uint cursor_color_packed;    // uchar4
  uint bg_color_packed;        // uchar4
  uint bools_packed;           // cursor_wide, use_display_p3, use_linear_blending, use_linear_correction
};

uvec4 unpack_bytes(uint v) { return uvec4(v & 0xFFu, (v >> 8) & 0xFFu, (v >> 16) & 0xFFu, v >> 24); }
uvec2 unpack_shorts(uint v) { return uvec2(v & 0xFFFFu, v >> 16); }
bool flag(uint i) { return ((bools_packed >> (8u * i)) & 0xFFu) != 0u; }
bool cursor_wide() { return flag(0u); }
bool use_linear_blending() { return kLinearBlending; }
bool use_linear_correction() { return kLinearCorrection; }

float linearize(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
vec3 linearize(vec3 v) { return vec3(linearize(v.r), linearize(v.g), linearize(v.b)); }
float unlinearize(float v) { return v <= 0.0031308 ? v * 12.92 : pow(v, 1.0 / 2.4) * 1.055 - 0.055; }
vec3 unlinearize(vec3 v) { return vec3(unlinearize(v.r), unlinearize(v.g), unlinearize(v.b)); }
float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec4 load_color(uvec4 in_color, bool linear) {
  vec4 color = vec4(in_color) / 255.0;
  if (linear) color.rgb = linearize(color.rgb);
  color.rgb *= color.a;
  return color;
}

// Un-premultiplies, encodes with the sRGB transfer function and premultiplies again.
vec4 reencode(vec4 color) {
  if (color.a <= 0.0) return color;
  return vec4(unlinearize(color.rgb / color.a) * color.a, color.a);
}
)";

}  // namespace

// Both stages of one program need the same variant: the vertex stage decides from it whether
// `v_color` is linear or encoded, and the fragment stage relies on that choice.
std::string program(std::string_view body, const Variant& variant) {
  std::string text(kVersion);
  // Writes a line such as `const bool kLinearBlending = true;`. The names are plain text here and
  // must match the spelling in the prelude and the bodies, since a mismatch shows up only when the
  // driver compiles the shader.
  auto constant = [&](std::string_view name, bool value) {
    text.append("const bool ").append(name).append(value ? " = true;\n" : " = false;\n");
  };
  constant("kLinearBlending", variant.linear_blending);
  // The correction in the text fragment stage takes its colours as linear, which holds only when
  // `linear_blending` is set as well.
  constant("kLinearCorrection", variant.linear_correction);
  // When this is false the text fragment stage reads every glyph from the grayscale atlas, even
  // one marked as atlas 1, so it must be true wherever colour glyphs can occur.
  constant("kColorGlyphs", variant.color_glyphs);
  text += kPrelude;
  text += body;
  return text;
}

namespace {

// Needs no vertex attributes, only a draw of three vertices. After the flip, ids 0, 1 and 2 land
// on (-1, 3), (-1, -1) and (3, -1); the long side passes through (1, 1), so the whole clip square
// lies inside.
constexpr std::string_view full_screen_vertex_text = R"(
// One triangle covering the whole target. Clip-space y is flipped so that row 0 of the
// target is the top of the screen.
void main() {
  vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 0 ? -3.0 : 1.0);
  gl_Position = vec4(p.x, -p.y, 1.0, 1.0);
}
)";

// One quad per run of cells with one background colour (transparent cells have none), its
// colour converted once per vertex: the fragments only store it. A run at an edge whose
// padding is extended reaches the screen's edge.
constexpr std::string_view cell_bg_vertex_text = R"(
layout(location = 0) in uvec2 grid_pos;
layout(location = 1) in uint cells;
layout(location = 2) in uvec4 color;
flat out vec4 v_color;
void main() {
  ivec2 grid_size = ivec2(unpack_shorts(grid_size_packed));
  ivec2 first = ivec2(grid_pos);
  int last = first.x + int(cells) - 1;
  v_color = load_color(color, use_linear_blending());

  vec2 lo = cell_size * vec2(first);
  vec2 hi = lo + cell_size * vec2(float(cells), 1.0);
  // Grid coordinates: the screen spans -padding (left, top) to its size minus them.
  vec2 screen_lo = -grid_padding.wx;
  vec2 screen_hi = screen_size - grid_padding.wx;
  uint extend = padding_extend_packed & 0xFFu;
  if (first.x == 0 && (extend & 1u) != 0u) lo.x = screen_lo.x;
  if (last == grid_size.x - 1 && (extend & 2u) != 0u) hi.x = screen_hi.x;
  if (first.y == 0 && (extend & 4u) != 0u) lo.y = screen_lo.y;
  if (first.y == grid_size.y - 1 && (extend & 8u) != 0u) hi.y = screen_hi.y;

  // Runs come as a list of quads, four vertices each, in corner order.
  int corner_id = gl_VertexID & 3;
  vec2 corner = vec2((corner_id == 1 || corner_id == 3) ? 1.0 : 0.0,
                     (corner_id == 2 || corner_id == 3) ? 1.0 : 0.0);
  gl_Position = projection_matrix * vec4(mix(lo, hi, corner), 0.0, 1.0);
  gl_Position.y = -gl_Position.y;
}
)";

// The colour is flat and the same at all four corners of a run, so no interpolation can alter it,
// and it is already premultiplied by the vertex stage.
constexpr std::string_view cell_bg_fragment_text = R"(
flat in vec4 v_color;
out vec4 out_color;
void main() {
  out_color = v_color;
}
)";

// `bg_colors` holds one packed colour per cell in row order: in a grid 80 wide, column 5 of row 2
// is element 165. The vertical bearing counts up from the cell's bottom to the glyph's top, so a
// bearing of 15 in a cell 20 high puts the glyph 5 pixels below the cell's top. Bit 0 of `bools`
// exempts a glyph from the minimum contrast and bit 1 from the cursor colour. The cursor test
// comes after the contrast step, so the cursor's text colour is used exactly as given.
constexpr std::string_view cell_text_vertex_text = R"(
layout(location = 0) in uvec2 glyph_pos;
layout(location = 1) in uvec2 glyph_size;
layout(location = 2) in ivec2 bearings;
layout(location = 3) in uvec2 grid_pos;
layout(location = 4) in uvec4 color;
layout(location = 5) in uint atlas;
layout(location = 6) in uint bools;

uniform usamplerBuffer bg_colors;

flat out uint v_atlas;
flat out vec4 v_color;
flat out vec4 v_bg_color;
flat out vec4 v_luminance;  // foreground, background, and both encoded
out vec2 v_tex_coord;

float contrast_ratio(vec3 a, vec3 b) {
  float la = luminance(a);
  float lb = luminance(b);
  return (max(la, lb) + 0.05) / (min(la, lb) + 0.05);
}

vec4 contrasted_color(float min_ratio, vec4 fg, vec4 bg) {
  if (contrast_ratio(fg.rgb, bg.rgb) >= min_ratio) return fg;
  float white = contrast_ratio(vec3(1.0), bg.rgb);
  float black = contrast_ratio(vec3(0.0), bg.rgb);
  return white > black ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
  ivec2 grid_size = ivec2(unpack_shorts(grid_size_packed));
  // Glyphs come as a list of quads, four vertices each, in corner order.
  int corner_id = gl_VertexID & 3;
  vec2 corner = vec2((corner_id == 1 || corner_id == 3) ? 1.0 : 0.0,
                     (corner_id == 2 || corner_id == 3) ? 1.0 : 0.0);
  vec2 size = vec2(glyph_size);
  vec2 offset = vec2(float(bearings.x), cell_size.y - float(bearings.y));
  vec2 position = cell_size * vec2(grid_pos) + size * corner + offset;
  gl_Position = projection_matrix * vec4(position, 0.0, 1.0);
  gl_Position.y = -gl_Position.y;
  v_tex_coord = vec2(glyph_pos) + size * corner;
  v_atlas = atlas;

  // Kept linear here; the fragment stage re-encodes when blending is not linear.
  vec4 fg = load_color(color, true);
  vec4 cell_bg = load_color(texelFetch(bg_colors, int(grid_pos.y) * grid_size.x + int(grid_pos.x)), true);
  vec4 bg = load_color(unpack_bytes(bg_color_packed), true);
  v_bg_color = cell_bg + bg * (1.0 - cell_bg.a);

  if (min_contrast > 1.0 && (bools & 1u) == 0u) fg = contrasted_color(min_contrast, fg, v_bg_color);

  uvec2 cursor = unpack_shorts(cursor_pos_packed);
  bool in_cursor = grid_pos.y == cursor.y &&
                   (grid_pos.x == cursor.x || (cursor_wide() && grid_pos.x == cursor.x + 1u));
  if (in_cursor && (bools & 2u) == 0u) fg = load_color(unpack_bytes(cursor_color_packed), true);
  // What the fragment stage needs of the colours, worked out once per glyph: the colour
  // re-encoded unless blending is linear, and for the corrected blend both luminances
  // and their encoded values.
  v_color = use_linear_blending() ? fg : reencode(fg);
  v_luminance = vec4(0.0);
  if (use_linear_correction()) {
    float fg_l = luminance(v_color.rgb);
    float bg_l = luminance(v_bg_color.rgb);
    v_luminance = vec4(fg_l, bg_l, unlinearize(fg_l), unlinearize(bg_l));
  }
}
)";

// A colour glyph keeps its own texel colour and ignores `v_color`; other glyphs use the red
// channel as coverage. The correction solves for the coverage at which a linear blend reaches the
// luminance that an sRGB-encoded blend would have. For white on black at coverage 0.5, the encoded
// mix 0.5 decodes to about 0.214, and so does the new coverage; for black on white it becomes
// about 0.786. Luminances within 0.001 of each other skip this, as the division would be by almost
// zero.
constexpr std::string_view cell_text_fragment_text = R"(
uniform sampler2D textureGrayscale;
uniform sampler2D textureColor;

flat in uint v_atlas;
flat in vec4 v_color;
flat in vec4 v_bg_color;
flat in vec4 v_luminance;
in vec2 v_tex_coord;
out vec4 out_color;

void main() {
  // Coordinates are atlas pixels; each fragment takes the texel it lies in.
  ivec2 texel = ivec2(floor(v_tex_coord));
  if (kColorGlyphs && v_atlas == 1u) {
    vec4 color = texelFetch(textureColor, texel, 0);
    out_color = use_linear_blending() ? color : reencode(color);
    return;
  }
  float a = texelFetch(textureGrayscale, texel, 0).r;
  if (use_linear_correction()) {
    // Make the coverage blend look as it would in sRGB-encoded space.
    float fg_l = v_luminance.x;
    float bg_l = v_luminance.y;
    if (abs(fg_l - bg_l) > 0.001) {
      float blend_l = linearize(mix(v_luminance.w, v_luminance.z, a));
      a = clamp((blend_l - bg_l) / (fg_l - bg_l), 0.0, 1.0);
    }
  }
  out_color = v_color * a;
}
)";

// `gl_VertexID` is compared without a mask, so each image needs its own ids 0 to 3; a higher id
// would collapse onto the first corner. `source_rect` is an origin and a size in texels, while
// `dest_size` is in pixels, so their ratio sets the scale.
constexpr std::string_view image_vertex_text = R"(
layout(location = 0) in vec2 grid_pos;
layout(location = 1) in vec2 cell_offset;
layout(location = 2) in vec4 source_rect;
layout(location = 3) in vec2 dest_size;

out vec2 v_tex_coord;

void main() {
  vec2 corner = vec2((gl_VertexID == 1 || gl_VertexID == 3) ? 1.0 : 0.0,
                     (gl_VertexID == 2 || gl_VertexID == 3) ? 1.0 : 0.0);
  vec2 position = cell_size * grid_pos + cell_offset + corner * dest_size;
  gl_Position = projection_matrix * vec4(position, 0.0, 1.0);
  gl_Position.y = -gl_Position.y;
  v_tex_coord = source_rect.xy + corner * source_rect.zw;
}
)";

// The clamp keeps a coordinate on the far edge inside the image: 64 in a texture 64 wide reads
// texel 63. Texels are taken as not premultiplied, so the encoding has to come before the
// multiplication by alpha.
constexpr std::string_view image_fragment_text = R"(
uniform sampler2D image;
in vec2 v_tex_coord;
out vec4 out_color;

void main() {
  // Texel coordinates; each fragment takes the texel it lies in.
  ivec2 size = textureSize(image, 0);
  ivec2 texel = clamp(ivec2(floor(v_tex_coord)), ivec2(0), size - 1);
  vec4 color = texelFetch(image, texel, 0);
  if (!use_linear_blending()) color.rgb = unlinearize(color.rgb);
  out_color = vec4(color.rgb * color.a, color.a);
}
)";

// Both outputs are flat and come from a single vertex of the triangle, so all three vertices must
// carry the same `opacity` and `info`.
constexpr std::string_view bg_image_vertex_text = R"(
layout(location = 0) in float opacity;
layout(location = 1) in uint info;

flat out float v_opacity;
flat out uint v_info;

void main() {
  vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 0 ? -3.0 : 1.0);
  gl_Position = vec4(p.x, -p.y, 1.0, 1.0);
  v_opacity = opacity;
  v_info = info;
}
)";

// Bits 0 to 3 of `v_info` pick one of nine positions in row order, with values above 8 taken as
// the centre; bits 4 and 5 are the fit, and bit 6 repeats the image. Fit 0 shows the whole image,
// 1 covers the screen, 2 stretches and 3 keeps the image's size. For a 400 by 200 image on an 800
// by 600 screen, fit 0 scales by 2 to 800 by 400, and position 4 halves the 200 free rows into an
// offset of 100. With fit 1 the free space can be negative, which crops the image.
constexpr std::string_view bg_image_fragment_text = R"(
uniform sampler2D image;
flat in float v_opacity;
flat in uint v_info;
out vec4 out_color;

void main() {
  vec2 screen = screen_size;
  vec2 tex_size = vec2(textureSize(image, 0));
  uint fit = (v_info >> 4) & 3u;
  vec2 dest = tex_size;
  if (fit == 0u) dest = tex_size * min(screen.x / tex_size.x, screen.y / tex_size.y);
  else if (fit == 1u) dest = tex_size * max(screen.x / tex_size.x, screen.y / tex_size.y);
  else if (fit == 2u) dest = screen;

  vec2 free_space = screen - dest;
  uint position = v_info & 15u;
  if (position > 8u) position = 4u;
  vec2 offset = vec2(float(position % 3u), float(position / 3u)) * 0.5 * free_space;

  bool linear = use_linear_blending();
  uvec4 bg_bytes = unpack_bytes(bg_color_packed);
  vec4 bg = load_color(bg_bytes, linear);
  float bg_alpha = float(bg_bytes.a) / 255.0;
  vec3 bg_rgb = bg_alpha > 0.0 ? bg.rgb / bg_alpha : vec3(0.0);  // the colour, not premultiplied

  vec2 t = (gl_FragCoord.xy - offset) * tex_size / dest;
  if ((v_info & 64u) != 0u) t = mod(mod(t, tex_size) + tex_size, tex_size);
  vec4 sample_color = vec4(0.0);
  if (all(greaterThanEqual(t, vec2(0.0))) && all(lessThan(t, tex_size))) {
    ivec2 texel = clamp(ivec2(floor(t)), ivec2(0), ivec2(tex_size) - 1);
    sample_color = texelFetch(image, texel, 0);
  }
  if (!linear) sample_color.rgb = unlinearize(sample_color.rgb);
  vec4 premultiplied = vec4(sample_color.rgb * sample_color.a, sample_color.a);

  float k = bg_alpha > 0.0 ? min(v_opacity, 1.0 / bg_alpha) : v_opacity;
  out_color = (premultiplied * k + max(0.0, 1.0 - premultiplied.a * k) * vec4(bg_rgb, 1.0)) * bg_alpha;
}
)";

}  // namespace

// These views are initialised from constants at compile time, so code that runs during static
// initialisation elsewhere can already use them.
const std::string_view full_screen_vertex = full_screen_vertex_text;
// In the extend mask, bit 1 is left, 2 right, 4 top and 8 bottom. With cells 10 pixels wide and a
// left padding of 4, a run of three cells from column 0 spans 0 to 30, or -4 to 30 when bit 1 is
// set.
const std::string_view cell_bg_vertex = cell_bg_vertex_text;
const std::string_view cell_bg_fragment = cell_bg_fragment_text;
const std::string_view cell_text_vertex = cell_text_vertex_text;
const std::string_view cell_text_fragment = cell_text_fragment_text;
const std::string_view image_vertex = image_vertex_text;
const std::string_view image_fragment = image_fragment_text;
const std::string_view bg_image_vertex = bg_image_vertex_text;
// The image's strength is capped at one over the background's alpha, so the final multiplication
// by that alpha cannot push an opaque texel past 1: at alpha 0.5 an opacity of 3 is cut to 2 and
// the result is 1. A background alpha of 0 makes the output fully transparent, image included.
const std::string_view bg_image_fragment = bg_image_fragment_text;

}  // namespace nuvix::renderer::shader_source
