/*
 * Checks how language tags become locale names, how the LANGUAGE list is built, and how
 * ensureLocale settles LANG. The helpers without side effects are checked with tables.
 * ensureLocale runs against fakeSetlocale, which accepts only the names a test has put in a global
 * set and logs each name it is asked for, so the real setlocale is not called through it. The
 * fixture starts each test with LANG and LANGUAGE unset and both globals empty; the outcome is
 * then read from the environment, the asked names or the captured log.
 */
#include "os/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "os/scoped_env.h"
#include "support/log_capture.h"

namespace nuvix::os::locale {
namespace {

using nuvix::testing::ScopedEnv;

TEST(LocaleCanonicalize, Table) {
  // Case is normalised, extensions are dropped and a script becomes a modifier behind the region:
  // sr-Latn-RS gives sr_RS@latin. Hans and Hant supply a region only when the tag has none, so
  // zh-Hans gives zh_CN but zh-Hans-SG gives zh_SG. Names already in locale form pass through
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"en-US", "en_US"},
      {"de", "de"},
      {"de-CH", "de_CH"},
      {"EN-us", "en_US"},
      {"zh-Hans", "zh_CN"},
      {"zh-Hant", "zh_TW"},
      {"sr-Latn", "sr@latin"},
      {"sr-Latn-RS", "sr_RS@latin"},
      {"uz-Cyrl-UZ", "uz_UZ@cyrillic"},
      {"es-419", "es_419"},
      {"pt-BR-u-ca-gregory", "pt_BR"},
      {"en_GB", "en_GB"},
      {"fr_FR.UTF-8", "fr_FR.UTF-8"},
      {"ca@valencia", "ca@valencia"},
      {"zh-Hans-SG", "zh_SG"},
  };
  for (const auto& [tag, want] : cases)
    EXPECT_EQ(canonicalize(tag), want) << tag;
}

TEST(LocaleLanguageList, ChineseMappingAndCanonicalForms) {
  // The region decides for Chinese tags of three parts, and each entry gets .UTF-8 before the list
  // is joined with colons.
  const auto list = detail::languageList({"zh-Hans-CN", "en-US", "zh-Hant-HK"});
  EXPECT_FALSE(list.overflow);
  EXPECT_EQ(list.value, "zh_CN.UTF-8:en_US.UTF-8:zh_HK.UTF-8");
}

TEST(LocaleLanguageList, Table) {
  struct Case {
    std::vector<std::string> preferred;
    std::string want;
  };
  // The case of the region matters here: zh-Hant-hk gives zh_TW, while zh-Hant-HK gives zh_HK in
  // the test above. A tag of 255 letters is skipped and does not count as overflow.
  const Case cases[] = {
      // Two components: canonicalised, not mapped.
      {{"zh-Hans"}, "zh_CN.UTF-8"},
      {{"zh-Hant-MO", "zh-Hant-TW", "zh-Hans-SG", "zh-Hant-hk"},
       "zh_MO.UTF-8:zh_TW.UTF-8:zh_SG.UTF-8:zh_TW.UTF-8"},
      {{"zh-Latn-CN"}, "zh_CN@latin.UTF-8"},
      // An unusable first entry: the value starts with the second, without ":".
      {{std::string(255, 'a'), "de-DE"}, "de_DE.UTF-8"},
      {{std::string(255, 'a')}, ""},
  };
  for (const auto& c : cases) {
    const auto list = detail::languageList(c.preferred);
    EXPECT_FALSE(list.overflow);
    EXPECT_EQ(list.value, c.want);
  }
}

TEST(LocaleLanguageList, TooManyEntriesOverflow) {
  nuvix::testing::LogCapture logs;
  // 100 entries of 12 bytes need 1200, so the list overflows; the value is then empty, not cut
  // short.
  const auto list = detail::languageList(std::vector<std::string>(100, "en-US"));
  EXPECT_TRUE(list.overflow);
  EXPECT_TRUE(list.value.empty());
  // 85 entries of 12 bytes ("en_US.UTF-8" and ":") fit in 1023 bytes with the NUL.
  EXPECT_FALSE(detail::languageList(std::vector<std::string>(85, "en-US")).overflow);
}

