// What the entry page's answer names for a new store's first screen: read
// from the build manifest, and sent as a Link header only when the probe says
// the setup wizard comes next, with the texts of the language it names.

#include "shell/entry_preloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "brotli_fixture.hpp"
#include "shell/server.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

// The entry imports the shared chunk; the wizard imports it too, and a chunk
// of its own with a style sheet; the texts of each language import nothing.
constexpr std::string_view kManifest = R"({
  "index.html": {"file": "assets/main-A.js", "isEntry": true, "imports": ["_shared-S.js"], "css": ["assets/main-A.css"],
                 "dynamicImports": ["src/features/auth/SetupWizard.tsx"]},
  "_shared-S.js": {"file": "assets/shared-S.js"},
  "_fields-F.js": {"file": "assets/fields-F.js", "imports": ["_shared-S.js"], "css": ["assets/fields-F.css"]},
  "src/features/auth/SetupWizard.tsx": {"file": "assets/Wizard-W.js", "isDynamicEntry": true, "imports": ["_shared-S.js", "_fields-F.js", "index.html"],
                     "css": ["assets/main-A.css"]},
  "src/app/i18n/dictionary_ar.ts": {"file": "assets/texts_ar-T.js", "isDynamicEntry": true},
  "src/app/i18n/dictionary_en.ts": {"file": "assets/texts_en-T.js", "isDynamicEntry": true}
})";

