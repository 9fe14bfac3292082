// The parser's shortcuts for common bytes must do what the state table does: every byte
// in every state, fed through `next` and through the table alone, gives the same actions
// and the same states, and leaves the parser collecting the same sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/log_capture.h"
#include "terminal/vt/parser.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::vt {
namespace {

using Tag = Parser::Action::Tag;

std::string render(Parser::Slot slot, const Parser::Action& a, ParserState after) {
  std::string out = std::to_string(static_cast<int>(slot));
  out.append(" ").append(enumName(a.tag));
  auto list = [&out](auto values) {
    out += " [";
    for (auto v : values)
      out.append(std::to_string(v)).append(",");
    out += "]";
  };
  switch (a.tag) {
    case Tag::print:
      out.append(" ").append(std::to_string(a.codepoint));
      break;
    case Tag::execute:
    case Tag::dcs_put:
    case Tag::apc_put:
      out.append(" ").append(std::to_string(a.byte));
      break;
    case Tag::csi_dispatch:
      list(a.csi.intermediates);
      list(a.csi.params);
      out.append(" sep=").append(std::to_string(a.csi.params_sep.mask));
      out.append(" ").append(std::to_string(a.csi.final));
      break;
    case Tag::esc_dispatch:
      list(a.esc.intermediates);
      out.append(" ").append(std::to_string(a.esc.final));
      break;
    case Tag::dcs_hook:
      list(a.dcs.intermediates);
      list(a.dcs.params);
      out.append(" ").append(std::to_string(a.dcs.final));
      break;
    case Tag::osc_dispatch:
      out.append(" ").append(vt::enumName(a.osc->tag));
      break;
    default:
      break;
  }
  return out.append(" -> ").append(enumName(after));
}

// Feeds the bytes one at a time, through `next` or through the table alone, and records
// every action with the state it leaves, and the state after each byte.
std::vector<std::string> run(std::string_view input, bool by_table) {
  Parser p(Allocator::heap());
  std::vector<std::string> out;
  for (char c : input) {
    const auto byte = static_cast<uint8_t>(c);
    auto sink = [&](Parser::Slot slot, const Parser::Action& a) {
      out.push_back(render(slot, a, p.state()));
    };
    if (by_table)
      p.nextByTable(byte, sink);
    else
      p.next(byte, sink);
    out.push_back(std::string("state ").append(enumName(p.state())));
  }
  return out;
}

std::string manyParams(int count) {
  std::string s = "\x1b[";
  for (int i = 0; i < count; ++i)
    s.append(std::to_string(i + 1)).append(";");
  return s.append("7");
}

struct Prefix {
  ParserState state;
  std::string bytes;  // reaches `state` with something collected where the state collects
};

TEST(ParserAgreementTest, EveryByteInEveryStateMatchesTheTable) {
  const std::vector<Prefix> prefixes = {
      {ParserState::ground, "x"},
      {ParserState::escape, "\x1b"},
      {ParserState::escape_intermediate, "\x1b("},
      {ParserState::csi_entry, "\x1b["},
      {ParserState::csi_intermediate, "\x1b[1 "},
      {ParserState::csi_param, "\x1b[1;2"},
      {ParserState::csi_param, "\x1b[?1:4"},
      {ParserState::csi_param, manyParams(24)},
      {ParserState::csi_ignore, "\x1b[1<"},
      {ParserState::dcs_entry, "\x1bP"},
      {ParserState::dcs_param, "\x1bP1;2"},
      {ParserState::dcs_intermediate, "\x1bP1$"},
      {ParserState::dcs_passthrough, "\x1bPqab"},
      {ParserState::dcs_ignore, "\x1bP1<"},
      {ParserState::osc_string, "\x1b]2;ti"},
      {ParserState::sos_pm_apc_string, "\x1b_Ga"},
  };
  std::vector<bool> covered(kParserStateCount, false);
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);  // warnings of odd sequences are not the point
  for (const Prefix& prefix : prefixes) {
    Parser reach(Allocator::heap());
    for (char c : prefix.bytes)
      reach.nextByTable(static_cast<uint8_t>(c), [](Parser::Slot, const Parser::Action&) {});
    ASSERT_EQ(reach.state(), prefix.state) << ::testing::PrintToString(prefix.bytes);
    covered[static_cast<size_t>(prefix.state)] = true;
    for (int b = 0; b < 256; ++b) {
      // The byte, then more parameters and a final byte, a string terminator and text:
      // whatever the byte left collected shows in what follows.
      std::string input = prefix.bytes;
      input += static_cast<char>(b);
      input += "5;6m\x1b\\A";
      EXPECT_EQ(run(input, false), run(input, true))
          << "state " << enumName(prefix.state) << ", prefix "
          << ::testing::PrintToString(prefix.bytes) << ", byte 0x" << std::hex << b;
    }
  }
  for (int s = 0; s < kParserStateCount; ++s)
    EXPECT_TRUE(covered[s]) << enumName(static_cast<ParserState>(s));
}

