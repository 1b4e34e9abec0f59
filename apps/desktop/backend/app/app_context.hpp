#pragma once
// AppContext: the built-in configuration of the program, built in code at
// every start and never read from disk or the environment: identity, the one
// main window, the web interface's security policy, the updater's settings,
// the package information, the default icon, the carried interface files and
// the grants of the built-in event commands. Read-only once built; safe to
// share between threads.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/security_policy.hpp"
#include "vx/core/semantic_version.hpp"

namespace vx::app {

class CarriedAssets;

using vx::core::SemanticVersion;

struct WindowConfig {
  std::string label;
  std::string url;  // a carried page
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
};

struct SecurityConfig {
  std::vector<PolicyDirective> csp;  // in the order they are sent
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool policy_may_be_extended = true;  // the script hashes are added to script-src
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// One grant of a built-in command of the shell to a window of the program.
struct CommandGrant {
  std::string command;
  std::string window;  // window label pattern
  bool local_origin_only = true;
};

inline constexpr std::size_t kDefaultIconSide = 16;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSide * kDefaultIconSide * 4;  // 8-bit RGBA

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  nlohmann::ordered_json plugins;  // component settings: {"updater": {...}}
  PackageInfo package;
  std::array<std::uint8_t, kDefaultIconBytes> default_icon{};
  const CarriedAssets* assets = nullptr;
  std::vector<CommandGrant> grants;

  // The window labelled `label`, or null.
  const WindowConfig* window(std::string_view label) const;
  // True when `window` may use the built-in command `command`.
  bool grants_command(std::string_view window, std::string_view command) const;
};

// Builds the record around the carried files handed in. Fails only when one of
// its constant texts does not parse (the version, the development address).
std::expected<AppContext, std::string> build_app_context(const CarriedAssets& assets);

// The built-in event commands that the main window may use.
inline constexpr const char* kEventListen = "event.listen";
inline constexpr const char* kEventUnlisten = "event.unlisten";
inline constexpr const char* kEventEmit = "event.emit";
inline constexpr const char* kEventEmitTo = "event.emit_to";

}  // namespace vx::app
