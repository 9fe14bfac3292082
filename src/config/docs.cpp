// The documentation of the configuration keys, written as comments by +show-config --docs:
// here the fonts and the colours, and the lookup over the three tables. A key without a
// text of its own follows the key whose text covers it.
#include "config/docs.h"

#include "config/formatter.h"

namespace nuvix::config::formatter {

namespace docs {

namespace {

// clang-format off
constexpr KeyDoc kFontAndColorDocs[] = {
    {KeyId::font_family, R"(The font families to use.

You can generate the list of valid values using the CLI:

    nuvix +list-fonts

Each value is a family name that fontconfig resolves. The key can be given
several times: the first family is the primary font, the others are tried in
order for a character the primary font does not have, before the system's
fallback fonts. Empty by default: the built-in JetBrains Mono is used.

`font-family-bold`, `font-family-italic` and `font-family-bold-italic` name
the families of the styled text. Each one left empty takes the list of
`font-family`; the styled face is then searched within those families, and
a family without that style falls back to the regular face (or a synthesized
style, see `font-synthetic-style`).

An empty value (`font-family = ""`) clears the list, so that the lines after
it start a new one:

    font-family = ""
    font-family = "Fira Code"
    font-family = "Noto Sans Symbols 2"

A `--font-family` argument on the command line replaces the families of the
configuration files instead of adding to them.)"},
    {KeyId::font_style, R"(The named font style to use for each of the requested terminal font styles.
The name is the style a font advertises, such as `Medium` or `Heavy`, and is
looked up within the family of that style.

`font-style` is for regular text; `font-style-bold`, `font-style-italic` and
`font-style-bold-italic` for the styled text. The value `false` turns that
style off: text a program asks to draw in it is drawn in the regular style.

The default, `default`, takes the face the family marks as regular, bold,
italic or bold italic. A name only applies when the family of its style is
set (see `font-family`).

    font-family = Iosevka
    font-style = Medium
    font-style-italic = false)"},
    {KeyId::font_synthetic_style, R"(Which styles may be synthesized when the family has no face of its own for
them: bold by stroking the regular outlines thicker, italic by slanting them,
bold italic by both.

The value is a comma-separated list of `bold`, `italic` and `bold-italic`;
`no-` before a name turns it off, and `true` or `false` set all three. All
three are on by default.

    font-synthetic-style = no-bold)"},
    {KeyId::font_feature, R"(OpenType features to turn on or off for every face, as HarfBuzz reads them:
a four-letter tag, `-tag` to turn it off, or `tag=value`. The key can be given
several times, and one value may list several features separated by commas.
Empty by default: each face uses its own default features.

    font-feature = -calt
    font-feature = ss01,zero)"},
    {KeyId::font_size, R"(The font size in points. Decimal sizes such as `13.5` are allowed; the cell
size follows from the pixel size of the font at the screen's resolution.
The value must be above 0 and at most 255. The default is `12`.

The size can be changed while running with the `increase_font_size`,
`decrease_font_size` and `reset_font_size` binding actions; `reset` returns
to this value.)"},
    {KeyId::font_variation, R"(Axis values for variable fonts, written `axis=value` where the axis is its
four-letter tag, such as `wght` (weight), `wdth` (width) or `slnt` (slant).
The key can be given several times. A face without that axis ignores it.

`font-variation` applies to the regular face, `font-variation-bold`,
`font-variation-italic` and `font-variation-bold-italic` to the styled ones.
Empty by default.

    font-variation = wght=450
    font-variation-bold = wght=700)"},
    {KeyId::font_codepoint_map, R"(Draws a character or a range of characters with a given font family instead
of the faces that would be found otherwise. The value is
`U+XXXX=family` or `U+XXXX-U+YYYY=family`; several ranges may be joined with
commas before the `=`. The key can be given several times; for a character in
several ranges the last one wins. Empty by default.

    font-codepoint-map = U+E0A0-U+E0D4=PowerlineSymbols)"},
    {KeyId::clipboard_codepoint_map, R"(Replaces characters in text copied to the clipboard. The value is a
character or a range written as in `font-codepoint-map`, `=`, and the
replacement: another character written `U+XXXX`, or any text. The key can be
given several times; for a character in several ranges the last one wins.
Empty by default: text is copied as it is on screen.

    clipboard-codepoint-map = U+2500-U+257F=+)"},
    {KeyId::font_thicken, R"(Draw fonts with a thicker stroke, if supported.
Here the outlines of the glyphs are widened by up to half a pixel when they
are rasterised, scaled by `font-thicken-strength`; colour glyphs such as
emoji are left as they are. Off (`false`) by default.)"},
    {KeyId::font_thicken_strength, R"(How much `font-thicken` widens the strokes, from `0` (not at all) to `255`
(half a pixel). The default is `255`. It has no effect while `font-thicken`
is off.)"},
    {KeyId::font_shaping_break, R"(Where text shaping is broken into separate runs. The only place is `cursor`:
a ligature is not formed across the cursor, so the characters around it
stay visible one by one while it is on them. On by default; `no-cursor`
turns it off.)"},
    {KeyId::alpha_blending, R"(How translucent colours are blended over what is below them, mostly for the
edges of glyphs:

  * `native`: in sRGB values as they are stored.
  * `linear`: in linear light, which makes dark text on light backgrounds
    look thinner and light text on dark ones bolder.
  * `linear-corrected`: in linear light, with a correction that keeps the
    apparent weight of text close to `native`.

The default is `linear-corrected`.)"},
    {KeyId::adjust_cell_width, R"(Changes the cell size that the font gives. A plain number adds that many
pixels (`1`, `-1`); a percentage scales the value (`20%`, `-15%`). It
changes the value, it does not set it: `1` makes each cell one pixel wider.

`adjust-cell-width` changes the width of the cells, `adjust-cell-height`
their height; the text stays centred in a taller cell. Unset by default.

    adjust-cell-height = 10%)"},
    {KeyId::adjust_font_baseline, R"(Moves the text baseline, measured up from the bottom of the cell: a number
of pixels or a percentage of the current distance. Unset by default.)"},
    {KeyId::adjust_underline_position, R"(Moves the underline, measured down from the top of the cell: a number of
pixels or a percentage of the font's own position. Unset by default.)"},
    {KeyId::adjust_underline_thickness, R"(Changes the thickness of underlines: a number of pixels or a percentage of
the font's own thickness. Unset by default.)"},
    {KeyId::adjust_strikethrough_position, R"(Moves the strikethrough line, measured down from the top of the cell: a
number of pixels or a percentage of the font's own position.
Unset by default.)"},
    {KeyId::adjust_strikethrough_thickness, R"(Changes the thickness of the strikethrough line: a number of pixels or a
percentage of the font's own thickness. Unset by default.)"},
    {KeyId::adjust_overline_position, R"(Moves the overline, measured down from the top of the cell: a number of
pixels or a percentage of its position. Unset by default.)"},
    {KeyId::adjust_overline_thickness, R"(Changes the thickness of the overline: a number of pixels or a percentage.
Unset by default.)"},
    {KeyId::adjust_cursor_thickness, R"(Changes the thickness of the bar cursor, the underline cursor and the
outline of the hollow block cursor: a number of pixels or a percentage.
Unset by default.)"},
    {KeyId::adjust_cursor_height, R"(Changes the height of the cursor: a number of pixels or a percentage of the
cell height. Unset by default.)"},
    {KeyId::adjust_box_thickness, R"(Changes the thickness of the lines of the box-drawing and block characters
that the terminal draws itself: a number of pixels or a percentage.
Unset by default.)"},
    {KeyId::adjust_icon_height, R"(Changes the height of the icons that shell prompts print (symbols of the
private-use area, such as those of Nerd Fonts): a number of pixels or a
percentage. Unset by default.)"},
    {KeyId::grapheme_width_method, R"(How many cells a cluster of characters takes:

  * `unicode`: the cluster is one unit, as wide as Unicode says (an emoji
    with a skin tone modifier takes two cells).
  * `legacy`: each character counts with its own width, as wcwidth() does;
    some programs expect this.

Programs can switch between the two with mode 2027. The default is
`unicode`.)"},
    {KeyId::freetype_load_flags, R"(FreeType load flags: `hinting`, `force-autohint`, `monochrome`, `autohint`
and `light`, each turned off with `no-`. By default `hinting`, `autohint`
and `light` are on.

Ignored here: the faces are rasterised with the font system's own fixed
settings, so this key is read and kept but changes nothing.)"},
    {KeyId::theme, R"(A colour theme: a file of colour keys (`background`, `palette`, ...) applied
over the defaults, before the colour keys of the configuration itself. The
value is a theme name, looked up first in the `themes` folder of the
configuration directory (`~/.config/nuvix/themes`) and then in the themes
shipped with Nuvix, or an absolute path to a theme file.

`light:NAME,dark:NAME` names a theme for each appearance; the one for the
current appearance is applied. Unset by default: the default colours.

    theme = Red Sands
    theme = light:Builtin Light,dark:Red Sands

`nuvix +list-themes` lists the themes it finds. A theme file may only set
colour keys; other keys in it are reported and ignored.)"},
    {KeyId::background, R"(Background color for the window.
The colour of every cell without a background colour of its own, and of the
padding around the grid. Written as `#RRGGBB`, `RRGGBB`, `#RGB` or an X11
colour name (`nuvix +list-colors` lists them). The default is `#282c34`.)"},
    {KeyId::foreground, R"(The colour of text without a colour of its own. Written like `background`.
The default is `#ffffff`.)"},
    {KeyId::background_image, R"(A PNG or JPEG image drawn behind the terminal's text, over `background`.
A relative path is taken from the folder of the file that sets it; a path
that begins with `?` may be missing without an error. Unset by default.

    background-image = ~/Pictures/dunes.png)"},
    {KeyId::background_image_opacity, R"(The opacity of the background image over the background colour, from `0`
(invisible) to `1`. It is multiplied by `background-opacity`. The default is
`1`.)"},
    {KeyId::background_image_position, R"(Where the background image is placed when it does not fill the window: one
of `top-left`, `top-center`, `top-right`, `center-left`, `center-center`
(the same as `center`), `center-right`, `bottom-left`, `bottom-center` and
`bottom-right`. The default is `center`.)"},
    {KeyId::background_image_fit, R"(How the background image is scaled to the window:

  * `contain`: as large as fits whole, keeping its proportions.
  * `cover`: as small as covers the window, keeping its proportions.
  * `stretch`: to the window's size, changing its proportions.
  * `none`: not scaled.

The default is `contain`.)"},
    {KeyId::background_image_repeat, R"(Whether the background image is repeated to fill the space it leaves free.
Off (`false`) by default.)"},
    {KeyId::selection_foreground, R"(The colours of selected text: `selection-foreground` for the text,
`selection-background` for the cells. A colour as for `background`, or
`cell-foreground` or `cell-background` to use the cell's own colour.
Unset by default: selected cells show their colours swapped.

    selection-background = #44475a
    selection-foreground = cell-foreground)"},
    {KeyId::selection_clear_on_typing, R"(Whether typing a key that sends text to the program clears the selection.
On (`true`) by default.)"},
    {KeyId::selection_clear_on_copy, R"(Whether copying the selection to the clipboard clears it. Off (`false`) by
default.)"},
    {KeyId::minimum_contrast, R"(The lowest contrast ratio, as WCAG defines it, between a cell's text colour
and its background. Text below it is drawn lighter or darker until it
reaches it. From `1` (no change) to `21` (always black or white); values
outside are brought into that range. The default is `1`.

    minimum-contrast = 3)"},
    {KeyId::palette, R"(The 256 colours that programs choose by number. The value is `N=COLOR`,
where N is 0 to 255 and the colour is written like `background`. The key can
be given once per colour. The first 16 are the named colours (black, red, ...
and their bright forms); 16 to 255 are the usual 6x6x6 cube and grey ramp by
default.

    palette = 1=#e06c75
    palette = 9=#ff7a85)"},
    {KeyId::cursor_color, R"(The colour of the cursor: a colour as for `background`, or
`cell-foreground` or `cell-background` for the colour of the cell under
it. Unset by default: the foreground colour. Programs may change it with
OSC 12.)"},
    {KeyId::cursor_opacity, R"(The opacity of the cursor, from `0` (invisible) to `1`. The default is `1`.)"},
    {KeyId::cursor_style, R"(The shape of the cursor: `block`, `bar`, `underline` or `block_hollow` (the
outline of a block). Programs may change it with DECSCUSR; resetting it
(DECSCUSR 0) returns to this shape. The default is `block`.)"},
    {KeyId::cursor_style_blink, R"(Whether the cursor blinks: `true` or `false`. Unset by default: the cursor
blinks, and programs may turn blinking on and off with mode 12. When set,
mode 12 no longer changes it.)"},
    {KeyId::cursor_text, R"(The colour of the text under a block cursor: a colour as for `background`,
or `cell-foreground` or `cell-background`. Unset by default: the renderer
picks a colour that stands out from the cursor's.)"},
    {KeyId::bold_color, R"(The colour of bold text: a colour as for `background`, or `bright` to draw
bold text in the named colours 0-7 with their bright forms (8-15).
Unset by default: bold text keeps its colour.)"},
    {KeyId::faint_opacity, R"(The opacity of faint text (SGR 2), from `0` to `1`; values outside are
brought into that range. The default is `0.5`.)"},
    {KeyId::search_foreground, R"(The colours of the matches of a search: `search-foreground` for the text,
`search-background` for the cells. A colour as for `background`, or
`cell-foreground` or `cell-background`. The defaults are `#000000` on
`#ffe082`.)"},
    {KeyId::search_selected_foreground, R"(The colours of the current match of a search: `search-selected-foreground`
for the text, `search-selected-background` for the cells, written like
`search-foreground`. The defaults are `#000000` on `#f2a57e`.)"},
    {KeyId::background_opacity, R"(The opacity of the background colour, from `0` (fully transparent) to `1`.
Cells with a background colour of their own stay opaque unless
`background-opacity-cells` is on. The default is `1`.)"},
    {KeyId::background_opacity_cells, R"(Whether cells with a background colour of their own are drawn with
`background-opacity` too. Off (`false`) by default.)"},
    {KeyId::window_padding_color, R"(The colour of the padding around the grid:

  * `background`: the background colour.
  * `extend`: the background of the nearest cell, except beside a top or
    bottom row that is a shell prompt, holds powerline symbols or has a
    cell in the default background.
  * `extend-always`: the background of the nearest cell, always.

The default is `background`.)"},
    {KeyId::window_colorspace, R"(How colours are taken: `srgb` or `display-p3`. Here the output is always
sRGB and colours are not converted, so both give the same picture. The
default is `srgb`.)"},
    {KeyId::osc_color_report_format, R"(How the terminal answers a program that asks for a colour (OSC 4, 10, 11,
12 with `?`): `16-bit` (`rgb:rrrr/gggg/bbbb`), `8-bit` (`rgb:rr/gg/bb`) or
`none` (no answer). The default is `16-bit`.)"},
};
// clang-format on

}  // namespace

// Hands out the whole table as a view, which is the way to reach the array from other files
// because the anonymous namespace gives it internal linkage. The array is constexpr at namespace
// scope, so it is built at compile time and lives as long as the program: the span never dangles,
// and calling this from another file's static initialiser carries no initialisation-order problem.
// The caller owns nothing and cannot change entries through the const element type. An added row
// needs no change here or in keyDocs(), since no count is written down anywhere.
std::span<const KeyDoc> fontAndColorDocs() {
  // The span is made from the array itself, so its length comes from the array type and always
  // equals the number of rows. Each row's text is a raw string literal: line breaks and
  // backslashes reach the reader as typed, and the text starts right after the opening
  // parenthesis, so a line break there would become part of it. A closing parenthesis directly
  // followed by a double quote ends the literal, so a text with that pair needs a raw string with
  // a delimiter of its own. Quotes elsewhere, as in the `font-family` examples, need no escape.
  return kFontAndColorDocs;
}

}  // namespace docs

// Searches the tables row by row and returns the text of the first row whose key matches. The
// result views the row's string literal without copying it; for the font and terminal tables it
// therefore stays valid for the whole run. Nothing checks at compile time that a key has a row, so
// a key added to KeyId without one still builds and simply yields no value. A row with an empty
// text would be different: it gives an optional that holds an empty view, so test the optional
// itself and not the length of the text.
std::optional<std::string_view> keyDocs(KeyId key) {
  // The braces form an initializer_list, which `auto` can deduce only if the three functions
  // return exactly the same type; one returning a span of fixed extent would stop this from
  // compiling. Copying a span into `table` copies a pointer and a length, not the rows. The order
  // decides which text wins if a key is in two tables: the earliest one, with the later row never
  // reached. For example, KeyId::font_family matches on the first comparison, while KeyId::term
  // passes every font and colour row before it matches near the end of the terminal rows.
  for (auto table : {docs::fontAndColorDocs(), docs::terminalDocs(), docs::windowDocs()})
    for (const auto& d : table)
      if (d.key == key) return d.text;
  // Reached only when no row of the three tables matched; an empty table would just add no
  // comparisons. This is an expected result and not an error, because some keys are described
  // inside another key's text. `selection-background`, for instance, is explained under
  // `selection-foreground`, and the font and colour table has no row for it. The lookup does not
  // redirect to that covering text: the caller learns only that the key has no row, not which key
  // explains it. Code that prints texts must therefore check for a value before using the result.
  return std::nullopt;
}

}  // namespace nuvix::config::formatter
