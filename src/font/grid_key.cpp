/*
 * Copies font settings out of the configuration and turns them, with a size, into a key that can
 * be hashed and compared. fromConfig does the copying; make then stores those values in the key
 * and derives its descriptors and codepoint entries from that stored copy. The arrays indexed by
 * style share one order, and style_ends marks where each style's run of descriptors stops. hash
 * works from the derived descriptors, while same compares the underlying values, so it also
 * separates keys whose hashes collide.
 */
#include "font/grid_key.h"

#include <cstring>

namespace nuvix::font {
namespace {

// Builds owned strings from views, keeping order and duplicates, both of which count when same
// compares family lists.
std::vector<std::string> copyList(const config::RepeatableString& list) {
  std::vector<std::string> out;
  for (std::string_view name : list.list)
    out.emplace_back(name);
  return out;
}

// The name is copied only for Tag::name. For the other tags it stays empty, so leftover text
// cannot make two otherwise equal styles differ in same.
FontConfig::StyleValue copyStyle(const config::FontStyle& s) {
  FontConfig::StyleValue v;
  switch (s.tag) {
    case config::FontStyle::Tag::default_:
      v.tag = FontConfig::StyleValue::Tag::default_;
      break;
    case config::FontStyle::Tag::false_:
      v.tag = FontConfig::StyleValue::Tag::false_;
      break;
    case config::FontStyle::Tag::name:
      v.tag = FontConfig::StyleValue::Tag::name;
      v.name = std::string(s.name);
      break;
  }
  return v;
}

std::vector<Variation> copyVariations(const config::RepeatableFontVariation& list) {
  std::vector<Variation> out;
  for (const auto& v : list.list)
    out.push_back({v.id, v.value});
  return out;
}

}  // namespace

// The four entries of each array must follow the order of Style, because make casts the array
// index straight to a Style.
FontConfig FontConfig::fromConfig(const config::Config& c) {
  FontConfig f;
  f.families = {copyList(c.font_family), copyList(c.font_family_bold),
                copyList(c.font_family_italic), copyList(c.font_family_bold_italic)};
  f.styles = {copyStyle(c.font_style), copyStyle(c.font_style_bold), copyStyle(c.font_style_italic),
              copyStyle(c.font_style_bold_italic)};
  f.variations = {copyVariations(c.font_variation), copyVariations(c.font_variation_bold),
                  copyVariations(c.font_variation_italic),
                  copyVariations(c.font_variation_bold_italic)};
  for (const auto& e : c.font_codepoint_map.list)
    f.codepoint_map.push_back({e.first, e.last, std::string(e.family)});
  f.synthetic_style = {c.font_synthetic_style.bold, c.font_synthetic_style.italic,
                       c.font_synthetic_style.bold_italic};
  f.metric_modifiers = Metrics::ModifierSet::fromConfig(c);
  return f;
}

std::unique_ptr<GridKey> GridKey::make(const FontConfig& config, RequestedSize size) {
  auto key = std::make_unique<GridKey>();
  // The values must be in the key before the loops run: descriptors are built from this copy, so
  // what they refer to lives as long as the key and not just as long as `config`.
  key->values = config;
  key->metric_modifiers = config.metric_modifiers;
  key->size = size;
  for (size_t s = 0; s < kStyleCount; ++s) {
    const FontConfig::StyleValue& style = key->values.styles[s];
    const bool named = style.tag == FontConfig::StyleValue::Tag::name;
    const auto st = static_cast<Style>(s);
    for (const std::string& family : key->values.families[s]) {
      Descriptor d;
      d.family = family;
      // A named style is looked up by its name alone, with the bold and italic flags off. Bold
      // with the name "Heavy" gives style "Heavy" and bold false; without a name it gives bold
      // true.
      if (named) d.style = style.name;
      d.size = size.points;
      d.bold = !named && (st == Style::bold || st == Style::bold_italic);
      d.italic = !named && (st == Style::italic || st == Style::bold_italic);
      d.variations = key->values.variations[s];
      key->descriptors.push_back(d);
    }
    // Records the running total, even for a style with no families. Family counts of 2, 1, 0 and 1
    // give ends of 2, 3, 3 and 4.
    key->style_ends[s] = key->descriptors.size();
  }
  for (const FontConfig::CodepointOverride& o : key->values.codepoint_map) {
    CodepointMapEntry e;
    e.first = o.first;
    e.last = o.last;
    e.descriptor.family = o.family;
    key->codepoint_map.push_back(e);
  }
  return key;
}

namespace {

// Compares representations, not numbers: 0.0 and -0.0 differ, and a NaN equals an identical NaN.
// This matches hash, which also works on bits.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Position matters: the same variations listed in another order make a different key.
bool sameVariations(const std::vector<Variation>& a, const std::vector<Variation>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || !sameBits(a[i].value, b[i].value)) return false;
  return true;
}

bool sameModifier(const std::optional<Metrics::Modifier>& a,
                  const std::optional<Metrics::Modifier>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // Compares percent and absolute whatever the tag, which is stricter than hashModifier; equal
  // modifiers therefore still hash equally.
  return a->tag == b->tag && sameBits(a->percent, b->percent) && a->absolute == b->absolute;
}

}  // namespace

