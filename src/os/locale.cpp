/*
 * Chooses the locale for messages and makes the environment agree with it. When LANG is unset or
 * empty, a locale is worked out from other variables or the system's configuration files and
 * written to LANG, with the preferred languages going to LANGUAGE as a colon-separated list. Only
 * then is setlocale called, because it reads those variables. If it fails, it is retried without
 * LANG and finally with en_US.UTF-8. The environment is changed in place, so this has to run
 * before other threads read it.
 */
#include "os/locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "os/log.h"

namespace nuvix::os::locale {
namespace {

constexpr log::Scoped kLog{"os_locale"};

enum class Error : uint8_t { NoSpaceLeft };
[[maybe_unused]] std::string_view errorName(Error) {
  return "NoSpaceLeft";
}

constexpr size_t kNameBuffer = 128;
constexpr size_t kLanguageBuffer = 1024;
constexpr size_t kEntryMax = 254;
constexpr std::string_view kUtf8 = ".UTF-8";

struct TagName {
  std::string_view tag;
  std::string_view name;
};
// Tags whose locale name is not made by the general rule.
constexpr TagName kTagNames[] = {
    {"zh-Hans", "zh_CN"}, {"zh-Hant", "zh_TW"},        {"sr-Latn", "sr@latin"},
    {"sr-Cyrl", "sr"},    {"uz-Latn", "uz"},           {"uz-Cyrl", "uz@cyrillic"},
    {"az-Latn", "az"},    {"az-Cyrl", "az@cyrillic"},  {"be-Latn", "be@latin"},
    {"bs-Latn", "bs"},    {"ha-Latn", "ha"},           {"ku-Arab", "ku"},
    {"mn-Cyrl", "mn"},    {"mn-Mong", "mn@mongolian"}, {"ms-Arab", "ms@arabic"},
    {"pa-Arab", "pa_PK"}, {"pa-Guru", "pa"},           {"tg-Cyrl", "tg"},
    {"tk-Latn", "tk"},    {"kk-Cyrl", "kk"},           {"ky-Cyrl", "ky"},
    {"tt-Cyrl", "tt"},    {"ug-Arab", "ug"},
};

// The locale-name modifier of a script, empty for scripts that have none.
std::string_view scriptModifier(std::string_view script) {
  // Expects the script in title case, which canonicalize() prepares.
  if (script == "Latn") return "latin";
  if (script == "Cyrl") return "cyrillic";
  if (script == "Arab") return "arabic";
  if (script == "Deva") return "devanagari";
  if (script == "Mong") return "mongolian";
  return {};
}

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool allOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The Chinese entries named by script and region: zh-Hans-CN and the like.
std::optional<std::string_view> chineseName(std::string_view entry) {
  // Splits off the script and the region and ignores what follows them. "zh-Hant-HK" gives zh_HK
  // and "zh-Hans-CN" gives zh_CN; a region without an entry of its own falls back to zh_CN for
  // Hans and zh_TW for Hant. No result means the caller uses canonicalize() instead, as for
  // "zh-CN".
  if (!entry.starts_with("zh-")) return std::nullopt;
  const std::string_view rest = entry.substr(3);
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;  // two components: not mapped
  const std::string_view script = rest.substr(0, dash);
  std::string_view region = rest.substr(dash + 1);
  const size_t next = region.find('-');
  if (next != std::string_view::npos) region = region.substr(0, next);
  const bool two_capitals = region.size() == 2 && region[0] >= 'A' && region[0] <= 'Z' &&
                            region[1] >= 'A' && region[1] <= 'Z';
  if (script == "Hans") return two_capitals && region == "SG" ? "zh_SG" : "zh_CN";
  if (script == "Hant") {
    if (two_capitals && region == "MO") return "zh_MO";
    if (two_capitals && region == "HK") return "zh_HK";
    return "zh_TW";
  }
  return std::nullopt;
}

// Appends to a fixed buffer of kLanguageBuffer bytes.
class LanguageBuffer {
 public:
  size_t used() const { return used_; }
  size_t free() const { return kLanguageBuffer - used_; }
  // Writes as much of `s` as fits; false when some of it did not.
  bool append(std::string_view s) {
    // Clamping to the free space keeps used_ within the buffer. A false result leaves a truncated
    // piece behind, so callers must discard the text.
    const size_t n = std::min(s.size(), free());
    std::memcpy(buf_ + used_, s.data(), n);
    used_ += n;
    return n == s.size();
  }
  std::string_view text() const { return {buf_, used_}; }

