// Inputs for the parser and stream benchmarks: about 1 MiB each of typical terminal
// output.
#pragma once

#include <cstdint>
#include <string>

namespace nuvix::bench {

inline constexpr size_t kInputSize = size_t{1} << 20;

// Lines of printable ASCII, 80 columns, CR LF.
inline std::string plainAscii() {
  std::string out;
  const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
  size_t col = 0;
  while (out.size() < kInputSize) {
    out += words[out.size() % words.size()];
    if (++col == 80) {
      out += "\r\n";
      col = 0;
    }
  }
  return out;
}

// Text mixing ASCII, accented Latin, CJK and emoji.
inline std::string mixedUtf8() {
  std::string out;
  const char* pieces[] = {"hello ",
                          "caf\xc3\xa9 ",
                          "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ",
                          "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 ",
                          "\xf0\x9f\x98\x80\xf0\x9f\x9a\x80 ",
                          "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "};
  size_t i = 0;
  while (out.size() < kInputSize) {
    out += pieces[i % 6];
    if (++i % 12 == 0) out += "\r\n";
  }
  return out;
}

// Coloured output as ls --color or a syntax highlighter writes it: an SGR every word.
inline std::string sgrDense() {
  std::string out;
  uint32_t n = 0;
  while (out.size() < kInputSize) {
    switch (n % 4) {
      case 0:
        out += "\x1b[1;34m";
        break;
      case 1:
        out += "\x1b[38;5;" + std::to_string(n % 256) + "m";
        break;
      case 2:
        out += "\x1b[38;2;" + std::to_string(n % 256) + ";100;200m";
        break;
      default:
        out += "\x1b[0m";
        break;
    }
    out += "word ";
    if (++n % 10 == 0) out += "\x1b[0m\r\n";
  }
  return out;
}

// Full-screen redraws as a curses program writes them: position, then a short run.
inline std::string cursorDense() {
  std::string out;
  uint32_t n = 0;
  while (out.size() < kInputSize) {
    const uint32_t row = n % 50 + 1;
    const uint32_t col = (n * 7) % 200 + 1;
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    out += "ab";
    if (n % 5 == 0) out += "\x1b[K";
    if (n % 50 == 0) out += "\x1b[?25l\x1b[H\x1b[?25h";
    ++n;
  }
  return out;
}

// Hyperlinked listings as ls --hyperlink writes them: every name an OSC 8 link with its
// own URI, coloured, one per line.
inline std::string hyperlinked() {
  std::string out;
  uint32_t n = 0;
  while (out.size() < kInputSize) {
    const std::string name = "file-" + std::to_string(n) + ".txt";
    out += "-rw-r--r-- 1 user user 4096 Jan  1 12:00 ";
    out += "\x1b]8;;file://host/home/user/project/" + name + "\x1b\\";
    out += (n % 3 == 0) ? "\x1b[01;34m" : "\x1b[0m";
    out += name;
    out += "\x1b[0m\x1b]8;;\x1b\\ and some plain text after the link\r\n";
    ++n;
  }
  return out;
}

// Grapheme-heavy text: CJK and kana, emoji with skin tones and ZWJ families, flags,
// combining accents, Hangul jamo and Devanagari conjuncts.
inline std::string graphemes() {
  std::string out;
  const char* pieces[] = {
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ",  // 日本語
      "\xe3\x81\x8b\xe3\x81\xaa ",              // かな
      "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ",      // thumbs up, skin tone
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 ",  // family
      "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 ",                                          // flag
      "e\xcc\x81"
      "a\xcc\x88"
      "n\xcc\x83 ",                             // combining accents
      "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8 ",  // Hangul jamo
      "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7 ",  // Devanagari conjunct
      "\xe2\x9d\xa4\xef\xb8\x8f ",              // heart, emoji style
  };
  constexpr size_t kPieces = sizeof(pieces) / sizeof(pieces[0]);
  size_t i = 0;
  while (out.size() < kInputSize) {
    out += pieces[i % kPieces];
    if (++i % 14 == 0) out += "\r\n";
  }
  return out;
}

// Scrolling inside left and right margins: a region of rows 5-35 and columns 11-90, then
// lines of text each ended by a line feed at the bottom margin.
inline std::string marginLinefeeds() {
  std::string out = "\x1b[?69h\x1b[11;90s\x1b[5;35r\x1b[35;11H";
  const std::string line = "text scrolled inside the margins, 0123456789 abcdefghijklmnop";
  while (out.size() < kInputSize) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace nuvix::bench
