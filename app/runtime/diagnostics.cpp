/*
 * Decides whether verbose logging is on by reducing an environment value to trimmed lower case and
 * matching it against four accepted words.
 */
#include "runtime/diagnostics.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace velmoterm::runtime {

bool VelmoDiagnostics::isVerboseValue(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!v.empty() && space(v.front()))
    v.remove_prefix(1);
  while (!v.empty() && space(v.back()))
    v.remove_suffix(1);
  // Works on a copy because the view points into the environment's own storage; " TRUE " becomes
  // "true" and matches.
  std::string lower(v);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "1" || lower == "true" || lower == "yes" || lower == "on";
}

bool VelmoDiagnostics::verboseLoggingEnabled() {
  return isVerboseValue(std::getenv("VELMOTERM_VERBOSE_LOGGING"));
}

}  // namespace velmoterm::runtime