 private:
  char buf_[kLanguageBuffer];
  size_t used_ = 0;
};

// Returns the first non-empty LANG value in a shell-style file. A line reading LANG="de_DE.UTF-8"
// gives de_DE.UTF-8, and an empty assignment is passed over. A file that cannot be opened yields
// no lines and so no value.
std::optional<std::string> readLangLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view v(line);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
      v.remove_prefix(1);
    // The equals sign is part of the prefix, so LANGUAGE= lines do not match.
    if (!v.starts_with("LANG=")) continue;
    v.remove_prefix(5);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r'))
      v.remove_suffix(1);
    // Quotes are removed only as a matching pair; the size test keeps a lone quote character from
    // counting as both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

bool usable(const char* v) {
  return v != nullptr && v[0] != '\0';
}

}  // namespace

// Builds language_REGION@modifier from a language tag. "sr-latn-rs" is not in the table, so it
// splits into sr, latn and rs and becomes "sr_RS@latin"; "es-419" becomes "es_419". The table is
// matched first, against the whole tag and with exact case.
std::string canonicalize(std::string_view tag) {
  // A dot or an at sign marks something that is already a locale name, so it is returned
  // unchanged.
  if (tag.find_first_of(".@") != std::string_view::npos) return std::string(tag);
  for (const auto& t : kTagNames)
    if (t.tag == tag) return std::string(t.name);

  std::string_view parts[3];
  size_t count = 0;
  size_t pos = 0;
  // Takes at most three parts and drops the rest. Allowing pos to equal the size turns a trailing
  // separator into an empty last part, and the step past the end then stops the loop.
  while (count < 3 && pos <= tag.size()) {
    size_t end = tag.find_first_of("-_", pos);
    if (end == std::string_view::npos) end = tag.size();
    parts[count++] = tag.substr(pos, end - pos);
    pos = end + 1;
  }
  std::string out;
  for (char c : parts[0])
    out += lower(c);
  size_t i = 1;
  std::string_view script;
  // Four letters mean a script, and i moves on to the region only when one was found. In "en-US"
  // the second part is therefore read as the region.
  if (i < count && parts[i].size() == 4 && allOf(parts[i], isAlpha)) script = parts[i++];
  if (i < count) {
    const std::string_view region = parts[i];
    const bool letters = region.size() == 2 && allOf(region, isAlpha);
    const bool digits =
        region.size() == 3 && allOf(region, [](char c) { return c >= '0' && c <= '9'; });
    // A part that is neither two letters nor three digits is left out, so "de-1996" becomes plain
    // "de".
    if (letters || digits) {
      out += '_';
      for (char c : region)
        out += upper(c);
    }
  }
  if (!script.empty()) {
    std::string title{upper(script[0])};
    for (char c : script.substr(1))
      title += lower(c);
    // A script without a modifier is dropped without a trace, so only the language and region
    // remain.
    if (const auto mod = scriptModifier(title); !mod.empty()) {
      out += '@';
      out += mod;
    }
  }
  return out;
}

// Takes the first source that has a value: LC_ALL, LC_MESSAGES, then the two configuration files.
// LANG is not consulted, as ensureLocale() only asks here when it is unset or empty.
SystemLocale systemLocale() {
  std::optional<std::string> name;
  if (const char* v = std::getenv("LC_ALL"); usable(v))
    name = v;
  else if (const char* m = std::getenv("LC_MESSAGES"); usable(m))
    name = m;
  else if (auto conf = readLangLine("/etc/locale.conf"))
    name = std::move(conf);
  else if (auto deflt = readLangLine("/etc/default/locale"))
    name = std::move(deflt);
  if (!name) {
    SystemLocale none;
    none.available = false;
    return none;
  }
  SystemLocale system = detail::fromLocaleName(*name);
  if (const char* list = std::getenv("LANGUAGE"); usable(list)) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // Encoding and modifier are cut off and underscores become dashes, so a LANGUAGE of
      // "de_AT.UTF-8:en" gives the tags "de-AT" and "en". Empty entries, as from a doubled colon,
      // are skipped.
      entry = entry.substr(0, entry.find_first_of(".@"));
      if (entry.empty()) continue;
      std::string tag(entry);
      for (char& c : tag)
        if (c == '_') c = '-';
      system.preferred_languages.push_back(std::move(tag));
    }
  } else if (system.language_code) {
    // Without LANGUAGE the locale itself is the only preference. For C or POSIX there is no
    // language code, and the list stays empty.
    std::string tag = *system.language_code;
    if (system.country_code) tag += "-" + *system.country_code;
    system.preferred_languages.push_back(std::move(tag));
  }
  return system;
}

void ensureLocale() {
  SystemLocale system;
  const char* lang = std::getenv("LANG");
  // The system is only asked when it matters.
  if (!usable(lang)) {
    try {
      system = systemLocale();
    } catch (const std::bad_alloc&) {
      // Running out of memory counts as having no system locale, so startup goes on to the
      // setlocale fallbacks.
      system.available = false;
    }
  }
  detail::ensureLocale(system, [](int category, const char* name) -> const char* {
    return std::setlocale(category, name);
  });
}

