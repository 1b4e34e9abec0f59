/*
 * Checks how the web files the program carries are looked up, unpacked and answered, from a
 * request path to the reply's status, type, body and security policy. Where bodies and hashes must
 * be known beforehand, the small table of sample() is used; the last test opens the embedded
 * table. policy() takes its directives from a real context, so the page test follows the policy as
 * it is configured.
 */
#include "shell/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "brotli_fixture.hpp"

namespace vx::app {
namespace {

// The expected policy spells these two out by hand, in this order, so a change here must be
// repeated there.
const std::vector<std::string> kHashes = {"'sha256-AAAA'", "'sha256-BBBB'"};

// The woff2 body holds a zero byte, so its length is given: four letters and three escapes make 7
// bytes, where a plain literal would end after "wOF2".
testing::AssetFixture sample() {
  return testing::AssetFixture(
      {
          {"/index.html", "<!doctype html><div id=root></div>"},
          {"/print.html", "<!doctype html><title>Quillora print</title>"},
          {"/logo.svg", "<svg/>"},
          {"/guide.html", "guide page"},
          {"/docs/index.html", "docs index"},
          {"/assets/main-abcdefgh.js", "console.log(1)"},
          {"/assets/pdf.worker.min-Dswkl-cV.mjs", "self.onmessage=null"},
          {"/assets/src-abcdefgh.css", "body{}"},
          {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2", std::string("wOF2\0\1\2", 7)},
          {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff", "wOFF"},
      },
      kHashes);
}

// A context that cannot be built gives an empty list; the page test checks the count before it
// uses the directives.
std::vector<PolicyDirective> policy() {
  auto context = build_app_context(CarriedAssets::embedded());
  return context ? context->security.csp : std::vector<PolicyDirective>();
}

TEST(CarriedAssets, ResolvesPathsInTheLookupOrder) {
  const auto fixture = sample();
  const struct {
    const char* request;
    const char* resolved;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/logo.svg", "/logo.svg"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/patients", "/index.html"},
      {"/assets/print", "/index.html"},
      {"/assets/main-abcdefgh.js", "/assets/main-abcdefgh.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_path(fixture.assets(), c.request), c.resolved) << c.request;
}

TEST(CarriedAssets, ServesPagesWithThePolicyAndOtherFilesWithout) {
  const auto fixture = sample();
  const auto directives = policy();
  ASSERT_EQ(directives.size(), 12u);

  const AssetReply page = serve_asset(fixture.assets(), "/patients", directives, "http://127.0.0.1:5555");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><div id=root></div>");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page.security_policy.has_value());
  // The policy as app/content_security_policy.txt writes it, the page's
  // hashes after script-src's sources and the server's origin after connect-src's.
  std::string expected;
  for (const PolicyDirective& d : directives) {
    if (!expected.empty()) expected += "; ";
    expected += d.name + " " + d.sources;
    if (d.name == "script-src") expected += " 'sha256-AAAA' 'sha256-BBBB'";
    if (d.name == "connect-src") expected += " http://127.0.0.1:5555";
  }
  EXPECT_EQ(*page.security_policy, expected);

  const AssetReply print = serve_asset(fixture.assets(), "/print.html", directives, "http://127.0.0.1:5555");
  EXPECT_EQ(print.body, "<!doctype html><title>Quillora print</title>");
  EXPECT_TRUE(print.security_policy.has_value());

  const struct {
    const char* path;
    const char* type;
  } files[] = {
      {"/assets/main-abcdefgh.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.min-Dswkl-cV.mjs", "text/javascript; charset=utf-8"},
      {"/assets/src-abcdefgh.css", "text/css; charset=utf-8"},
      {"/logo.svg", "image/svg+xml"},
      {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2", "font/woff2"},
      {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff", "font/woff"},
  };
  for (const auto& f : files) {
    const AssetReply reply = serve_asset(fixture.assets(), f.path, directives, "http://127.0.0.1:5555");
    EXPECT_EQ(reply.content_type, f.type) << f.path;
    EXPECT_FALSE(reply.security_policy.has_value()) << f.path;
  }
  const AssetReply font =
      serve_asset(fixture.assets(), "/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2", directives, "");
  EXPECT_EQ(font.body, std::string("wOF2\0\1\2", 7));
}

// A weight of zero refuses the coding, with or without decimals; letter case and the spaces around
// names do not matter. Names are compared whole, so "brotli" does not count as "br".
TEST(CarriedAssets, AcceptEncodingAdmitsBrotliByNameOrStarWithAWeight) {
  const std::pair<std::string_view, bool> cases[] = {
      {"gzip, deflate, br, zstd", true},
      {"br", true},
      {"BR", true},
      {" gzip ;q=1 , br ; q=0.5", true},
      {"br;q=0", false},
      {"br;q=0.000, gzip", false},
      {"gzip, deflate", false},
      {"", false},
      {"*", true},
      {"*;q=0", false},
      {"br;q=0, *", false},  // the named coding wins over the star
      {"brotli", false},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(accepts_brotli(header), expected) << header;
}

// 'self' goes before the sources already there, and the hashes go after them.
TEST(CarriedAssets, PolicyGainsSelfWhenScriptSrcLacksIt) {
  const std::vector<PolicyDirective> bare = {{"script-src", "'wasm-unsafe-eval'"}};
  EXPECT_EQ(page_security_policy(bare, std::vector<std::string>{"'sha256-X'"}, ""),
            "script-src 'self' 'wasm-unsafe-eval' 'sha256-X'");
}

TEST(CarriedAssets, ABrokenStreamIsAnErrorResponse) {
  static const std::uint8_t kGarbage[] = {0xFF, 0xFF, 0xFF, 0x00, 0x12};
  // The path is found, so the failure comes from unpacking: read() gives no value and the reply is
  // a 500, not an empty page.
  CarriedAssets broken({{"/index.html", kGarbage}}, {});
  EXPECT_FALSE(broken.read("/index.html").has_value());
  EXPECT_EQ(serve_asset(broken, "/", policy(), "").status, 500);
}

TEST(CarriedAssets, TheBuiltInTableHoldsBothEntryPagesAndAHashPerScript) {
  const CarriedAssets& table = CarriedAssets::embedded();
  ASSERT_TRUE(table.read("/index.html").has_value());
  ASSERT_TRUE(table.read("/print.html").has_value());
  // Both script endings are counted and held against the main page's hashes: a script without a
  // hash, or a hash left over, makes the numbers differ.
  std::size_t scripts = 0;
  for (const CarriedFile& f : table.files()) {
    const std::string_view p = f.path;
    if (p.ends_with(".js") || p.ends_with(".mjs")) ++scripts;
    EXPECT_TRUE(table.read(p).has_value()) << p;
  }
  const auto hashes = table.hashes_for_page("/index.html");
  EXPECT_EQ(hashes.size(), scripts);
  // A SHA-256 digest has 32 bytes: ten groups of three give 40 base64 characters, and the two
  // bytes left give three more and one "=", hence 43 and the sign.
  for (const std::string& h : hashes) EXPECT_THAT(h, ::testing::MatchesRegex("'sha256-[A-Za-z0-9+/]{43}='"));
}

}  // namespace
}  // namespace vx::app
