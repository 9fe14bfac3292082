// Helpers for the image loading tests: commands built from records, base64 text, PNG
// and zlib encodings made with the libraries themselves.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/kitty/graphics_command.h"

namespace nuvix::terminal::kitty::test {

// The payload goes in exactly as given, without base64, so callers supply the decoded form: pixel
// data, or a path for the file media.
inline kitty::Command transmitCommand(
    const kitty::Transmission& t, std::span<const uint8_t> payload,
    kitty::Command::Action action = kitty::Command::Action::transmit) {
  kitty::Command c;
  c.action = action;
  c.control = t;
  // This action needs a control of another type, holding the transmission together with default
  // display settings.
  if (action == kitty::Command::Action::transmit_and_display)
    c.control = kitty::TransmitAndDisplay{t, {}};
  (void)c.payload.append(payload);
  return c;
}

// Passes pointer and length on, so a NUL byte inside the text survives.
inline kitty::Command transmitCommand(const kitty::Transmission& t, std::string_view payload) {
  return transmitCommand(t, std::span<const uint8_t>(
                                reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

inline std::string base64(std::span<const uint8_t> in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes form a 24-bit number that gives four 6-bit digits. Missing bytes count as 0, and
  // their digits become '='. The single byte 0x4D gives the digits 19 and 16, so "TQ==".
  for (size_t i = 0; i < in.size(); i += 3) {
    const uint32_t n = uint32_t{in[i]} << 16 | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0) |
                       (i + 2 < in.size() ? in[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < in.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

inline std::vector<uint8_t> zlibCompress(std::span<const uint8_t> in) {
  // compressBound gives the worst case. compress2 then lowers len to the bytes really written, and
  // the buffer is cut to that.
  uLongf len = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(len);
  // An empty vector signals failure; a valid zlib stream has at least a header and a checksum.
  if (compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) return {};
  out.resize(len);
  return out;
}

// A PNG of `pixels` in the simplified-API `format` (PNG_FORMAT_RGBA, _RGB, _GRAY, _GA).
inline std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, uint32_t format,
                                      std::span<const uint8_t> pixels) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = format;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed, and the second call writes the data.
  // The row stride of 0 means that the rows of pixels are packed without gaps.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// type must have four characters. The length, most significant byte first, counts the body alone,
// while the checksum covers the type and the body, so start is taken after the length.
inline void putChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> body) {
  const uint32_t len = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<uint8_t>(len >> s));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<uint8_t>(crc >> s));
}

// A PNG whose header claims width x height RGBA pixels, followed by a tiny IDAT: enough
// for a decoder to read the header and decide whether to go on.
inline std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8)
      ihdr.push_back(static_cast<uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  putChunk(out, "IHDR", ihdr);
  // One filter byte and one RGBA pixel: valid compressed data, but far too little for larger
  // dimensions in the header.
  const uint8_t zero_row[5] = {};
  putChunk(out, "IDAT", zlibCompress(zero_row));
  putChunk(out, "IEND", {});
  return out;
}

}  // namespace nuvix::terminal::kitty::test