// Feeds ESC and then `body`: with `whole`, csiSequence reads what it can of the body at
// once and the rest is fed byte by byte; without, every byte goes through `next`. Records
// the actions and the state at the end. (A dispatch is recorded without the state: the
// byte path runs it before it leaves the parameter state, the whole read after.)
std::vector<std::string> runCsi(std::string_view body, bool whole) {
  Parser p(Allocator::heap());
  std::vector<std::string> out;
  auto sink = [&](Parser::Slot slot, const Parser::Action& a) {
    std::string r = render(slot, a, p.state());
    if (a.tag == Tag::csi_dispatch) r.erase(r.rfind(" -> "));
    out.push_back(r);
  };
  p.next(0x1b, sink);
  size_t at = 0;
  if (whole) {
    Parser::Action a;
    bool dispatched = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    at = p.csiSequence(std::span<const uint8_t>(bytes, body.size()), a, dispatched);
    if (dispatched) sink(Parser::Slot::transition, a);
    if (at == 0) out.push_back("byte by byte");
  }
  for (; at < body.size(); ++at)
    p.next(static_cast<uint8_t>(body[at]), sink);
  out.push_back(std::string("state ").append(enumName(p.state())));
  return out;
}

// A whole CSI sequence read at once acts as its bytes fed one by one: every byte at every
// place of a few common sequences, and sequences the reader leaves to the byte path.
TEST(ParserAgreementTest, AWholeCsiSequenceReadsAsItsBytes) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  std::vector<std::string> bodies = {
      "[m",     "[0m", "[1;31m", "[38;5;196m", "[38:2:1:2:3m", "[12;40H",       "[?25l",  "[?1049h",
      "[>4;1m", "[K",  "[2J",    "[;5H",       "[1:2H",        "[65536;99999H", "[?1:4h", "[<1;2M"};
  bodies.push_back(manyParams(30).substr(1) + "m");
  std::vector<std::string> inputs;
  for (const std::string& body : bodies) {
    inputs.push_back(body + "x");
    for (size_t at = 1; at <= body.size(); ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string input = body;
        input.insert(at, 1, static_cast<char>(b));
        inputs.push_back(input + "5;6mA");
      }
      inputs.push_back(body.substr(0, at));  // cut short
    }
  }
  // Parameters of every length from none to past eight digits, long enough for the
  // reader's look at 32 bytes at once: truecolour SGR, saturated and zero-padded values,
  // with the bytes at the edges of what it tells apart (below and past the digits, the
  // separators, controls, final bytes, bytes from 0xBA on) at every place.
  for (const std::string body :
       {"[38;2;255;0;17;48;2;1;22;3m", "[1;22;333;4444;55555;666666m",
        "[7777777;88888888;999999999;0000000000001H", "[;;;;;;;;;;;;;;;;;;;;;;;;;;9m",
        // Past what 64 bits hold, and zeros before a small value.
        "[00000000000000000000000000007;18446744073709551621;99999999999999999999999m"}) {
    inputs.push_back(body + "x");
    for (size_t at = 1; at <= body.size(); ++at) {
      for (const char b : {'\x00', '\x18', '\x1b', ' ', '/', '0', '9', ':', ';', '<', '?', '@', 'm',
                           '\x7f', '\xba', '\xff'}) {
        std::string input = body;
        input.insert(at, 1, b);
        inputs.push_back(input + "5;6mA");
      }
      inputs.push_back(body.substr(0, at));
    }
  }
  size_t read_whole = 0;
  for (const std::string& input : inputs) {
    const auto whole = runCsi(input, true);
    std::vector<std::string> fast = whole;
    fast.erase(std::remove(fast.begin(), fast.end(), "byte by byte"), fast.end());
    read_whole += fast.size() == whole.size();
    EXPECT_EQ(fast, runCsi(input, false)) << ::testing::PrintToString(input);
  }
  EXPECT_GT(read_whole, bodies.size());  // the reader took the plain sequences itself
}

