#include "platform/text/shape.h"

#include <hb.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace platform::text {

ShapingFont::ShapingFont() = default;

ShapingFont::~ShapingFont() {
  reset();
}

ShapingFont::ShapingFont(ShapingFont&& o) noexcept
    : hb_(o.hb_),
      buffer_(o.buffer_),
      hb_features_(std::move(o.hb_features_)),
      plain_(std::move(o.plain_)),
      graphite_(o.graphite_),
      plain_on_(o.plain_on_),
      plain_runs_(o.plain_runs_) {
  o.hb_ = nullptr;
  o.buffer_ = nullptr;
}

ShapingFont& ShapingFont::operator=(ShapingFont&& o) noexcept {
  if (this != &o) {
    reset();
    hb_ = o.hb_;
    buffer_ = o.buffer_;
    hb_features_ = std::move(o.hb_features_);
    plain_ = std::move(o.plain_);
    graphite_ = o.graphite_;
    plain_on_ = o.plain_on_;
    plain_runs_ = o.plain_runs_;
    o.hb_ = nullptr;
    o.buffer_ = nullptr;
  }
  return *this;
}

void ShapingFont::reset() {
  plain_.reset();  // it holds the font's tables
  if (buffer_ != nullptr) hb_buffer_destroy(buffer_);
  if (hb_ != nullptr) hb_font_destroy(hb_);  // before the face it reads
  buffer_ = nullptr;
  hb_ = nullptr;
}

namespace {

// HarfBuzz's table of `tag` from the font's own file or bytes, a copy it frees.
hb_blob_t* referenceTable(hb_face_t*, hb_tag_t tag, void* user) {
  if (tag == 0) return nullptr;  // the whole font is never asked for here
  std::optional<std::vector<uint8_t>> table = static_cast<const Font::Tables*>(user)->copy(tag);
  if (!table || table->size() > std::numeric_limits<unsigned>::max()) return nullptr;
  auto* bytes = new std::vector<uint8_t>(std::move(*table));
  return hb_blob_create(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                        HB_MEMORY_MODE_WRITABLE, bytes,
                        [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
}

}  // namespace

Error ShapingFont::create(const Font& font, ShapingFont& out) {
  ShapingFont made;
  if (!font.valid()) return Error::FontInitFailure;
  // HarfBuzz reads the tables itself (its own OpenType functions: unhinted advances, no
  // FreeType calls while shaping), at the font's size and axis coordinates; it takes them
  // from the font's file or bytes, so it needs no face of its own.
  hb_face_t* face =
      hb_face_create_for_tables(referenceTable, new Font::Tables(font.tables()),
                                [](void* p) { delete static_cast<Font::Tables*>(p); });
  hb_face_set_upem(face, font.unitsPerEm());
  made.hb_ = hb_font_create(face);
  hb_face_destroy(face);
  if (made.hb_ == nullptr || made.hb_ == hb_font_get_empty()) return Error::OutOfMemory;
  const int scale = int(std::lround(font.size() * 64.0));
  hb_font_set_scale(made.hb_, scale, scale);
  const auto axes = font.variationAxes();
  if (!axes.empty()) {
    std::vector<float> coords;
    for (const auto& a : axes)
      coords.push_back(float(a.value));
    hb_font_set_var_coords_design(made.hb_, coords.data(), unsigned(coords.size()));
  }
  made.graphite_ = font.tables().has(HB_TAG('S', 'i', 'l', 'f'));
  made.buffer_ = hb_buffer_create();
  if (!hb_buffer_allocation_successful(made.buffer_)) return Error::OutOfMemory;
  out = std::move(made);
  return Error::none;
}

Error ShapingFont::shape(std::span<const uint16_t> utf16, std::span<const Feature> features,
                         std::vector<ShapedGlyph>& out) {
  out.clear();
  if (hb_ == nullptr) return Error::FontInitFailure;
  // Kept across runs: a run allocates nothing once the first ones are shaped.
  hb_features_.clear();
  for (const Feature& f : features)
    hb_features_.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  if (plain_on_) {
    if (!plain_) plain_ = std::make_unique<PlainText>();
    if (!plain_->builtFor(hb_features_)) plain_->build(hb_, hb_features_);
    if (plain_->layout(utf16, out)) {
      ++plain_runs_;
      return Error::none;
    }
  }

  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf16(buffer_, utf16.data(), int(utf16.size()), 0, int(utf16.size()));
  hb_buffer_guess_segment_properties(buffer_);
  hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);  // the grid is always left to right
  hb_buffer_set_cluster_level(buffer_, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  // Without Graphite tables the OpenType shaper is asked straight away: HarfBuzz's
  // Graphite shaper would look for the missing 'Silf' table anew on every call (two
  // reads of the font's table directory), since a face without one caches nothing.
  static const char* const kOpenType[] = {"ot", "fallback", nullptr};
  hb_shape_full(hb_, buffer_, hb_features_.data(), unsigned(hb_features_.size()),
                graphite_ ? nullptr : kOpenType);
  if (!hb_buffer_allocation_successful(buffer_)) return Error::OutOfMemory;

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back(shapedGlyph(info[i].codepoint, info[i].cluster, pos[i].x_advance,
                              pos[i].y_advance, pos[i].x_offset, pos[i].y_offset));
  return Error::none;
}

}  // namespace platform::text
