/*
 * Keeps faces per style, fixes how large each one is relative to the primary face, and loads
 * deferred ones on demand. The adding methods all end in append, which derives the index from the
 * list length. A lookup runs from getFace through getEntry to getFaceFromEntry, which swaps a
 * deferred font for a loaded face inside its entry. The factor comes from scaleFactorFor, fed by
 * the cached metrics of the primary face. Load options must be set before a deferred face is added
 * or loaded, or a synthetic one made.
 */
#include "font/collection.h"

#include <algorithm>

#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"font_collection"};

// A missing, zero, negative or NaN metric counts as absent.
bool valid(const std::optional<double>& v) {
  return v && *v > 0;
}

struct Estimates {
  double cap, ex, ic, line;
};
// Fills in the metrics a font lacks; cap comes first because ex and ic build on it. With ascent
// 16, cell width 8 and nothing else given, cap is 12, ex is 9, and ic is the smaller of 18 and 16,
// so 16.
Estimates estimate(const FaceMetrics& m) {
  Estimates e;
  e.cap = valid(m.cap_height) ? *m.cap_height : 0.75 * m.ascent;
  e.ex = valid(m.ex_height) ? *m.ex_height : 0.75 * e.cap;
  const double ascii = valid(m.ascii_height) ? *m.ascii_height : 1.5 * e.cap;
  e.ic = valid(m.ic_width) ? *m.ic_width : std::min(ascii, 2 * m.cell_width);
  e.line = m.lineHeight();
  return e;
}

}  // namespace

std::string_view styleName(Style s) {
  switch (s) {
    case Style::regular:
      return "regular";
    case Style::bold:
      return "bold";
    case Style::italic:
      return "italic";
    case Style::bold_italic:
      return "bold_italic";
  }
  return "regular";
}

const platform::text::Font& Collection::Entry::font() const {
  if (const auto* f = std::get_if<Face>(&face)) return f->font();
  return std::get<DeferredFace>(face).font;
}

bool Collection::Entry::hasCodepoint(uint32_t codepoint, PresentationMode mode) const {
  const uint32_t glyph = font().glyphForCodepoint(codepoint);
  using Kind = PresentationMode::Kind;
  // An entry that is not a fallback takes either presentation under default_; only explicit_, or
  // default_ on a fallback entry, goes on to compare colour.
  if (mode.kind == Kind::any || (mode.kind == Kind::default_ && !fallback)) return glyph != 0;
  const bool emoji = mode.presentation == Presentation::emoji;
  if (const auto* f = std::get_if<Face>(&face))
    return glyph != 0 && f->isColorGlyph(glyph) == emoji;
  // An unloaded face is judged by the trait of the whole font, not glyph by glyph, so a font
  // mixing colour and plain glyphs can answer differently once loaded.
  const bool color = (font().symbolicTraits() & platform::text::kTraitColorGlyphs) != 0;
  return color == emoji && glyph != 0;
}

RequestedSize Collection::scaledSize(double factor) const {
  RequestedSize s = load_options_->size;
  s.points = static_cast<float>(s.points * static_cast<float>(factor));
  return s;
}

Result<Collection::Index, Error> Collection::append(Style style, Slot slot) {
  auto& list = faces_[size_t(style)];
  // The limit keeps ordinary indices below the special range: the last position, 8189, with style
  // 3 gives 8189 * 8 + 3 = 65515, under 0xFFF8 (65528).
  if (list.size() >= Index::kMaxPerStyle) return Err(Error::CollectionFull);
  const Index index(style, static_cast<uint16_t>(list.size()));
  list.push_back(std::move(slot));
  return index;
}

Result<Collection::Index, Error> Collection::add(Face&& face, AddOptions options) {
  // Checked before the move: append would refuse too, but by then the face would be in a slot and
  // lost to the caller.
  if (count(options.style) >= Index::kMaxPerStyle) return Err(Error::CollectionFull);
  // Measured before the face joins its list, so the first regular face finds no primary to compare
  // with and gets factor 1.
  const double factor = scaleFactor(face.getMetrics(), options.size_adjustment);
  if (load_options_) {
    if (!face.setSize(scaledSize(factor))) return Err(Error::SetSizeFailed);
  }
  Slot slot;
  slot.own.emplace(Entry{std::move(face), factor, options.fallback});
  return append(options.style, std::move(slot));
}