TEST(LocaleFromName, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> language, country;
  };
  // The encoding and the modifier are cut off before the split at the underscore; C and POSIX name
  // no language, even with an encoding behind them.
  const Case cases[] = {
      {"de_CH.UTF-8@euro", "de", "CH"},
      {"en_US", "en", "US"},
      {"fr", "fr", std::nullopt},
      {"C", std::nullopt, std::nullopt},
      {"POSIX", std::nullopt, std::nullopt},
      {"C.UTF-8", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = detail::fromLocaleName(c.name);
    EXPECT_EQ(s.language_code, c.language) << c.name;
    EXPECT_EQ(s.country_code, c.country) << c.name;
  }
}

// A stand-in for setlocale that accepts the names in `accepted`; the empty name stands
// for the current LANG ("<unset>" when there is none).
std::set<std::string> accepted;
// Names in call order, with the empty name already replaced, so a test can check the sequence of
// attempts.
std::vector<std::string> asked;
const char* fakeSetlocale(int category, const char* name) {
  EXPECT_EQ(category, LC_MESSAGES);
  std::string effective = name;
  // LANG is read at each call, so the fake sees what ensureLocale has set or removed since the
  // last one.
  if (effective.empty()) {
    const char* lang = std::getenv("LANG");
    effective = lang ? lang : "<unset>";
  }
  asked.push_back(effective);
  // Static, because the caller gets a pointer into it; the next accepted name overwrites it.
  static std::string result;
  if (!accepted.count(effective)) return nullptr;
  result = effective;
  return result.c_str();
}

class EnsureLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    accepted.clear();
    asked.clear();
  }
  ScopedEnv lang_{"LANG", nullptr};
  ScopedEnv language_{"LANGUAGE", nullptr};
  nuvix::testing::LogCapture logs_;
};

TEST_F(EnsureLocale, AcceptedLangSkipsDerivation) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  accepted = {"de_DE.UTF-8"};
  // The system offers en_US, so an unchanged LANG and a missing LANGUAGE show that it was not
  // used.
  SystemLocale system{true, "en", "US", {"en-US"}};
  detail::ensureLocale(system, &fakeSetlocale);
  EXPECT_STREQ(std::getenv("LANG"), "de_DE.UTF-8");
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
  EXPECT_EQ(logs_.stderrLines(),
            std::vector<std::string>{"info(os_locale): setlocale from env result=de_DE.UTF-8"});
}

TEST_F(EnsureLocale, RejectedLangIsRemovedThenTheDefaultIsTried) {
  ::setenv("LANG", "xx_YY.UTF-8", 1);
  accepted = {"<unset>"};
  detail::ensureLocale(SystemLocale{}, &fakeSetlocale);
  EXPECT_EQ(std::getenv("LANG"), nullptr);
  // The second attempt passes the empty name again, and the fake now finds no LANG.
  EXPECT_EQ(asked, (std::vector<std::string>{"xx_YY.UTF-8", "<unset>"}));
  EXPECT_TRUE(logs_.hasStderrLine("info(os_locale): setlocale after unset lang result=<unset>"));
}

TEST_F(EnsureLocale, EverythingRejectedFallsBackToEnUs) {
  ::setenv("LANG", "xx_YY.UTF-8", 1);
  // Neither xx_YY.UTF-8 nor the unset default is accepted, which leaves the fixed fallback as the
  // third attempt; LANG must then name it too.
  accepted = {"en_US.UTF-8"};
  detail::ensureLocale(SystemLocale{}, &fakeSetlocale);
  EXPECT_STREQ(std::getenv("LANG"), "en_US.UTF-8");
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): setlocale failed with LANG and system default. Falling back to "
      "en_US.UTF-8"));
  EXPECT_TRUE(logs_.hasStderrLine("info(os_locale): setlocale default result=en_US.UTF-8"));
}

TEST_F(EnsureLocale, EvenTheFallbackRejected) {
  // SetUp left the accepted set empty, so the derived name, the default and the fallback are all
  // refused.
  detail::ensureLocale(SystemLocale{true, "en", "US", {}}, &fakeSetlocale);
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): setlocale failed even with the fallback, uncertain results"));
}