namespace detail {

// "de_AT.UTF-8" gives language de and country AT, while "de" or "de_" gives only the language. C
// and POSIX name no language, so both codes stay unset.
SystemLocale fromLocaleName(std::string_view name) {
  SystemLocale out;
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return out;
  const size_t sep = name.find('_');
  out.language_code = std::string(name.substr(0, sep));
  if (sep != std::string_view::npos && sep + 1 < name.size())
    out.country_code = std::string(name.substr(sep + 1));
  return out;
}

// Joins the preferences into one LANGUAGE value: "en-US" and "zh-Hans-CN" become
// "en_US.UTF-8:zh_CN.UTF-8". If the whole list does not fit, the result is empty with `overflow`
// set, never a shortened list.
LanguageList languageList(const std::vector<std::string>& preferred) {
  LanguageList result;
  LanguageBuffer buf;
  auto overflow = [&] {
    result.overflow = true;
    result.value.clear();
    return result;
  };
  for (const std::string& entry : preferred) {
    // Skipped before the separator is written, so a dropped entry leaves no stray colon. An
    // embedded zero byte would cut the value short when it is passed on as a C string.
    if (entry.size() > kEntryMax || entry.find('\0') != std::string::npos) {
      kLog.warn("failed to convert a preferred language to UTF-8");
      continue;
    }
    if (buf.used() > 0) {
      if (buf.used() >= kLanguageBuffer) return overflow();
      buf.append(":");
    }
    if (auto mapped = chineseName(entry)) {
      if (!(buf.free() > 5)) return overflow();
      buf.append(*mapped);
    } else {
      // The name can be longer than its tag, since a modifier such as "@devanagari" outgrows its
      // script code, so the entry's size alone is no bound. The append below is still checked for
      // the same reason.
      if (!(buf.free() > std::max<size_t>(entry.size(), 15))) return overflow();
      if (!buf.append(canonicalize(entry))) return overflow();
    }
    if (!buf.append(kUtf8)) return overflow();
  }
  if (buf.used() == 0) return result;
  // Rejects a completely full buffer too, so the longest accepted text is 1023 bytes.
  if (buf.used() > kLanguageBuffer - 1) return overflow();
  result.value = std::string(buf.text());
  return result;
}

void ensureLocale(const SystemLocale& system, SetlocaleFn set_locale) {
  const char* lang = std::getenv("LANG");
  if (!usable(lang)) {
    // A lambda so that each early return leaves only this block; the setlocale attempts below run
    // in every case.
    [&] {
      if (!system.available) {
        kLog.warn("NSLocale class not found. Locale may be incorrect.");
        return;
      }
      // Both codes are needed to build a name such as de_AT.UTF-8, so a bare language is not
      // enough to set LANG.
      if (!system.language_code || !system.country_code) {
        kLog.warn("languageCode or countryCode not found. Locale may be incorrect.");
        return;
      }
      const std::string name = *system.language_code + "_" + *system.country_code + ".UTF-8";
      if (name.size() + 1 > kNameBuffer) {
        kLog.warn("error setting locale from system. err={}", Error::NoSpaceLeft);
        return;
      }
      kLog.info("detected system locale={}", name);
      if (::setenv("LANG", name.c_str(), 1) != 0) {
        kLog.warn("error setting locale env var");
        return;
      }
      if (system.preferred_languages.empty()) return;
      const LanguageList list = languageList(system.preferred_languages);
      if (list.overflow) {
        // LANG has already been set at this point and stays set; only LANGUAGE is left as it was.
        kLog.warn("error getting preferred languages. err={}", Error::NoSpaceLeft);
        return;
      }
      if (!list.value.empty()) ::setenv("LANGUAGE", list.value.c_str(), 1);
    }();
  }

  // The empty name makes setlocale take the locale from the environment, including a LANG written
  // just above.
  if (const char* result = set_locale(LC_MESSAGES, "")) {
    kLog.info("setlocale from env result={}", result);
    return;
  }
  // LANG may name a locale that is not installed. With it gone, setlocale falls back to LC_ALL or
  // LC_MESSAGES if set, or to the system default.
  if (usable(std::getenv("LANG"))) {
    ::unsetenv("LANG");
    if (const char* result = set_locale(LC_MESSAGES, "")) {
      kLog.info("setlocale after unset lang result={}", result);
      return;
    }
  }
  kLog.warn("setlocale failed with LANG and system default. Falling back to en_US.UTF-8");
  // LANG is written only after this succeeds, so that child processes and later lookups see the
  // locale really in use.
  if (const char* result = set_locale(LC_MESSAGES, "en_US.UTF-8")) {
    ::setenv("LANG", "en_US.UTF-8", 1);
    kLog.info("setlocale default result={}", result);
  } else {
    kLog.warn("setlocale failed even with the fallback, uncertain results");
  }
}

}  // namespace detail

}  // namespace nuvix::os::locale