bool GridKey::same(const GridKey& o) const {
  if (std::memcmp(&size.points, &o.size.points, sizeof size.points) != 0) return false;
  if (size.xdpi != o.size.xdpi || size.ydpi != o.size.ydpi) return false;
  const FontConfig& a = values;
  const FontConfig& b = o.values;
  for (size_t s = 0; s < kStyleCount; ++s) {
    if (a.families[s] != b.families[s]) return false;
    if (a.styles[s].tag != b.styles[s].tag || a.styles[s].name != b.styles[s].name) return false;
    if (!sameVariations(a.variations[s], b.variations[s])) return false;
  }
  if (a.codepoint_map.size() != b.codepoint_map.size()) return false;
  for (size_t i = 0; i < a.codepoint_map.size(); ++i) {
    const auto &x = a.codepoint_map[i], &y = b.codepoint_map[i];
    if (x.first != y.first || x.last != y.last || x.family != y.family) return false;
  }
  if (a.synthetic_style.bold != b.synthetic_style.bold ||
      a.synthetic_style.italic != b.synthetic_style.italic ||
      a.synthetic_style.bold_italic != b.synthetic_style.bold_italic)
    return false;
  for (size_t k = 0; k < Metrics::kKeyCount; ++k)
    if (!sameModifier(metric_modifiers.by_key[k], o.metric_modifiers.by_key[k])) return false;
  return true;
}

// Disabled styles and synthetic styles do not enter the hash: a disabled style yields the same
// descriptors as a default one. Such keys share a hash and are told apart by same.
uint64_t GridKey::hash() const {
  datastruct::Wyhash h(0);
  uint32_t points = 0;
  std::memcpy(&points, &size.points, sizeof points);
  // Packs the size into one word: point bits at the bottom, xdpi from bit 32, ydpi from bit 48.
  // With 192 for both, the upper half is 0x00C000C0.
  h.updateU64(points | (uint64_t(size.xdpi) << 32) | (uint64_t(size.ydpi) << 48));
  // Hashing each list's length first keeps the boundary between descriptors and codepoint entries
  // part of the input.
  h.updateU64(descriptors.size());
  for (const Descriptor& d : descriptors)
    d.hash(h);
  h.updateU64(codepoint_map.size());
  for (const CodepointMapEntry& e : codepoint_map) {
    h.updateU64(uint64_t(e.first) | (uint64_t(e.last) << 32));
    e.descriptor.hash(h);
  }
  for (size_t k = 0; k < Metrics::kKeyCount; ++k) {
    if (const auto& m = metric_modifiers.by_key[k]) {
      // The field index goes in before the modifier, so the same adjustment on two different
      // fields hashes differently.
      const uint8_t key = uint8_t(k);
      h.update(&key, 1);
      Metrics::hashModifier(*m, h);
    }
  }
  return h.final();
}

// A style starts where the previous one ended. With ends of 2, 3, 3 and 4, index 2 gives an empty
// span and index 3 gives the fourth descriptor. The span views the key's own vector and must not
// outlive it.
std::span<const Descriptor> GridKey::descriptorsOf(Style s) const {
  const size_t i = size_t(s);
  const size_t begin = i == 0 ? 0 : style_ends[i - 1];
  return std::span<const Descriptor>(descriptors).subspan(begin, style_ends[i] - begin);
}

}  // namespace nuvix::font