TEST_F(EnsureLocale, AbsentLangIsDerivedFromTheSystem) {
  accepted = {"en_US.UTF-8"};
  // Language and country make LANG, while the preferred list makes LANGUAGE on its own, so Chinese
  // can come first there although LANG is en_US.
  SystemLocale system{true, "en", "US", {"zh-Hans-CN", "en-US", "zh-Hant-HK"}};
  detail::ensureLocale(system, &fakeSetlocale);
  EXPECT_STREQ(std::getenv("LANG"), "en_US.UTF-8");
  EXPECT_STREQ(std::getenv("LANGUAGE"), "zh_CN.UTF-8:en_US.UTF-8:zh_HK.UTF-8");
  EXPECT_EQ(logs_.stderrLines(),
            (std::vector<std::string>{"info(os_locale): detected system locale=en_US.UTF-8",
                                      "info(os_locale): setlocale from env result=en_US.UTF-8"}));
}

TEST_F(EnsureLocale, EmptyLangCountsAsAbsent) {
  ::setenv("LANG", "", 1);
  accepted = {"pt_BR.UTF-8"};
  // The derived pt_BR.UTF-8 replaces the empty value, just as if LANG had not been set.
  detail::ensureLocale(SystemLocale{true, "pt", "BR", {}}, &fakeSetlocale);
  EXPECT_STREQ(std::getenv("LANG"), "pt_BR.UTF-8");
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);  // no preferred languages: untouched
}

TEST_F(EnsureLocale, SystemWithoutCountryOnlyWarns) {
  accepted = {"<unset>"};
  // Without a country no LANG can be built, and LANGUAGE stays unset as well although a preferred
  // language is given.
  detail::ensureLocale(SystemLocale{true, "en", std::nullopt, {"en"}}, &fakeSetlocale);
  EXPECT_EQ(std::getenv("LANG"), nullptr);
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): languageCode or countryCode not found. Locale may be incorrect."));
}

TEST_F(EnsureLocale, NoSystemSourceWarns) {
  accepted = {"<unset>"};
  detail::ensureLocale(SystemLocale{false, {}, {}, {}}, &fakeSetlocale);
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): NSLocale class not found. Locale may be incorrect."));
}

TEST_F(EnsureLocale, OverlongSystemNameWarnsAndKeepsGoing) {
  accepted = {"<unset>"};
  // 130 letters do not fit the space for the built name; the error is only logged, and LANG stays
  // unset instead of getting a shortened name.
  detail::ensureLocale(SystemLocale{true, std::string(130, 'e'), "US", {"en-US"}}, &fakeSetlocale);
  EXPECT_EQ(std::getenv("LANG"), nullptr);
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): error setting locale from system. err=error.NoSpaceLeft"));
}

TEST_F(EnsureLocale, PreferredLanguagesOverflowLeavesLanguageAlone) {
  accepted = {"en_US.UTF-8"};
  // The two variables fail separately: LANG is still set when the language list is too long.
  detail::ensureLocale(SystemLocale{true, "en", "US", std::vector<std::string>(100, "en-US")},
                       &fakeSetlocale);
  EXPECT_STREQ(std::getenv("LANG"), "en_US.UTF-8");
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(os_locale): error getting preferred languages. err=error.NoSpaceLeft"));
}

TEST(LocaleSystem, LanguageEntriesBecomeTags) {
  ScopedEnv all("LC_ALL", "de_CH.UTF-8");
  // The list covers three cases: an underscore that turns into a hyphen, an encoding that is cut
  // off, and an empty item between two colons that is dropped.
  ScopedEnv language("LANGUAGE", "de_CH:fr_FR.UTF-8::en");
  const SystemLocale s = systemLocale();
  ASSERT_TRUE(s.available);
  EXPECT_EQ(s.language_code, "de");
  EXPECT_EQ(s.country_code, "CH");
  EXPECT_EQ(s.preferred_languages, (std::vector<std::string>{"de-CH", "fr-FR", "en"}));
}

TEST(LocaleSystem, WithoutLanguageTheSystemTagIsPreferred) {
  ScopedEnv all("LC_ALL", "pt_BR.UTF-8");
  ScopedEnv language("LANGUAGE", nullptr);
  // With no LANGUAGE the list has one entry, made from the LC_ALL name without its encoding.
  EXPECT_EQ(systemLocale().preferred_languages, std::vector<std::string>{"pt-BR"});
}

}  // namespace
}  // namespace nuvix::os::locale