Result<Collection::Index, Error> Collection::addDeferred(DeferredFace&& face, AddOptions options) {
  if (!load_options_) return Err(Error::DeferredLoadingUnavailable);
  if (count(options.style) >= Index::kMaxPerStyle) return Err(Error::CollectionFull);
  Slot slot;
  slot.own.emplace(Entry{std::move(face), options.size_adjustment, options.fallback});
  return append(options.style, std::move(slot));
}

Result<Collection::Index, Error> Collection::appendLoaded(Style style, Face&& face, bool fallback) {
  if (count(style) >= Index::kMaxPerStyle) return Err(Error::CollectionFull);
  Slot slot;
  slot.own.emplace(Entry{std::move(face), 1.0, fallback});
  return append(style, std::move(slot));
}

Result<Collection::Index, Error> Collection::appendLoaded(Face&& face, double factor,
                                                          AddOptions options) {
  if (count(options.style) >= Index::kMaxPerStyle) return Err(Error::CollectionFull);
  Slot slot;
  slot.own.emplace(Entry{std::move(face), factor, options.fallback});
  return append(options.style, std::move(slot));
}

Result<Collection::Index, Error> Collection::appendAlias(Style style, Entry& target) {
  Slot slot;
  slot.alias = &target;
  return append(style, std::move(slot));
}

Result<Collection::Entry*, Error> Collection::getEntry(Index index) {
  if (index.special()) return Err(Error::SpecialHasNoFace);
  // The style bits can hold 4 to 7, which have no list, so they are checked before they select
  // one.
  if (index.styleBits() >= kStyleCount) return Err(Error::IndexOutOfBounds);
  auto& list = faces_[index.styleBits()];
  if (index.position() >= list.size()) return Err(Error::IndexOutOfBounds);
  return &list[index.position()].entry();
}

Result<Face*, Error> Collection::getFace(Index index) {
  auto entry = getEntry(index);
  if (!entry) return Err(entry.error());
  return getFaceFromEntry(**entry);
}

