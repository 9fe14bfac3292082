// velmoterm-keys as scripts run it: every key of both layers listed, and the taps that
// type a text of both layers, with the layer key before and after the symbols.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tool's standard output and exit status.
std::pair<std::string, int> run(const std::string& arguments) {
  const std::string command = std::string(VELMOTERM_KEYS_TOOL) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WEXITSTATUS(status)};
}

std::map<std::string, std::string> keyCentres() {
  std::map<std::string, std::string> out;
  std::istringstream lines(run("430 860").first);
  for (std::string id, x, y; lines >> id >> x >> y;)
    out[id] = x + " " + y;
  return out;
}

TEST(VelmotermKeys, ListsTheKeysOfBothLayers) {
  const std::map<std::string, std::string> keys = keyCentres();
  for (const char* id : {"char-q", "key-ctrl", "key-#+=", "char-#", "char-1", "key-abc-r5",
                         "char-\"", "key-enter-sym"})
    EXPECT_EQ(keys.count(id), 1u) << id;
}

TEST(VelmotermKeys, TypesSymbolsThroughTheLayerKeyAndComesBack) {
  const std::map<std::string, std::string> k = keyCentres();
  const auto [taps, status] = run("430 860 'a#b 1'");
  ASSERT_EQ(status, 0);
  const std::vector<std::string> expected{k.at("char-a"),     k.at("key-#+="), k.at("char-#"),
                                          k.at("key-abc-r5"), k.at("char-b"),  k.at("space"),
                                          k.at("key-#+="),    k.at("char-1"),  k.at("key-abc-r5")};
  std::string want;
  for (const std::string& tap : expected)
    want += tap + "\n";
  EXPECT_EQ(taps, want);
}

TEST(VelmotermKeys, ACharacterOfNoKeyIsAnError) {
  EXPECT_EQ(run("430 860 'A'").second, 1);
  EXPECT_EQ(run("0 860").second, 1);
}

}  // namespace
