// The process's message locale and the LANG and LANGUAGE variables.
//
// ensureLocale() runs once during start-up, before the translation domain is bound. When
// LANG is absent or empty it derives LANG ("en_US.UTF-8") from the system's locale and
// LANGUAGE from the user's ordered preferred languages ("de_CH.UTF-8:en_US.UTF-8"); then
// it sets LC_MESSAGES from the environment, falling back step by step when a name is
// rejected. It logs what it decides in scope `os_locale` and never fails.
//
// What stands for the system's locale here: LC_ALL, else LC_MESSAGES, else the LANG line
// of /etc/locale.conf or /etc/default/locale; the preferred languages are the entries of
// an existing LANGUAGE, else the system locale's own language tag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix::os::locale {

void ensureLocale();

// The system's locale as phase 1 reads it.
struct SystemLocale {
  // False when there is no system locale source at all.
  bool available = true;
  std::optional<std::string> language_code;  // "en"
  std::optional<std::string> country_code;   // "US"
  // Language tags, most preferred first: "en-US", "zh-Hant-HK", "de".
  std::vector<std::string> preferred_languages;
};
SystemLocale systemLocale();

// Rewrites a language tag ("en-US", "sr-Latn-RS", "zh-Hans") into the locale-name form
// that gettext looks up ("en_US", "sr_RS@latin", "zh_CN"): a few tags by table, otherwise
// language in lower case, "_" and the region in capitals, "@" and the script's modifier.
// Extensions after the region are dropped. A name that is already a locale name stays.
std::string canonicalize(std::string_view tag);

namespace detail {

using SetlocaleFn = const char* (*)(int category, const char* name);
void ensureLocale(const SystemLocale& system, SetlocaleFn set_locale);

// The LANGUAGE value made from the preferred languages, built in a 1024-byte buffer:
// entries joined by ":", each a locale name followed by ".UTF-8". An entry that is not
// usable text is skipped with a warning. `overflow` when the list does not fit.
struct LanguageList {
  bool overflow = false;
  std::string value;  // empty when no entry was usable or on overflow
};
LanguageList languageList(const std::vector<std::string>& preferred);

// Parses a POSIX locale name ("de_CH.UTF-8@euro") into language and country.
SystemLocale fromLocaleName(std::string_view name);

}  // namespace detail

}  // namespace nuvix::os::locale