Result<Collection::Loaded, Error> Collection::loadDeferred(
    DeferredFace& deferred, RequestedSize size, std::variant<SizeAdjustment, double> scale,
    const std::optional<FaceMetrics>& primary) {
  // The deferred font becomes the face: resized in place rather than opened again.
  if (deferred.font.setPixelSize(size.pixels()) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  auto face = Face::initFont(std::move(deferred.font), size);
  if (!face) return Err(face.error());
  // Variations go in before the metrics are read, because they can change the glyph shapes and
  // with them the factor.
  if (auto r = face->setVariations(deferred.variations); !r) return Err(r.error());

  double factor = 1.0;
  if (const double* stored = std::get_if<double>(&scale))
    factor = *stored;
  else if (primary)
    factor = scaleFactorFor(*primary, face->getMetrics(), std::get<SizeAdjustment>(scale));
  // The factor multiplies the requested size: 12 points at 1.25 become 15.
  if (factor != 1.0) {
    RequestedSize scaled = size;
    scaled.points = static_cast<float>(size.points * static_cast<float>(factor));
    if (auto r = face->setSize(scaled); !r) return Err(r.error());
  }
  return Loaded{std::move(*face), factor};
}

Result<Face*, Error> Collection::getFaceFromEntry(Entry& entry) {
  if (auto* f = std::get_if<Face>(&entry.face)) return f;
  if (!load_options_) return Err(Error::DeferredLoadingUnavailable);
  // The primary entry must not be measured against itself: primaryMetrics would call getFace on it
  // and come back here without end. The comparison uses the resolved entry, so it also holds when
  // regular position 0 is an alias.
  const bool primary = !faces_[0].empty() && &faces_[0].front().entry() == &entry;
  static const std::optional<FaceMetrics> kNone;
  const bool measured = !primary && std::holds_alternative<SizeAdjustment>(entry.scale) &&
                        std::get<SizeAdjustment>(entry.scale) != SizeAdjustment::none;
  auto loaded = loadDeferred(std::get<DeferredFace>(entry.face), load_options_->size, entry.scale,
                             measured ? primaryMetrics() : kNone);
  if (!loaded) return Err(loaded.error());
  entry.scale = loaded->factor;
  entry.face = std::move(loaded->face);  // releases the deferred font
  return &std::get<Face>(entry.face);
}

const std::optional<FaceMetrics>& Collection::primaryMetrics() {
  if (!primary_metrics_) {
    // A failure leaves the cache empty, so a later call tries again, for instance once the first
    // regular face has been added.
    if (auto primary = getFace(Index(Style::regular, 0)))
      primary_metrics_ = (*primary)->getMetrics();
  }
  return primary_metrics_;
}

double Collection::scaleFactor(const FaceMetrics& m, SizeAdjustment adjustment) {
  if (adjustment == SizeAdjustment::none) return 1.0;
  const auto& primary = primaryMetrics();
  if (!primary) return 1.0;
  return scaleFactorFor(*primary, m, adjustment);
}

// Compares shares of the em, so the two faces may be measured at different sizes. A primary ex
// height of 8 at 16 pixels per em is 0.5, a face's 6 at 16 is 0.375, and the factor is about 1.33.
double Collection::scaleFactorFor(const FaceMetrics& p, const FaceMetrics& m,
                                  SizeAdjustment adjustment) {
  if (adjustment == SizeAdjustment::none) return 1.0;
  const Estimates pe = estimate(p);
  const Estimates me = estimate(m);
  double pv = pe.line, mv = me.line;
  switch (adjustment) {
    case SizeAdjustment::none:
    case SizeAdjustment::ic_width:
      // Only the face being scaled must really have the metric; the primary's side may be an
      // estimate. A face with an ex height but no ic width falls through and is matched on ex
      // height.
      if (valid(m.ic_width)) {
        pv = pe.ic, mv = me.ic;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::ex_height:
      if (valid(m.ex_height)) {
        pv = pe.ex, mv = me.ex;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::cap_height:
      if (valid(m.cap_height)) {
        pv = pe.cap, mv = me.cap;
        break;
      }
      [[fallthrough]];
    case SizeAdjustment::line_height:
      break;
  }
  // Guards the divisions: an unusable em size or a zero metric leaves the face unscaled.
  if (p.px_per_em <= 0 || m.px_per_em <= 0 || mv == 0) return 1.0;
  return (pv / p.px_per_em) / (mv / m.px_per_em);
}

Result<Face, Error> Collection::syntheticItalic(Entry& entry) {
  if (!load_options_) return Err(Error::DeferredLoadingUnavailable);
  auto base = getFaceFromEntry(entry);
  if (!base) return Err(base.error());
  platform::text::Font copy;
  if ((*base)->font().copyWithMatrix(Face::italic_skew, copy) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  auto face = Face::initFont(std::move(copy), load_options_->size);
  if (!face) return Err(face.error());
  if (const std::string family = face->name(); !family.empty())
    kLog.info("font synthetic italic created family={}", family);
  return face;
}

Result<Face, Error> Collection::syntheticBold(Entry& entry) {
  if (!load_options_) return Err(Error::DeferredLoadingUnavailable);
  auto base = getFaceFromEntry(entry);
  if (!base) return Err(base.error());
  platform::text::Font copy;
  if ((*base)->font().copyWithSize(0.0, copy) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  auto face = Face::initFont(std::move(copy), load_options_->size);
  if (!face) return Err(face.error());
  // The strength grows with the point size but stays at 1 or above: 28 points give 2, while 12
  // points would give about 0.86 and are raised to 1.
  face->setSyntheticBold(std::max(double(load_options_->size.points) / 14.0, 1.0));
  if (const std::string family = face->name(); !family.empty())
    kLog.info("font synthetic bold created family={}", family);
  return face;
}

}  // namespace nuvix::font