// A parameter read from a word of four bytes at once reads as its bytes: every word of
// bytes at the edges of a digit (below '0', the digits' ends, the separators, a final
// byte, bytes from 0x80 on where a sum carries), as the first parameter and after one,
// with a final byte after the word and without one.
TEST(ParserAgreementTest, AParameterReadAsOneWordReadsAsItsBytes) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  const char edges[] = {'\x00', '/',    '0',    '1',    '5',    '9',    ':',    ';',
                        'm',    '\x7f', '\x80', '\xaf', '\xb0', '\xb9', '\xba', '\xff'};
  size_t read_whole = 0;
  size_t words = 0;
  for (char a : edges)
    for (char b : edges)
      for (char c : edges)
        for (char d : edges) {
          const std::string word = {a, b, c, d};
          for (const std::string& input :
               {"[" + word + "m", "[7;" + word + ";2m", "[38;2;" + word}) {
            const auto whole = runCsi(input, true);
            std::vector<std::string> fast = whole;
            fast.erase(std::remove(fast.begin(), fast.end(), "byte by byte"), fast.end());
            read_whole += fast.size() == whole.size();
            ++words;
            ASSERT_EQ(fast, runCsi(input, false)) << ::testing::PrintToString(input);
          }
        }
  EXPECT_GT(read_whole, words / 100);  // the word reader took many of them itself
}

// Feeds ESC and then `body`: with `whole`, escSequence reads what it can of the body at
// once and the rest is fed byte by byte; without, every byte goes through `next`.
// `read_whole` counts the bodies escSequence took.
std::vector<std::string> runEsc(std::string_view body, bool whole, size_t* read_whole = nullptr) {
  Parser p(Allocator::heap());
  std::vector<std::string> out;
  auto sink = [&](Parser::Slot slot, const Parser::Action& a) {
    std::string r = render(slot, a, p.state());
    if (a.tag == Tag::esc_dispatch) r.erase(r.rfind(" -> "));  // as for a CSI dispatch
    out.push_back(r);
  };
  p.next(0x1b, sink);
  size_t at = 0;
  if (whole) {
    Parser::Action a;
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    at = p.escSequence(std::span<const uint8_t>(bytes, body.size()), a);
    if (at > 0) sink(Parser::Slot::transition, a);
    if (at > 0 && read_whole) ++*read_whole;
  }
  for (; at < body.size(); ++at)
    p.next(static_cast<uint8_t>(body[at]), sink);
  out.push_back(std::string("state ").append(enumName(p.state())));
  return out;
}

// A whole ESC sequence read at once acts as its bytes fed one by one: every byte after
// ESC, and every byte after ESC and each intermediate, followed by a final and text.
TEST(ParserAgreementTest, AWholeEscSequenceReadsAsItsBytes) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  size_t read_whole = 0;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      std::string input;
      input += static_cast<char>(first);
      input += static_cast<char>(second);
      input += "B[1mA";
      EXPECT_EQ(runEsc(input, true, &read_whole), runEsc(input, false))
          << "bytes 0x" << std::hex << first << " 0x" << second;
    }
    const std::string alone(1, static_cast<char>(first));  // cut short after one byte
    EXPECT_EQ(runEsc(alone, true), runEsc(alone, false)) << "byte 0x" << std::hex << first;
  }
  // The reader took the plain commands (ESC 7, ESC M) and the charset designations.
  EXPECT_GT(read_whole, 256u * 64);
}

// The case that once went wrong: a C0 control inside CSI parameters is executed, as it is
// right after ESC [, and CAN abandons the sequence with its own execution.
TEST(ParserAgreementTest, ControlsInsideCsiParametersAreExecuted) {
  for (std::string_view input : {"\x1b[\x10"
                                 "A",
                                 "\x1b[1\x10"
                                 "A",
                                 "\x1b[1;\x1f"
                                 "A"}) {
    const auto actions = run(input, false);
    int executes = 0;
    for (const auto& a : actions)
      executes += a.rfind("1 execute", 0) == 0;
    EXPECT_EQ(executes, 1) << ::testing::PrintToString(std::string(input));
  }
  const auto cancelled =
      run("\x1b[1\x18"
          "A",
          false);
  EXPECT_NE(std::find_if(cancelled.begin(), cancelled.end(),
                         [](const std::string& a) { return a.rfind("1 execute 24", 0) == 0; }),
            cancelled.end());
  EXPECT_EQ(cancelled.back(), "state ground");
}

}  // namespace
}  // namespace nuvix::terminal::vt
