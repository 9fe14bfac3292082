// A stream handler for tests: records every action as one line of text, so a test can
// compare the trace of a byte string with a table. Runs of printed text (and of DCS or
// APC data bytes) are merged into one line: print "abc".
//
// It can be told to fail one kind of action, to test how the stream treats handler
// errors.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "terminal/vt/stream.h"

namespace nuvix::testing {

enum class RecorderError : uint8_t { OutOfMemory };
// The argument can be ignored only while the enum has a single value; a second one needs a real
// choice here.
inline std::string_view errorName(RecorderError) {
  return "OutOfMemory";
}

// Holds finished lines in `lines` and one open run of text in `run_kind_` and `run_`. Whatever
// adds a finished line closes the run first, so the trace keeps the order in which the actions
// arrived. Reading `lines` directly misses a run that is still open; `take` and `trace` include
// it.
class Recorder {
 public:
  using Error = RecorderError;
  using Action = terminal::vt::Action;

  // Returns OutOfMemory from every action of this kind.
  std::optional<Action> fail_on;
  std::vector<std::string> lines;

  std::vector<std::string> take() {
    flushRun();
    std::vector<std::string> out;
    // The swap leaves the recorder empty, so a second call returns only what was recorded in
    // between. `fail_on` stays set.
    out.swap(lines);
    return out;
  }
  // The trace joined with "; ".
  std::string trace() {
    std::string out;
    // Goes through `take`, so asking for the trace also clears it. Call it once and keep the
    // string if it is needed twice.
    for (const std::string& l : take()) {
      if (!out.empty()) out += "; ";
      out += l;
    }
    return out;
  }

  // The handler's entry point, with one instantiation for each action. The failure check comes
  // before `record`, so a failing action leaves a "failed" line with its name in place of its
  // payload.
  template <Action A>
  Result<void, Error> vt(const terminal::vt::Payload<A>& p) {
    if (fail_on && *fail_on == A) {
      // Closes the run so that text printed before the failure also stands before it in the trace.
      flushRun();
      lines.push_back("failed " + std::string(enumName(A)));
      return Err(Error::OutOfMemory);
    }
    record<A>(p);
    return ok();
  }

