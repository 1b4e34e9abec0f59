#include "app/app_context.hpp"

#include <charconv>

namespace vx::app {

namespace {

// Build settings: a release build passes its own feed and key.
#ifndef VX_UPDATE_ENDPOINT
#define VX_UPDATE_ENDPOINT "https://updates.quillora.app/latest.json"
#endif
#ifndef VX_UPDATE_PUBKEY
#define VX_UPDATE_PUBKEY                                                                                      \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjQ2RkIxQzMxNTIwQzQ0NQpSV1JGeENBVnc3RnY5Q0w1cE5LTUNW" \
  "VUdIRHpYSm1yOXlyS2dZc2tqVExCS3BvVmE0NmlnQVFFRAo="
#endif

constexpr const char* kVersion = "1.0.0-rc.2";
constexpr const char* kDevUrl = "http://localhost:1420";

// The program's logo colour, #1f5f8b, as the plain 16 x 16 default icon.
std::array<std::uint8_t, kDefaultIconBytes> default_icon_pixels() {
  std::array<std::uint8_t, kDefaultIconBytes> pixels{};
  for (std::size_t i = 0; i < kDefaultIconBytes; i += 4) {
    pixels[i] = 0x1f;
    pixels[i + 1] = 0x5f;
    pixels[i + 2] = 0x8b;
    pixels[i + 3] = 0xff;
  }
  return pixels;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Accepts "http://host:port" with nothing after the port but an optional "/".
bool is_local_http_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = url.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::uint64_t port = 0;
  return parse_number(rest.substr(colon + 1), port) && port > 0 && port < 65536;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    core = text.substr(0, dash);
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::unexpected("invalid version: " + std::string(text));
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    const std::string_view part = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(part, *parts[i])) {
      return std::unexpected("invalid version: " + std::string(text));
    }
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return v;
}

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
  c.version = kVersion;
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
  c.security.csp = {
      {"default-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"connect-src", "'self' ipc:"},  // the server adds its own origin
      {"img-src", "'self' data: blob:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"font-src", "'self' data:"},
      {"frame-src", "blob:"},
      {"worker-src", "'self' blob:"},
      {"object-src", "blob:"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  c.plugins = nlohmann::ordered_json::object();
  c.plugins["updater"] = {{"endpoints", nlohmann::ordered_json::array({VX_UPDATE_ENDPOINT})},
                          {"pubkey", VX_UPDATE_PUBKEY},
                          {"windows", {{"installMode", "passive"}}}};

  if (!is_local_http_url(c.dev_url)) return std::unexpected("invalid development address: " + c.dev_url);
  auto version = parse_semantic_version(c.version);
  if (!version) return std::unexpected(version.error());
  c.package = PackageInfo{.name = "Quillora",
                          .version = *version,
                          .authors = "",
                          .description = "Quillora \u2014 offline-first dental clinic management",
                          .short_name = "quillora"};
  c.default_icon = default_icon_pixels();
  c.assets = &assets;
  for (const char* command : {kEventListen, kEventUnlisten, kEventEmit, kEventEmitTo}) {
    c.grants.push_back(CommandGrant{.command = command, .window = "main", .local_origin_only = true});
  }
  return c;
}

}  // namespace vx::app
