/*
 * Feeds recorded bytes to the escape-sequence parser, the OSC parser or a whole terminal stream.
 * Setup opens the data file before timing begins, each step rewinds it and reads to the end, and
 * teardown closes it. Without a file a step succeeds at once. On a pipe the rewind has no effect,
 * so only the first step gets the data.
 */
#include "benchmark/parser_stream.h"

#include <array>

#include "terminal/vt/parser.h"

namespace nuvix::benchmark {

Res initBenchTerminal(terminal::Terminal& t, std::optional<uint64_t> cols,
                      std::optional<uint64_t> rows) {
  // An absent size is refused like a zero one. The casts below keep just the low 16 bits, so
  // callers must pass at most 65535, the limit parseU16 enforces.
  if (!cols || !rows || *cols == 0 || *rows == 0) return Err(cli::errors::InvalidValue);
  terminal::Terminal::Options o;
  o.cols = static_cast<uint16_t>(*cols);
  o.rows = static_cast<uint16_t>(*rows);
  o.max_scrollback = 10000;
  if (auto r = t.init(Allocator::heap(), o); !r) return Err(Error{errorName(r.error())});
  return ok();
}

Res TerminalParser::setup(void* self) {
  auto& b = *static_cast<TerminalParser*>(self);
  return b.file.open(b.data, kStreamBenchLog);
}

Res TerminalParser::step(void* self) {
  auto& b = *static_cast<TerminalParser*>(self);
  if (!b.file.held()) return ok();
  b.file.rewind();
  // Declared outside the read loop so that a sequence split between two chunks is still parsed as
  // one, yet local to the step so that every pass starts from the same state.
  terminal::vt::Parser parser(Allocator::heap());
  std::array<uint8_t, DataFile::kChunk> buffer;
  while (true) {
    auto n = b.file.read(buffer);
    if (!n) return b.file.readFailed(kStreamBenchLog);
    if (*n == 0) break;
    for (size_t i = 0; i < *n; ++i) {
      parser.next(buffer[i],
                  [](terminal::vt::Parser::Slot, const terminal::vt::Parser::Action&) {});
    }
  }
  // A file that ends inside a long OSC value leaves its buffer with the parser.
  parser.oscParser().reset();
  return ok();
}

void TerminalParser::teardown(void* self) {
  static_cast<TerminalParser*>(self)->file.close();
}

Res OscParser::setup(void* self) {
  auto& b = *static_cast<OscParser*>(self);
  if (auto r = b.file.open(b.data, kOscBenchLog); !r) return r;
  // Drops any partial payload, so the first record starts from an empty parser.
  b.parser.reset();
  return ok();
}

Res OscParser::step(void* self) {
  auto& b = *static_cast<OscParser*>(self);
  if (!b.file.held()) return ok();
  b.file.rewind();
  std::array<uint8_t, DataFile::kChunk> payload;
  while (true) {
    std::array<uint8_t, 8> header;
    auto got = b.file.readFull(header);
    if (!got) return Err(errors::BenchmarkFailed);
    // Fewer than 8 bytes left means the end of the records, and the step succeeds even if a few
    // stray bytes remain.
    if (*got < header.size()) return ok();
    uint64_t length = 0;
    // The first byte is the lowest: 05 01 followed by six zero bytes gives 5 + 256 = 261.
    for (size_t i = 0; i < header.size(); ++i)
      length |= uint64_t{header[i]} << (8 * i);
    // Must come before the span is taken, since first() requires a count within the array. 4096
    // passes and 4097 fails the step.
    if (length > payload.size()) return Err(errors::BenchmarkFailed);
    const auto body = std::span<uint8_t>(payload).first(static_cast<size_t>(length));
    got = b.file.readFull(body);
    if (!got) return Err(errors::BenchmarkFailed);
    if (*got < body.size()) return ok();
    for (uint8_t byte : body)
      b.parser.next(byte);
    (void)b.parser.end(uint8_t{0x07});
    // Each record is parsed on its own; without this, state from one payload would reach the next.
    b.parser.reset();
  }
}

void OscParser::teardown(void* self) {
  static_cast<OscParser*>(self)->file.close();
}

Res TerminalStream::setup(void* self) {
  auto& b = *static_cast<TerminalStream*>(self);
  b.terminal.fullReset();
  return b.file.open(b.data, kStreamBenchLog);
}

// The stream and the terminal are members, so their state carries over from chunk to chunk and
// also from one step to the next; only setup resets the terminal.
Res TerminalStream::step(void* self) {
  auto& b = *static_cast<TerminalStream*>(self);
  if (!b.file.held()) return ok();
  b.file.rewind();
  std::array<uint8_t, DataFile::kChunk> buffer;
  while (true) {
    auto n = b.file.read(buffer);
    if (!n) return b.file.readFailed(kStreamBenchLog);
    if (*n == 0) return ok();
    if (auto r = b.stream.nextSlice(std::span<const uint8_t>(buffer.data(), *n)); !r) {
      kStreamBenchLog.warn("error processing data file chunk err={}", r.error());
      return Err(errors::BenchmarkFailed);
    }
  }
}

void TerminalStream::teardown(void* self) {
  static_cast<TerminalStream*>(self)->file.close();
}

}  // namespace nuvix::benchmark
