#include "vx/platform/dialog_locale.hpp"

#include <locale.h>

#include <cstdlib>

namespace vx::platform {

namespace {

// The language's own locale, whose dates and sorting also match the screen.
std::string own_locale(std::string_view language) {
  if (language == "ar") return "ar_EG.UTF-8";
  if (language == "en") return "en_US.UTF-8";
  return {};
}

// The locale gettext takes its messages under: LC_ALL, else LC_MESSAGES,
// else LANG, as setlocale reads them.
std::string message_locale(const LocaleLookup& lookup) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (std::string value = lookup.env(name); !value.empty()) return value;
  }
  return {};
}

// One under which gettext honours LANGUAGE.
bool takes_language(const std::string& locale, const LocaleLookup& lookup) {
  return !locale.empty() && locale != "C" && locale != "POSIX" && lookup.available(locale);
}

}  // namespace

LocaleLookup system_locale_lookup() {
  return {[](const char* name) {
            const char* v = std::getenv(name);
            return v != nullptr ? std::string(v) : std::string();
          },
          [](const std::string& name) {
            const locale_t made = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
            if (made == static_cast<locale_t>(0)) return false;
            ::freelocale(made);
            return true;
          }};
}

std::vector<std::string> dialog_locale_environment(std::string_view language, const LocaleLookup& lookup) {
  if (language.empty()) return {};
  std::vector<std::string> out = {"LANGUAGE=" + std::string(language)};
  std::string locale = own_locale(language);
  if (!locale.empty() && lookup.available(locale)) {
    out.push_back("LANG=" + locale);
  } else {
    if (takes_language(message_locale(lookup), lookup)) return out;
    locale = "C.UTF-8";
    // Under a LANG that is no real locale the text would be cut to ASCII too
    // (GTK asks for UTF-8, but the typed file names follow the character type).
    if (!takes_language(lookup.env("LANG"), lookup)) out.push_back("LANG=" + locale);
  }
  out.push_back("LC_MESSAGES=" + locale);
  // LC_ALL stands above the others: one that is set is replaced for the dialog.
  if (!lookup.env("LC_ALL").empty()) out.push_back("LC_ALL=" + locale);
  return out;
}

}  // namespace vx::platform
