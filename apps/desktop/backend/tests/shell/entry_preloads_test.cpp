// What the entry page's answer names for a new store's first screen: read
// from the build manifest, and sent as a Link header only when the probe says
// the setup wizard comes next.

#include "shell/entry_preloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>

#include "brotli_fixture.hpp"
#include "shell/server.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

// The entry imports the shared chunk; the wizard imports it too, and a chunk
// of its own with a style sheet; the texts import nothing.
constexpr std::string_view kManifest = R"({
  "index.html": {"file": "assets/main-A.js", "isEntry": true, "imports": ["_shared-S.js"], "css": ["assets/main-A.css"],
                 "dynamicImports": ["src/features/auth/SetupWizard.tsx"]},
  "_shared-S.js": {"file": "assets/shared-S.js"},
  "_fields-F.js": {"file": "assets/fields-F.js", "imports": ["_shared-S.js"], "css": ["assets/fields-F.css"]},
  "src/features/auth/SetupWizard.tsx": {"file": "assets/Wizard-W.js", "isDynamicEntry": true, "imports": ["_shared-S.js", "_fields-F.js", "index.html"],
                     "css": ["assets/main-A.css"]},
  "src/lib/i18n/dictionaries.ts": {"file": "assets/texts-T.js", "isDynamicEntry": true}
})";

TEST(EntryPreloads, AScreensChunksAndTheirImportsLessTheEntrysOwn) {
  const struct {
    const char* name;
    std::string_view manifest;
    std::vector<std::string_view> modules;
    EntryPreloads wanted;
  } cases[] = {
      {"wizard and texts", kManifest, {"src/features/auth/SetupWizard.tsx", "src/lib/i18n/dictionaries.ts"},
       {{"/assets/fields-F.js", "/assets/Wizard-W.js", "/assets/texts-T.js"}, {"/assets/fields-F.css"}}},
      {"each file once", kManifest, {"src/lib/i18n/dictionaries.ts", "src/lib/i18n/dictionaries.ts"}, {{"/assets/texts-T.js"}, {}}},
      {"a module the build does not have", kManifest, {"src/gone.tsx"}, {}},
      {"no manifest", "not json", {"src/features/auth/SetupWizard.tsx"}, {}},
      {"a manifest that is not an object", "[1]", {"src/features/auth/SetupWizard.tsx"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_preloads(c.manifest, c.modules), c.wanted) << c.name;
}

TEST(EntryPreloads, TheLinkHeaderNamesScriptsAsModulesAndSheetsAsStyles) {
  EXPECT_EQ(preload_link_header({}), "");
  EXPECT_EQ(preload_link_header({{"/assets/a.js", "/assets/b.js"}, {"/assets/c.css"}}),
            "</assets/a.js>; rel=modulepreload; crossorigin, </assets/b.js>; rel=modulepreload; crossorigin, "
            "</assets/c.css>; rel=preload; as=style; crossorigin");
}

// The program's own build names the wizard's chunk and the texts' chunk
// (when the build carries the interface and not the placeholder pages).
TEST(EntryPreloads, TheCarriedBuildNamesTheWizardAndItsTexts) {
  const CarriedAssets& carried = CarriedAssets::embedded();
  if (!carried.contains(kBuildManifestPath)) GTEST_SKIP() << "the placeholder pages carry no build manifest";
  const EntryPreloads preloads = carried_entry_preloads(carried, kSetupModules);
  const auto named = [&](std::string_view part) {
    return std::ranges::any_of(preloads.scripts, [&](const std::string& s) { return s.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(named("/assets/SetupWizard-"));
  EXPECT_TRUE(named("/assets/dictionaries-"));
  for (const std::string& s : preloads.scripts) EXPECT_TRUE(carried.contains(s)) << s;
}

TEST(EntryPreloads, TheEntryPageNamesThemOnlyWhenTheWizardComesNext) {
  const testing::AssetFixture fixture({{"/index.html", "<!doctype html>"},
                                       {"/.vite/manifest.json", std::string(kManifest)},
                                       {"/assets/Wizard-W.js", "export {}"}},
                                      {"'sha256-AAAA'"});
  auto app = testing::make_app(fixture.assets());
  ASSERT_NE(app, nullptr);
  Dispatcher dispatcher(*app, {});
  Server server(*app, dispatcher, fixture.assets(), 4);
  std::atomic<bool> setup{true};
  server.set_setup_probe([&] { return setup.load(); });
  ASSERT_TRUE(server.bind().has_value());
  server.start();
  httplib::Client client("127.0.0.1", server.port());

  const std::string wanted =
      "</assets/fields-F.js>; rel=modulepreload; crossorigin, </assets/Wizard-W.js>; rel=modulepreload; crossorigin, "
      "</assets/texts-T.js>; rel=modulepreload; crossorigin, </assets/fields-F.css>; rel=preload; as=style; crossorigin";
  for (const char* path : {"/", "/patients"}) {
    auto page = client.Get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->get_header_value("Link"), wanted) << path;
  }
  auto script = client.Get("/assets/Wizard-W.js");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->has_header("Link"));
  setup = false;
  auto signed_in = client.Get("/");
  ASSERT_TRUE(signed_in);
  EXPECT_FALSE(signed_in->has_header("Link"));
}

}  // namespace
}  // namespace vx::app
