// A scalar stand-in for the foundation's SIMD UTF-8 decoder, for the binaries of this
// folder until the foundation's implementation is linked. Include it in exactly one
// source file of a binary.
#pragma once

#include "nuvix.h"
#include "terminal/utf8_decoder.h"

extern "C" size_t nuvix_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t len,
                                                           uint32_t* output, size_t* output_len) {
  size_t end = 0;
  while (end < len && input[end] != 0x1b)
    ++end;
  const bool esc = end < len;
  nuvix::terminal::Utf8Decoder d;
  size_t out = 0;
  size_t seq_start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (!d.pending()) seq_start = i;
    switch (d.next(input[i])) {
      case nuvix::terminal::Utf8Decoder::Result::pending:
        break;
      case nuvix::terminal::Utf8Decoder::Result::codepoint:
        output[out++] = d.codepoint();
        break;
      case nuvix::terminal::Utf8Decoder::Result::rejected:
        output[out++] = 0xfffd;
        --i;  // read the breaking byte again
        break;
      case nuvix::terminal::Utf8Decoder::Result::invalid:
        output[out++] = 0xfffd;
        break;
    }
  }
  if (d.pending()) {
    if (!esc) {
      *output_len = out;
      return seq_start;
    }
    output[out++] = 0xfffd;
  }
  *output_len = out;
  return end;
}
