#include "keyboard/key_fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

namespace velmoterm::keyboard {

namespace {

cairo_font_face_t* makeKeyFontFace(int fcWeight) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  return face;
}

// One face per weight for the process, made on first use. Cairo resolves a face's pattern
// through fontconfig once and keeps its scaled fonts by face, so a key that repaints finds
// its font without another fontconfig match (a new face for each paint costs a match each).
// Keys are painted on the main thread only.
struct KeyFontFaces {
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* bold = nullptr;
};

KeyFontFaces& keyFontFaces() {
  static KeyFontFaces faces;
  return faces;
}

cairo_font_face_t* keyFontFace(KeyFontWeight weight) {
  KeyFontFaces& faces = keyFontFaces();
  const bool regular = weight == KeyFontWeight::regular;
  cairo_font_face_t*& face = regular ? faces.regular : faces.bold;
  if (face == nullptr) face = makeKeyFontFace(regular ? FC_WEIGHT_REGULAR : FC_WEIGHT_BOLD);
  return face;
}

}  // namespace

void selectKeyFont(cairo_t* cr, double size, KeyFontWeight weight) {
  cairo_set_font_face(cr, keyFontFace(weight));
  cairo_set_font_size(cr, size);
}

void showCenteredText(cairo_t* cr, const char* text, double cx, double cy, double maxWidth,
                      double minimumScale) {
  cairo_save(cr);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  std::string shown = text;
  if (maxWidth > 0 && extents.x_advance > maxWidth) {
    cairo_matrix_t font;
    cairo_get_font_matrix(cr, &font);
    const double scale = std::max(minimumScale, maxWidth / extents.x_advance);
    cairo_matrix_scale(&font, scale, scale);
    cairo_set_font_matrix(cr, &font);
    cairo_text_extents(cr, shown.c_str(), &extents);
    // Still too wide at the smallest size: scalars go from the end, behind an ellipsis.
    while (extents.x_advance > maxWidth && !shown.empty()) {
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
        shown.pop_back();
      if (!shown.empty()) shown.pop_back();
      std::string cut = shown;
      cut.append("\u2026");
      cairo_text_extents(cr, cut.c_str(), &extents);
      if (extents.x_advance <= maxWidth || shown.empty()) {
        shown = std::move(cut);
        break;
      }
    }
  }
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_move_to(cr, cx - extents.x_advance / 2, cy + (font.ascent - font.descent) / 2);
  cairo_show_text(cr, shown.c_str());
  cairo_restore(cr);
}

void releaseKeyFontFaces() {
  KeyFontFaces& faces = keyFontFaces();
  for (cairo_font_face_t** face : {&faces.regular, &faces.bold}) {
    if (*face != nullptr) cairo_font_face_destroy(*face);
    *face = nullptr;
  }
}

}  // namespace velmoterm::keyboard
