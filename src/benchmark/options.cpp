/*
 * Turns a benchmark's option string into fields and reads 16-bit number literals. Each word is cut
 * into a key and an optional value and handed to the field parser in order. Parsing stops at the
 * first bad word, and nothing here undoes the words before it.
 */
#include "benchmark/options.h"

namespace nuvix::benchmark {
namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base used here, so the caller's single comparison also rejects characters
  // that are no digits.
  return 99;
}

}  // namespace

std::optional<uint64_t> parseU16(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    const char p = text[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) text.remove_prefix(2);
  }
  // Also refuses a bare "+" or "0x", which has nothing left at this point.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  uint64_t value = 0;
  char previous = 0;
  for (char c : text) {
    if (c == '_') {
      if (previous == '_') return std::nullopt;
      previous = c;
      continue;
    }
    previous = c;
    const int d = digitValue(c);
    if (d >= base) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checking after each digit keeps value at 65535 or less before the next multiplication, so it
    // cannot wrap: "65536" goes through 6553 to 65536 and is refused.
    if (value > UINT16_MAX) return std::nullopt;
  }
  return value;
}

Res parseOptions(std::span<const cli::args::Option> options, std::string_view text) {
  for (const std::string& w : splitWords(text)) {
    std::string_view word = w;
    if (word.size() < 2 || word.substr(0, 2) != "--") return Err(cli::errors::InvalidField);
    word.remove_prefix(2);
    // Stays unset for "--key", whereas "--key=" sets it to a zero-length text; the field parser
    // can tell the two apart.
    std::optional<std::string_view> value;
    std::string_view key = word;
    if (const size_t eq = word.find('='); eq != std::string_view::npos) {
      key = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    if (auto r = cli::args::parseIntoField(options, key, value); !r) return Err(r.error());
  }
  return ok();
}

}  // namespace nuvix::benchmark
