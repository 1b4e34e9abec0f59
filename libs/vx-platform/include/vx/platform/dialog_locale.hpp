#pragma once
// The locale a dialog program runs in, so that its own words (GTK's buttons,
// places and column heads, from libgtk-3-common, and zenity's) are in the
// interface's language. gettext takes LANGUAGE only when the message locale
// it runs under is a real one: under "C", "POSIX", none, or a locale this
// computer does not have (setlocale then falls back to "C"), every word stays
// English. So the message locale becomes the language's own (ar_EG.UTF-8,
// en_US.UTF-8) when the computer has it (the locales package generates them),
// else C.UTF-8, which every Debian computer has, unless the one in effect is
// already a real one. Pure but for the lookups it is given.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

struct LocaleLookup {
  // The value of an environment variable; empty when unset.
  std::function<std::string(const char* name)> env;
  // Whether this computer has the named locale.
  std::function<bool(const std::string& name)> available;
};

// The process's environment and the C library's view of its locales.
LocaleLookup system_locale_lookup();

// The "NAME=value" entries a dialog for the interface language `language`
// ("ar" or "en") runs with; none for an empty language (the computer's own).
std::vector<std::string> dialog_locale_environment(std::string_view language,
                                                   const LocaleLookup& lookup = system_locale_lookup());

}  // namespace vx::platform
