/*
 * Assembles the program's configuration from constants and build settings, then answers lookups of
 * windows and command grants by linear search. The builder fills the record first and checks the
 * development address and the version afterwards, returning the error text in place of the record
 * when either fails to parse. The package information and the grants are added only after both
 * checks have passed.
 */
#include "app/app_context.hpp"

#include <charconv>

#include "app/program_version.hpp"

namespace vx::app {

namespace {

// Build settings: a release build passes its own feed and key. A build
// without both carries none, so it never contacts an update host.
#if defined(VX_UPDATE_ENDPOINT) && defined(VX_UPDATE_PUBKEY)
constexpr const char* kUpdateEndpoint = VX_UPDATE_ENDPOINT;
constexpr const char* kUpdatePubkey = VX_UPDATE_PUBKEY;
#else
constexpr const char* kUpdateEndpoint = "";
constexpr const char* kUpdatePubkey = "";
#endif

constexpr const char* kDevUrl = "http://localhost:1420";

// The program's logo colour, #1f5f8b, as the plain 16 x 16 default icon.
std::array<std::uint8_t, kDefaultIconBytes> default_icon_pixels() {
  std::array<std::uint8_t, kDefaultIconBytes> pixels{};
  // Each step writes one RGBA pixel: 1024 bytes make 256 pixels, and the last step starts at 1020
  // and ends at 1023.
  for (std::size_t i = 0; i < kDefaultIconBytes; i += 4) {
    pixels[i] = 0x1f;
    pixels[i + 1] = 0x5f;
    pixels[i + 2] = 0x8b;
    pixels[i + 3] = 0xff;
  }
  return pixels;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Refuses leading zeros but keeps a single "0", so "080" fails and "0" gives 0.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing text: "80x" stops at the x and fails, though `out` already
  // holds 80. A value too large for 64 bits fails through `ec`.
  return ec == std::errc() && end == text.data() + text.size();
}

// Accepts "http://host:port" with nothing after the port but an optional "/".
bool is_local_http_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = url.substr(kScheme.size());
  // Drops one slash only: "localhost:1420/" becomes "localhost:1420", while a second slash would
  // stay in the port text and fail the number parse.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::uint64_t port = 0;
  return parse_number(rest.substr(colon + 1), port) && port > 0 && port < 65536;
}

}  // namespace

// The pointer leads into `windows`, so it holds only until that vector is changed or destroyed.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

bool AppContext::grants_command(std::string_view window_label, std::string_view command) const {
  for (const CommandGrant& g : grants) {
    if (g.command == command && g.window == window_label) return true;
  }
  return false;
}

std::expected<AppContext, std::string> build_app_context(const CarriedAssets& assets) {
  AppContext c;
  c.product_name = "Quillora";
  c.version = program_version();
  c.identifier = "com.quillora.app";
  c.dev_url = kDevUrl;
  c.frontend_dist = "../dist";
  c.windows.push_back(WindowConfig{.label = "main",
                                   .url = "index.html",
                                   .title = "Quillora",
                                   .width = 1280,
                                   .height = 820,
                                   .min_width = 1024,
                                   .min_height = 640,
                                   .centered = true});
  c.security.csp = built_in_security_policy();  // the server adds its own origin to connect-src
  c.plugins = nlohmann::ordered_json::object();
  // Both texts must be non-empty: a setting defined as "" counts as absent, and an address without
  // its key is not used.
  const bool feed_set = *kUpdateEndpoint != '\0' && *kUpdatePubkey != '\0';
  nlohmann::ordered_json endpoints = nlohmann::ordered_json::array();
  if (feed_set) endpoints.push_back(kUpdateEndpoint);
  // The updater entry is present even without a feed, with an empty endpoint list and an empty
  // key, so its shape stays the same.
  c.plugins["updater"] = {{"endpoints", std::move(endpoints)},
                          {"pubkey", feed_set ? kUpdatePubkey : ""},
                          {"windows", {{"installMode", "passive"}}}};

  if (!is_local_http_url(c.dev_url)) return std::unexpected("invalid development address: " + c.dev_url);
  auto version = vx::core::parse_semantic_version(c.version);
  if (!version) return std::unexpected(version.error());
  c.package = PackageInfo{.name = "Quillora",
                          .version = *version,
                          .authors = "",
                          .description = "Quillora \u2014 offline-first dental clinic management",
                          .short_name = "quillora"};
  c.default_icon = default_icon_pixels();
  // Only the address is kept, so the carried files must outlive this record and its copies.
  c.assets = &assets;
  for (const char* command : {kEventListen, kEventUnlisten, kEventEmit, kEventEmitTo}) {
    c.grants.push_back(CommandGrant{.command = command, .window = "main", .local_origin_only = true});
  }
  return c;
}

}  // namespace vx::app