 private:
  static std::string cp(uint32_t c) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') return std::string(1, static_cast<char>(c));
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
    return buf;
  }
  static std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s)
      out += cp(static_cast<uint8_t>(c));
    return out + "\"";
  }
  static std::string mode(terminal::ansi::Mode m) {
    // The question mark tells a private mode from an ANSI mode with the same number.
    std::string out = terminal::ansi::isAnsi(m) ? "" : "?";
    return out.append(std::to_string(terminal::ansi::number(m)));
  }
  static std::string rgb(terminal::ansi::RGB c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
  }
  static std::string list(std::span<const uint16_t> v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
      out.append(i ? "," : "").append(std::to_string(v[i]));
    return out + "]";
  }

 public:
  static std::string attribute(const terminal::ansi::SgrAttribute& a) {
    using T = terminal::ansi::SgrAttribute::Tag;
    std::string out(enumName(a.tag));
    // The tag decides which field of the attribute is read. Tags without a case give their name
    // alone, so an attribute that gains a value needs a case here for tests to see it.
    switch (a.tag) {
      case T::underline:
        return out + " " + std::string(enumName(a.underline));
      case T::underline_color:
      case T::direct_color_fg:
      case T::direct_color_bg:
        return out + " " + rgb(a.rgb);
      case T::underline_color_256:
      case T::bg_8:
      case T::fg_8:
      case T::bright_bg_8:
      case T::bright_fg_8:
      case T::bg_256:
      case T::fg_256:
        return out + " " + std::to_string(a.index);
      case T::unknown:
        // Only the partial list is shown for an unknown attribute.
        return out + " " + list(a.unknown.partial);
      default:
        return out;
    }
  }
  static std::string colorRequest(const terminal::vt::OscColorRequest& r) {
    using K = terminal::vt::OscColorTarget::Kind;
    using Tag = terminal::vt::OscColorRequest::Tag;
    std::string out(enumName(r.tag));
    // These two resets return before the target is looked at, so it never shows in their line.
    if (r.tag == Tag::reset_palette || r.tag == Tag::reset_special) return out;
    switch (r.target.kind) {
      case K::palette:
        out += " palette " + std::to_string(r.target.value);
        break;
      case K::special:
        out += " special " + std::to_string(r.target.value);
        break;
      case K::dynamic:
        // For a dynamic target the value is the number of a DynamicColor, shown by name rather
        // than as an index.
        out += " " + std::string(enumName(static_cast<terminal::vt::DynamicColor>(r.target.value)));
        break;
    }
    // The colour is read for a set alone; a set of palette entry 1 to red ends in "palette 1
    // #ff0000".
    if (r.tag == Tag::set) out += " " + rgb(r.color);
    return out;
  }
  static std::string kittyRequest(const terminal::kitty::ColorRequest& r) {
    using Tag = terminal::kitty::ColorRequest::Tag;
    // Any tag other than query and set is written as "reset".
    std::string out = r.tag == Tag::query ? "query" : r.tag == Tag::set ? "set" : "reset";
    if (r.key.tag == terminal::kitty::ColorKind::Tag::palette)
      out += " palette " + std::to_string(r.key.value);
    else
      out.append(" ").append(enumName(static_cast<terminal::kitty::ColorSpecial>(r.key.value)));
    if (r.tag == Tag::set) out += " " + rgb(r.color);
    return out;
  }

 private:
  void flushRun() {
    // An empty kind means that no run is open, which makes a repeated flush harmless.
    if (run_kind_.empty()) return;
    lines.push_back(run_kind_ + " \"" + run_ + "\"");
    run_kind_.clear();
    run_.clear();
  }
  // Extends the open run while the kind stays the same: prints of a, b and c become one line,
  // print "abc". Another kind, or any line in between, starts a new run.
  void addRun(const char* kind, uint32_t c) {
    if (run_kind_ != kind) {
      flushRun();
      run_kind_ = kind;
    }
    run_ += cp(c);
  }
  void line(std::string s) {
    // Without this flush the new line would land ahead of text that was received before it.
    flushRun();
    lines.push_back(std::move(s));
  }

  // Picks the rendering at compile time, first by action and then by payload type. `if constexpr`
  // is needed because each branch uses members that other payloads don't have. Order matters: the
  // actions that form runs must be caught before the tests for integer types, or a payload of such
  // a type would get a line of its own for each byte.
  template <Action A>
  void record(const terminal::vt::Payload<A>& p) {
    namespace s = terminal::vt;
    using P = s::Payload<A>;
    const std::string name(enumName(A));
    if constexpr (A == Action::print) {
      addRun("print", p);
    } else if constexpr (A == Action::dcs_put) {
      addRun("dcs_put", p);
    } else if constexpr (A == Action::apc_put) {
      addRun("apc_put", p);
    } else if constexpr (std::is_same_v<P, s::Empty>) {
      line(name);
    } else if constexpr (std::is_same_v<P, uint16_t> || std::is_same_v<P, uint8_t>) {
      line(name + " " + std::to_string(p));
    } else if constexpr (std::is_same_v<P, bool>) {
      line(name + (p ? " true" : " false"));
    } else if constexpr (std::is_same_v<P, s::Mode>) {
      line(name + " " + mode(p));
    } else if constexpr (std::is_same_v<P, s::ModeUnknown>) {
      line(name + " " + (p.ansi ? "" : "?") + std::to_string(p.number));
    } else if constexpr (std::is_same_v<P, s::InvokeCharset>) {
      line(name + " " + std::string(enumName(p.bank)) + " " + std::string(enumName(p.charset)) +
           (p.single ? " single" : ""));
    } else if constexpr (std::is_same_v<P, s::ConfigureCharset>) {
      line(name + " " + std::string(enumName(p.slot)) + " " + std::string(enumName(p.charset)));
    } else if constexpr (std::is_same_v<P, s::CursorPos>) {
      line(name + " " + std::to_string(p.row) + "," + std::to_string(p.col));
    } else if constexpr (std::is_same_v<P, s::Margins>) {
      line(name + " " + std::to_string(p.first) + "," + std::to_string(p.second));
    } else if constexpr (std::is_same_v<P, s::EraseDisplay> || std::is_same_v<P, s::EraseLine>) {
      line(name + " " + std::string(enumName(p.mode)) + (p.protected_ ? " protected" : ""));
    } else if constexpr (std::is_same_v<P, terminal::ansi::SgrAttribute>) {
      // Written as "sgr" instead of the action's name, followed by the attribute.
      line("sgr " + attribute(p));
    } else if constexpr (std::is_same_v<P, s::MouseShape>) {
      // Handled ahead of the general enum branch below, which would write a name where this writes
      // the number; CursorStyle is treated the same way.
      line(name + " " + std::to_string(static_cast<uint32_t>(p)));
    } else if constexpr (std::is_same_v<P, terminal::ansi::CursorStyle>) {
      line(name + " " + std::to_string(static_cast<int>(p)));
    } else if constexpr (std::is_same_v<P, s::DeviceStatusReq>) {
      line(name + " " + (p.question ? "?" : "") + std::to_string(p.value));
    } else if constexpr (std::is_enum_v<P>) {
      line(name + " " + std::string(enumName(p)));
    } else if constexpr (std::is_same_v<P, s::ChangeWindowTitle>) {
      line(name + " " + quoted(p.title));
    } else if constexpr (std::is_same_v<P, std::string_view>) {
      line(name + " " + quoted(p));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::PromptStart>) {
      // A missing aid is written as null without quotes, so it differs from an empty one, written
      // as "".
      line(name + " aid=" + (p.aid ? quoted(*p.aid) : "null") +
           " kind=" + std::string(enumName(p.kind)) + " redraw=" + (p.redraw ? "1" : "0") +
           " special_key=" + (p.special_key ? "1" : "0") +
           " click_events=" + (p.click_events ? "1" : "0"));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::EndOfInput>) {
      line(name + (p.cmdline ? " " + quoted(*p.cmdline) : ""));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::EndOfCommand>) {
      // Tests whether a code is present, not its value, so an exit code of 0 is still written.
      line(name + (p.exit_code ? " " + std::to_string(*p.exit_code) : ""));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::ClipboardContents>) {
      line(name + " " + static_cast<char>(p.kind) + " " + quoted(p.data));
    } else if constexpr (std::is_same_v<P, s::ColorOperation>) {
      std::string out = name + " " + std::string(enumName(p.op)) + " [";
      // The list is reached through a pointer that must not be null. An empty list gives "[]".
      for (size_t i = 0; i < p.requests->size(); ++i)
        out += (i ? ", " : "") + colorRequest((*p.requests)[i]);
      line(out + "] " + std::string(enumName(p.terminator)));
    } else if constexpr (std::is_same_v<P, s::KittyColorProtocol>) {
      std::string out = name + " [";
      for (size_t i = 0; i < p.requests->size(); ++i)
        out.append(i ? ", " : "").append(kittyRequest((*p.requests)[i]));
      line(out + "] " + std::string(enumName(p.terminator)));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::ShowDesktopNotification>) {
      line(name + " " + quoted(p.title) + " " + quoted(p.body));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::HyperlinkStart>) {
      line(name + " id=" + (p.id ? quoted(*p.id) : "null") + " " + quoted(p.uri));
    } else if constexpr (std::is_same_v<P, terminal::vt::OscCommand::ProgressReport>) {
      // As with the exit code, a progress of 0 is written and only an absent one is left out.
      line(name + " " + std::string(enumName(p.state)) +
           (p.progress ? " " + std::to_string(*p.progress) : ""));
    } else if constexpr (std::is_same_v<P, terminal::vt::Parser::Action::DCS>) {
      std::string params = "[";
      for (size_t i = 0; i < p.params.size(); ++i)
        params.append(i ? "," : "").append(std::to_string(p.params[i]));
      // Intermediates are copied as they are, without quotes or escapes: '$' with parameter 1 and
      // final 'q' gives "$[1] q" after the name.
      line(name + " " +
           std::string(reinterpret_cast<const char*>(p.intermediates.data()),
                       p.intermediates.size()) +
           params + "] " + static_cast<char>(p.final));
    } else {
      // The condition depends on P, so it fails only when this branch is instantiated. An action
      // with a new payload type stops the build here until it gets a rendering above.
      static_assert(sizeof(P) == 0, "recorder: no rendering for this payload");
    }
  }

  std::string run_kind_;
  // Already escaped by `cp`, so `flushRun` only adds the quotes around it.
  std::string run_;
};

}  // namespace nuvix::testing
