// The locale a dialog runs in for each interface language, by what the
// computer has and what the user's environment says: the language's own
// locale when there is one, else C.UTF-8 where the one in effect would make
// gettext ignore LANGUAGE, and nothing but LANGUAGE where it already works.

#include "vx/platform/dialog_locale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace vx::platform {
namespace {

LocaleLookup fake(std::map<std::string, std::string> env, std::set<std::string> locales) {
  return {[env](const char* name) {
            auto it = env.find(name);
            return it != env.end() ? it->second : std::string();
          },
          [locales](const std::string& name) { return locales.contains(name); }};
}

TEST(DialogLocale, TheMessageLocaleAlwaysLetsTheLanguageThrough) {
  using Env = std::map<std::string, std::string>;
  const std::set<std::string> bare = {"C", "C.UTF-8", "POSIX"};
  const std::set<std::string> with_ar = {"C", "C.UTF-8", "POSIX", "ar_EG.UTF-8", "en_US.UTF-8"};
  const struct {
    const char* name;
    const char* language;
    Env env;
    std::set<std::string> locales;
    std::vector<std::string> wanted;
  } cases[] = {
      {"no language: the computer's own", "", Env{{"LANG", "C"}}, with_ar, {}},
      {"the language's own locale", "ar", Env{{"LANG", "en_US.UTF-8"}}, with_ar,
       {"LANGUAGE=ar", "LANG=ar_EG.UTF-8", "LC_MESSAGES=ar_EG.UTF-8"}},
      {"a set LC_ALL is replaced", "ar", Env{{"LC_ALL", "C"}}, with_ar,
       {"LANGUAGE=ar", "LANG=ar_EG.UTF-8", "LC_MESSAGES=ar_EG.UTF-8", "LC_ALL=ar_EG.UTF-8"}},
      {"English on an Arabic desktop", "en", Env{{"LANG", "ar_EG.UTF-8"}}, with_ar,
       {"LANGUAGE=en", "LANG=en_US.UTF-8", "LC_MESSAGES=en_US.UTF-8"}},
      {"no locale set, none generated", "ar", Env{}, bare, {"LANGUAGE=ar", "LANG=C.UTF-8", "LC_MESSAGES=C.UTF-8"}},
      {"LANG=C, none generated", "ar", Env{{"LANG", "C"}}, bare,
       {"LANGUAGE=ar", "LANG=C.UTF-8", "LC_MESSAGES=C.UTF-8"}},
      {"LC_ALL=POSIX, none generated", "ar", Env{{"LC_ALL", "POSIX"}}, bare,
       {"LANGUAGE=ar", "LANG=C.UTF-8", "LC_MESSAGES=C.UTF-8", "LC_ALL=C.UTF-8"}},
      {"a locale named but not generated", "ar", Env{{"LANG", "ar_EG.UTF-8"}}, bare,
       {"LANGUAGE=ar", "LANG=C.UTF-8", "LC_MESSAGES=C.UTF-8"}},
      {"a real locale of the user's already takes LANGUAGE", "ar", Env{{"LANG", "de_DE.UTF-8"}},
       {"C", "C.UTF-8", "de_DE.UTF-8"}, {"LANGUAGE=ar"}},
      {"LC_MESSAGES=C under a real LANG", "ar", Env{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "C"}},
       {"C", "C.UTF-8", "de_DE.UTF-8"}, {"LANGUAGE=ar", "LC_MESSAGES=C.UTF-8"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog_locale_environment(c.language, fake(c.env, c.locales)), c.wanted) << c.name;
  }
}

// C.UTF-8, the fallback, is one this computer has, as on every Debian one.
TEST(DialogLocale, TheFallbackIsAvailableHere) {
  EXPECT_TRUE(system_locale_lookup().available("C.UTF-8"));
  EXPECT_FALSE(system_locale_lookup().available("xx_NOWHERE.UTF-8"));
}

}  // namespace
}  // namespace vx::platform