// Follows static imports depth first, so a file comes after what it imports: main-A imports
// shared-S, which gives shared-S, main-A. The wizard then adds only fields-F and itself, since
// shared-S and the entry are already listed. Its main-A.css is likewise dropped as a repeat, while
// fields-F.css arrives through the import.
TEST(EntryPreloads, TheEntrysScriptsThenAScreensChunksLessWhatTheEntryLoads) {
  const struct {
    const char* name;
    std::string_view manifest;
    // Keys of the manifest (source paths), not the built file names that come back in `wanted`.
    std::vector<std::string_view> modules;
    // Scripts first, then style sheets. An empty value means nothing at all is named: one unknown
    // module drops even the entry's own files. The "each file once" row also shows that
    // `dynamicImports` is not followed, or Wizard-W.js would be in it.
    EntryPreloads wanted;
  } cases[] = {
      {"wizard and texts",
       kManifest,
       {"src/features/auth/SetupWizard.tsx", "src/app/i18n/dictionary_ar.ts"},
       {{"/assets/shared-S.js", "/assets/main-A.js", "/assets/fields-F.js", "/assets/Wizard-W.js", "/assets/texts_ar-T.js"},
        {"/assets/main-A.css", "/assets/fields-F.css"}}},
      {"each file once",
       kManifest,
       {"src/app/i18n/dictionary_en.ts", "src/app/i18n/dictionary_en.ts"},
       {{"/assets/shared-S.js", "/assets/main-A.js", "/assets/texts_en-T.js"}, {"/assets/main-A.css"}}},
      {"a module the build does not have", kManifest, {"src/gone.tsx"}, {}},
      {"no manifest", "not json", {"src/features/auth/SetupWizard.tsx"}, {}},
      {"a manifest that is not an object", "[1]", {"src/features/auth/SetupWizard.tsx"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_preloads(c.manifest, c.modules), c.wanted) << c.name;
}

// The header's order is the reverse of the struct's: the sheets, held second, are written first.
TEST(EntryPreloads, TheLinkHeaderNamesSheetsAsStylesThenScriptsAsModules) {
  EXPECT_EQ(preload_link_header({}), "");
  EXPECT_EQ(preload_link_header({{"/assets/a.js", "/assets/b.js"}, {"/assets/c.css"}}),
            "</assets/c.css>; rel=preload; as=style; crossorigin, "
            "</assets/a.js>; rel=modulepreload; crossorigin, </assets/b.js>; rel=modulepreload; crossorigin");
}

// The program's own build names the wizard's chunk and the texts' chunk of
// the one language (when the build carries the interface and not the
// placeholder pages).
TEST(EntryPreloads, TheCarriedBuildNamesTheWizardAndItsTexts) {
  const CarriedAssets& carried = CarriedAssets::embedded();
  if (!carried.contains(kBuildManifestPath)) GTEST_SKIP() << "the placeholder pages carry no build manifest";
  const struct {
    std::span<const std::string_view> modules;
    std::string_view texts, other;
  } cases[] = {{kSetupModulesAr, "/assets/dictionary_ar-", "/assets/dictionary_en-"},
               {kSetupModulesEn, "/assets/dictionary_en-", "/assets/dictionary_ar-"}};
  // The two rows swap `texts` and `other`, so each language is checked both for its own chunk and
  // for the absence of the other's.
  for (const auto& c : cases) {
    const EntryPreloads preloads = carried_entry_preloads(carried, c.modules);
    // Matches on part of the path, so the test does not depend on what the build puts after the
    // dash.
    const auto named = [&](std::string_view part) {
      return std::ranges::any_of(preloads.scripts,
                                 [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(named("/assets/SetupWizard-")) << c.texts;
    EXPECT_TRUE(named(c.texts));
    EXPECT_FALSE(named(c.other)) << c.texts;
    // Each name must be a path the program can serve itself. An empty list would pass this loop,
    // but the wizard check above has already failed by then.
    for (const std::string& s : preloads.scripts) EXPECT_TRUE(carried.contains(s)) << s;
  }
}

TEST(EntryPreloads, TheEntryPageNamesThemOnlyWhenTheWizardComesNext) {
  // Holds only the page, the manifest and one script. The header expected below also names files
  // that are not here, so it rests on the manifest alone.
  const testing::AssetFixture fixture({{"/index.html", "<!doctype html>"},
                                       {"/.vite/manifest.json", std::string(kManifest)},
                                       {"/assets/Wizard-W.js", "export {}"}},
                                      {"'sha256-AAAA'"});
  auto app = testing::make_app(fixture.assets());
  ASSERT_NE(app, nullptr);
  Dispatcher dispatcher(*app, {});
  Server server(*app, dispatcher, fixture.assets(), 4);
  // The wizard next in Arabic (0), in English (1), or not next (2).
  std::atomic<int> next{0};
  server.set_setup_probe([&]() -> std::optional<vx::db::Lang> {
    if (next == 2) return std::nullopt;
    return next == 0 ? vx::db::Lang::Ar : vx::db::Lang::En;
  });
  // Binding comes before the client is made, which needs the port.
  ASSERT_TRUE(server.bind().has_value());
  server.start();
  httplib::Client client("127.0.0.1", server.port());

  // The whole header for a given texts file; only that last entry differs between the languages.
  const auto wanted = [](std::string_view texts) {
    return "</assets/main-A.css>; rel=preload; as=style; crossorigin, </assets/fields-F.css>; rel=preload; as=style; "
           "crossorigin, </assets/shared-S.js>; rel=modulepreload; crossorigin, </assets/main-A.js>; rel=modulepreload; "
           "crossorigin, </assets/fields-F.js>; rel=modulepreload; crossorigin, </assets/Wizard-W.js>; rel=modulepreload; "
           "crossorigin, </assets/" +
           std::string(texts) + ">; rel=modulepreload; crossorigin";
  };
  // "/patients" is no file of the fixture, yet it is answered with the same header as "/".
  for (const char* path : {"/", "/patients"}) {
    auto page = client.Get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->get_header_value("Link"), wanted("texts_ar-T.js")) << path;
  }
  // `next` is still 0 here, so the wizard does come next: the header is missing because this is a
  // script and not the entry page.
  auto script = client.Get("/assets/Wizard-W.js");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->has_header("Link"));
  // Changed while the server runs: the language follows the probe's current answer, not the one at
  // start.
  next = 1;
  auto english = client.Get("/");
  ASSERT_TRUE(english);
  EXPECT_EQ(english->get_header_value("Link"), wanted("texts_en-T.js"));
  next = 2;
  auto signed_in = client.Get("/");
  ASSERT_TRUE(signed_in);
  // Asks for the header's presence, since `get_header_value` gives an empty string both for a
  // missing header and for an empty one.
  EXPECT_FALSE(signed_in->has_header("Link"));
}

}  // namespace
}  // namespace vx::app
