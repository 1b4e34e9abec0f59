#pragma once
// What the entry page's answer names for the browser to fetch with the page:
// the files of the first screen the bootstrap answer will most likely choose,
// so they come in the page's first wave instead of a second one after that
// answer. They are read from the interface's build manifest: the entry
// script's own chunks and style sheets first, then a screen's chunk with
// every chunk it imports and its style sheets, less what the entry loads
// anyway. The sign-in form is part of the entry script; a new
// store shows the setup wizard, which loads with the texts past sign-in of
// the language it shows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// The carried path of the interface's build manifest.
inline constexpr std::string_view kBuildManifestPath = "/.vite/manifest.json";

// The modules whose chunks the setup wizard needs before it draws, in each
// language.
inline constexpr std::string_view kSetupModulesAr[] = {"src/features/auth/SetupWizard.tsx",
                                                       "src/app/i18n/dictionary_ar.ts"};
inline constexpr std::string_view kSetupModulesEn[] = {"src/features/auth/SetupWizard.tsx",
                                                       "src/app/i18n/dictionary_en.ts"};

struct EntryPreloads {
  std::vector<std::string> scripts;      // "/assets/…js", in the manifest's import order
  std::vector<std::string> style_sheets;
  bool operator==(const EntryPreloads&) const = default;
};

// The entry page's scripts and style sheets, then the files of `modules` and
// of what they import that the entry does not load; nothing for a manifest
// that does not parse or modules it lacks.
EntryPreloads entry_preloads(std::string_view manifest_json, std::span<const std::string_view> modules);

// The same from the carried manifest (nothing without one).
EntryPreloads carried_entry_preloads(const CarriedAssets& assets, std::span<const std::string_view> modules);

// The value of a Link header naming each file: style sheets as style
// preloads, then scripts as module preloads, both fetched as the page's own
// are (crossorigin); empty for none.
std::string preload_link_header(const EntryPreloads& preloads);

}  // namespace vx::app
