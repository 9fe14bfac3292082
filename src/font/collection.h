// The ordered faces one grid draws with, kept per style.
//
// Each style holds a list of entries: a loaded face, a deferred face (found by discovery,
// loaded the first time it is needed) or an alias that stands for an entry of another
// style. Faces are named by a 16-bit Index: the style in the low 3 bits, the position in
// the high 13. When a face is added it can be scaled so that one of its metrics (the
// ideographic width, x height, cap height or line height) takes the same share of the em
// as in the primary face (regular, position 0).
//
// Entries never move once added (the lists grow by segments), so a face pointer obtained
// from the collection stays valid while other entries are added. The collection has no
// lock; the grid's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

#include "datastruct/result.h"
#include "font/discovery.h"
#include "font/face.h"
#include "font/metrics.h"

namespace nuvix::font {

enum class Style : uint8_t { regular, bold, italic, bold_italic };
inline constexpr size_t kStyleCount = 4;
std::string_view styleName(Style s);  // "regular", "bold", "italic", "bold_italic"

enum class Presentation : uint8_t { text, emoji };

class Collection {
 public:
  struct Index {
    uint16_t value = 0;
    static constexpr uint16_t kSpecialStart = 0xFFF8;
    static constexpr uint16_t kSprite = 0xFFF8;  // the glyphs the core draws itself
    static constexpr uint16_t kMaxPerStyle = 8190;

    constexpr Index() = default;
    constexpr explicit Index(uint16_t v) : value(v) {}
    constexpr Index(Style s, uint16_t position)
        : value(static_cast<uint16_t>((position << 3) | uint16_t(s))) {}
    constexpr uint8_t styleBits() const { return value & 0x7; }
    constexpr Style style() const { return static_cast<Style>(value & 0x7); }
    constexpr uint16_t position() const { return value >> 3; }
    constexpr bool special() const { return value >= kSpecialStart; }
    friend bool operator==(Index, Index) = default;
  };

  enum class SizeAdjustment : uint8_t { none, ic_width, ex_height, cap_height, line_height };

  struct AddOptions {
    Style style = Style::regular;
    SizeAdjustment size_adjustment = SizeAdjustment::none;
    bool fallback = false;
  };

  // How hasCodepoint matches presentation.
  struct PresentationMode {
    enum class Kind : uint8_t { explicit_, default_, any };
    Kind kind = Kind::any;
    Presentation presentation = Presentation::text;
  };

  struct LoadOptions {
    RequestedSize size;
    const Metrics::ModifierSet* metric_modifiers = nullptr;  // the grid key's; not read here
  };

  struct Entry {
    std::variant<DeferredFace, Face> face;
    // The adjustment still to apply (deferred, not measured yet) or the factor computed.
    std::variant<SizeAdjustment, double> scale;
    bool fallback = false;

    bool loaded() const { return std::holds_alternative<Face>(face); }
    const platform::text::Font& font() const;
    bool hasCodepoint(uint32_t codepoint, PresentationMode mode) const;
  };

  Collection() = default;
  Collection(Collection&&) = default;
  Collection& operator=(Collection&&) = default;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  void setLoadOptions(LoadOptions options) { load_options_ = options; }
  const std::optional<LoadOptions>& loadOptions() const { return load_options_; }

  // Measures the face, scales it to the load size times its factor, and owns it. On
  // failure the caller keeps the face. Errors: CollectionFull, SetSizeFailed.
  Result<Index, Error> add(Face&& face, AddOptions options);
  // Keeps a face found by discovery, loaded on first use. Errors:
  // DeferredLoadingUnavailable (no load options), CollectionFull.
  Result<Index, Error> addDeferred(DeferredFace&& face, AddOptions options);
  // Appends an already sized face with factor 1 (a synthetic face), or an alias of an
  // entry of another style. Error: CollectionFull.
  Result<Index, Error> appendLoaded(Style style, Face&& face, bool fallback);
  // Appends a face loadDeferred made, with its factor. Error: CollectionFull.
  Result<Index, Error> appendLoaded(Face&& face, double factor, AddOptions options);

  // A deferred face opened at `size` times its factor: the stored factor, or the one the
  // adjustment measures against `primary` (nothing: the face is the primary face, factor
  // 1). Touches no collection, so it runs without the grid's lock. Errors: OutOfMemory,
  // InvalidSVGTable, SetSizeFailed.
  struct Loaded {
    Face face;
    double factor = 1.0;
  };
  static Result<Loaded, Error> loadDeferred(DeferredFace& deferred, RequestedSize size,
                                            std::variant<SizeAdjustment, double> scale,
                                            const std::optional<FaceMetrics>& primary);
  // The primary face's metrics, measured once (nothing when it cannot be loaded).
  const std::optional<FaceMetrics>& primaryMetrics();
  Result<Index, Error> appendAlias(Style style, Entry& target);

  size_t count(Style s) const { return faces_[size_t(s)].size(); }
  // The entry an index names, following an alias. Errors: SpecialHasNoFace,
  // IndexOutOfBounds.
  Result<Entry*, Error> getEntry(Index index);
  Result<Face*, Error> getFace(Index index);
  // The entry's face, loading it first when deferred. Errors: DeferredLoadingUnavailable,
  // OutOfMemory, InvalidSVGTable.
  Result<Face*, Error> getFaceFromEntry(Entry& entry);

  // The factor by which a face of these metrics is scaled to match the primary face.
  double scaleFactor(const FaceMetrics& metrics, SizeAdjustment adjustment);
  // The same against given primary metrics: the first metric the face really has, from
  // the requested one on (ic width, ex height, cap height, line height), takes the same
  // share of the em as in the primary face.
  static double scaleFactorFor(const FaceMetrics& primary, const FaceMetrics& metrics,
                               SizeAdjustment adjustment);

  // New faces (not added) slanted or emboldened from an entry's face.
  Result<Face, Error> syntheticItalic(Entry& entry);
  Result<Face, Error> syntheticBold(Entry& entry);

 private:
  struct Slot {
    std::optional<Entry> own;
    Entry* alias = nullptr;
    Entry& entry() { return alias ? *alias : *own; }
  };
  Result<Index, Error> append(Style style, Slot slot);
  RequestedSize scaledSize(double factor) const;

  std::array<std::deque<Slot>, kStyleCount> faces_;
  std::optional<LoadOptions> load_options_;
  std::optional<FaceMetrics> primary_metrics_;
};

}  // namespace nuvix::font
