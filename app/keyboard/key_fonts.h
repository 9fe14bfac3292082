// The keys' text font: DejaVu Sans (one of the fonts the terminal core is installed with),
// found through fontconfig and drawn through cairo-ft; regular in its Book face, every
// heavier weight in its Bold face. Where it is missing, fontconfig's nearest stands in.
#pragma once

#include <cstdint>

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

enum class KeyFontWeight : uint8_t { regular, medium, semibold, bold, heavy };

// Makes the font of `size` points and `weight` the current font of `cr` (main thread).
void selectKeyFont(cairo_t* cr, double size, KeyFontWeight weight);

// Lets go of the faces the keys keep (main thread); the next key painted makes them again.
// For a program that releases Cairo's and fontconfig's caches before it ends.
void releaseKeyFontFaces();

// Draws `text` on one line centred on `cx`, its ascent and descent centred on `cy`, in
// the current font and source; a text wider than `maxWidth` is first shrunk, to no less
// than `minimumScale` of its size, and then cut to fit with an ellipsis.
void showCenteredText(cairo_t* cr, const char* text, double cx, double cy, double maxWidth = 0,
                      double minimumScale = 1);

}  // namespace velmoterm::keyboard
