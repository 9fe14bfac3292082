#include "font/grid_key.h"

namespace nuvix::font {
namespace {

std::vector<std::string> copyList(const config::RepeatableString& list) {
  std::vector<std::string> out;
  for (std::string_view name : list.list)
    out.emplace_back(name);
  return out;
}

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

FontConfig FontConfig::fromConfig(const config::Config& c) {
  FontConfig f;
  f.families = {copyList(c.font_family), copyList(c.font_family_bold),
                copyList(c.font_family_italic), copyList(c.font_family_bold_italic)};
  f.styles = {copyStyle(c.font_style), copyStyle(c.font_style_bold), copyStyle(c.font_style_italic),
              copyStyle(c.font_style_bold_italic)};
  f.variations = {copyVariations(c.font_variation), copyVariations(c.font_variation_bold),
                  copyVariations(c.font_variation_italic),
                  copyVariations(c.font_variation_bold_italic)};
  f.synthetic_style = {c.font_synthetic_style.bold, c.font_synthetic_style.italic,
                       c.font_synthetic_style.bold_italic};
  f.metric_modifiers = Metrics::ModifierSet::fromConfig(c);
  return f;
}

std::unique_ptr<GridKey> GridKey::make(const FontConfig& config, RequestedSize size) {
  auto key = std::make_unique<GridKey>();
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
      if (named) d.style = style.name;
      d.size = size.points;
      d.bold = !named && (st == Style::bold || st == Style::bold_italic);
      d.italic = !named && (st == Style::italic || st == Style::bold_italic);
      d.variations = key->values.variations[s];
      key->descriptors.push_back(d);
    }
    key->style_ends[s] = key->descriptors.size();
  }
  return key;
}

std::span<const Descriptor> GridKey::descriptorsOf(Style s) const {
  const size_t i = size_t(s);
  const size_t begin = i == 0 ? 0 : style_ends[i - 1];
  return std::span<const Descriptor>(descriptors).subspan(begin, style_ends[i] - begin);
}

}  // namespace nuvix::font
