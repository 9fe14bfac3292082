// The terminfo entry the build compiles: its source says capability for capability what
// the terminal reports to XTGETTCAP, and tic has put it where the resources lookup
// looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace nuvix::cli {
namespace {

struct TerminfoCap {
  std::string_view name;
  std::string_view reply;
};
constexpr TerminfoCap kReplies[] = {
#include "terminal/handlers/xtgettcap_table.inc"
};

std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Each capability of the source as it is written there: "name", "name#number" or
// "name=text", one per line after the entry's names.
std::map<std::string, std::string> sourceCapabilities() {
  std::ifstream in(NUVIX_TERMINFO_SOURCE);
  std::map<std::string, std::string> caps;
  bool names_seen = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (!names_seen) {
      names_seen = true;
      EXPECT_TRUE(line.starts_with("xterm-nuvix|nuvix|")) << line;
      continue;
    }
    EXPECT_TRUE(line.starts_with("\t") && line.ends_with(",")) << line;
    const std::string cap = line.substr(1, line.size() - 2);
    const size_t mark = cap.find_first_of("#=");
    caps[cap.substr(0, mark)] = mark == std::string::npos ? "" : cap.substr(mark);
  }
  return caps;
}

TEST(Terminfo, TheSourceIsWhatTheTerminalReports) {
  auto caps = sourceCapabilities();
  for (const auto& entry : kReplies) {
    const std::string name = fromHex(entry.name);
    // The reply: ESC P 1 + r <hex name> [= <hex value>] ESC backslash.
    const std::string_view rest = entry.reply.substr(5 + entry.name.size());
    std::string want;
    if (rest.starts_with("=")) {
      std::string value = fromHex(rest.substr(1, rest.size() - 3));
      // The source writes the escape character as \E.
      for (size_t at; (at = value.find('\x1b')) != std::string::npos;)
        value.replace(at, 1, "\\E");
      const bool number = !value.empty() &&
                          value.find_first_not_of("0123456789") == std::string::npos &&
                          name != "TN";
      want = (number ? "#" : "=") + value;
    }
    auto it = caps.find(name);
    ASSERT_NE(it, caps.end()) << name << " is missing from the source";
    std::string got = it->second;
    // rv and xr are regular expressions: terminfo needs their backslashes doubled, the
    // reply table writes them once.
    if (name == "rv" || name == "xr")
      for (size_t at = 0; (at = got.find("\\\\", at)) != std::string::npos; ++at)
        got.erase(at, 1);
    EXPECT_EQ(got, want) << name;
    caps.erase(it);
  }
  for (const auto& [name, value] : caps)
    ADD_FAILURE() << name << value << " is in the source but not reported to XTGETTCAP";
}

TEST(Terminfo, CompiledIntoTheBuildTree) {
  const std::filesystem::path dir = NUVIX_BUILD_TERMINFO;
  for (const char* entry : {"x/xterm-nuvix", "n/nuvix"}) {
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(dir / entry, ec), 1000u) << entry << ": " << ec.message();
  }
  // Beside it, the resources directory with the shipped themes.
  EXPECT_TRUE(std::filesystem::exists(dir.parent_path() / "nuvix/themes/Red Sands"));
}

}  // namespace
}  // namespace nuvix::cli
