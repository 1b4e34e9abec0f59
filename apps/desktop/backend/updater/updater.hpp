#pragma once
// The program's updater, as the update commands reach it: the `updater`
// settings in force (the built-in ones, or the test feed that
// QUILLORA_UPDATE_ENDPOINT with QUILLORA_UPDATE_PUBKEY name), whether they are
// configured, and the builder of an Updater over the release feed. The
// UpdaterShell is registered with the App once; tests register their own
// builder before anything uses it. Thread-safe: settings are immutable and
// every build makes a new Updater.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/platform/update_feed.hpp"

namespace vx::app {

// Everything the install needs of a release the check found.
struct ReleaseHandle {
  vx::platform::FeedRelease release;
};

// What an install leaves to do once it has put the release in place: start
// `relaunch` in this process's place (empty: nothing), and should that fail,
// run `fall_back`, which puts the previous version back.
struct Installed {
  std::string relaunch;
  std::function<void()> fall_back;
};

// One updater, made for one check or one install.
class Updater {
 public:
  virtual ~Updater() = default;
  // The release newer than the running version, null when there is none, or
  // the failure's text.
  virtual std::expected<std::shared_ptr<const ReleaseHandle>, std::string> check() = 0;
  // Downloads the release whole into memory, calls `arrived` once its last
  // byte is in, verifies it against the release's signature and installs it.
  // Returns the failure's text, or what is left to do.
  virtual std::expected<Installed, std::string> download_and_install(const ReleaseHandle& release,
                                                                     const std::function<void()>& arrived) = 0;
  // Why no release can be installed here, asked before the pre-update
  // backup so that a program that cannot be replaced backs up nothing; none
  // when an install may go ahead.
  virtual std::optional<std::string> cannot_install() const { return std::nullopt; }
};

using UpdaterBuilder = std::function<std::expected<std::unique_ptr<Updater>, std::string>(
    const nlohmann::json& settings, std::chrono::nanoseconds timeout)>;

struct UpdaterShell {
  nlohmann::json settings;  // the `updater` entry in force
  UpdaterBuilder build;
};

// True when `settings` is an object with at least one member, a `pubkey`
// string of at least 21 bytes and a non-empty `endpoints` array.
bool updater_configured(const nlohmann::json& settings);

// The `updater` entry of `context`, with `endpoints` and `pubkey` replaced by
// the two test settings when both are given.
nlohmann::json updater_settings_in_force(const AppContext& context, const char* test_endpoint,
                                         const char* test_pubkey);

// Builds updaters over the feed of `settings["endpoints"][0]` with
// `settings["pubkey"]`, checking against `running_version`, over the
// process's https transport with `options`.
UpdaterBuilder feed_updater_builder(std::string running_version, vx::platform::HttpSessionOptions options = {});

// The registered shell; the program's own (settings from the context and the
// environment, the feed builder) is registered on first use.
std::shared_ptr<UpdaterShell> updater_shell(App& app);

}  // namespace vx::app
