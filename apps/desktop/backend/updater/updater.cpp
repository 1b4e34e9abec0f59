/*
 * Joins the update feed and the release installer behind the Updater interface, and decides which
 * settings are in force. updater_shell registers one shared shell holding the settings and a
 * builder; each call of that builder gives a new updater with its own HTTP session. The updater
 * then checks, downloads and installs, and reports failures as text.
 */
#include "updater/updater.hpp"

#include <cstdlib>

#include "updater/release_install.hpp"

namespace vx::app {

namespace {

// A program outside an installation (a build tree, a copied program) has
// nothing to replace.
constexpr std::string_view kNotInstalled = "install: this program does not run from an installation";

// Keeps the running version in two forms: parsed for the feed's check, and as text because
// running_installation compares it with the name of the version folder.
class FeedUpdater final : public Updater {
 public:
  FeedUpdater(vx::platform::UpdateFeed feed, vx::core::SemanticVersion running, std::string running_text)
      : feed_(std::move(feed)), running_(std::move(running)), running_text_(std::move(running_text)) {}

  std::expected<std::shared_ptr<const ReleaseHandle>, std::string> check() override {
    auto found = feed_.check(running_);
    if (!found) return std::unexpected(std::move(found.error()));
    // A null handle means no newer release; only the error side means that the check failed.
    if (!*found) return std::shared_ptr<const ReleaseHandle>();
    return std::make_shared<const ReleaseHandle>(ReleaseHandle{std::move(**found)});
  }

  std::optional<std::string> cannot_install() const override {
    if (!running_installation(running_text_)) return std::string(kNotInstalled);
    return std::nullopt;
  }

  // The installation is looked up before the download, so a program outside one fails without
  // fetching the archive. Nothing on disk is touched until install_release runs.
  std::expected<Installed, std::string> download_and_install(const ReleaseHandle& release,
                                                             const std::function<void()>& arrived) override {
    auto installation = running_installation(running_text_);
    if (!installation) return std::unexpected(std::string(kNotInstalled));
    auto archive = feed_.download(release.release, arrived);
    if (!archive) return std::unexpected(std::move(archive.error()));
    auto switched = install_release(*installation, *archive, release.release.version);
    if (!switched) return std::unexpected(std::move(switched.error()));
    // The undo step captures the root and the former link text by value, so it can run after this
    // updater and the installation value are gone.
    return Installed{switched->program.string(),
                     [root = installation->root, previous = switched->previous_link] { restore_current(root, previous); }};
  }

 private:
  vx::platform::UpdateFeed feed_;
  vx::core::SemanticVersion running_;
  std::string running_text_;
};

}  // namespace

// A pubkey of 20 bytes is refused and one of 21 passes; its content is not examined here. The kind
// of the endpoints' elements is not examined either, so the builder tests the first one itself.
bool updater_configured(const nlohmann::json& settings) {
  if (!settings.is_object() || settings.empty()) return false;
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().size() < 21) {
    return false;
  }
  auto endpoints = settings.find("endpoints");
  return endpoints != settings.end() && endpoints->is_array() && !endpoints->empty();
}

// The test values count only as a pair: one alone leaves the settings as they are. Together they
// replace endpoints and pubkey, keep other members, and create the object when there was none.
// Without a plugin entry or a pair the result is null, which updater_configured refuses.
nlohmann::json updater_settings_in_force(const AppContext& context, const char* test_endpoint,
                                         const char* test_pubkey) {
  nlohmann::json settings = context.plugins.contains("updater") ? nlohmann::json(context.plugins["updater"])
                                                                : nlohmann::json(nullptr);
  if (test_endpoint != nullptr && test_pubkey != nullptr) {
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings["endpoints"] = nlohmann::json::array({test_endpoint});
    settings["pubkey"] = test_pubkey;
  }
  return settings;
}

UpdaterBuilder feed_updater_builder(std::string running_version, vx::platform::HttpSessionOptions options) {
  return [running_version = std::move(running_version), options = std::move(options)](
             const nlohmann::json& settings, std::chrono::nanoseconds timeout)
             -> std::expected<std::unique_ptr<Updater>, std::string> {
    // Must come first: it ensures that the at() calls below find both keys and a first endpoint,
    // where they would otherwise throw.
    if (!updater_configured(settings)) return std::unexpected(std::string("the updater is not configured"));
    auto running = vx::core::parse_semantic_version(running_version);
    if (!running) return std::unexpected(running.error());
    const auto& endpoints = settings.at("endpoints");
    // Only the first endpoint is used; further ones are ignored.
    if (!endpoints.at(0).is_string()) return std::unexpected(std::string("the feed address is not a text"));
    auto transport = vx::platform::open_http_session(options);
    // The prefix lets classify_update_error find "network" in the text, whatever the transport
    // says; a text that also holds "timed out" still counts as a timeout.
    if (!transport) return std::unexpected("network error: " + transport.error());
    auto feed = vx::platform::UpdateFeed::build(
        vx::platform::UpdateFeedSettings{.endpoint = endpoints.at(0).get<std::string>(),
                                         .pubkey = settings.at("pubkey").get<std::string>(),
                                         .timeout = timeout},
        std::move(*transport));
    if (!feed) return std::unexpected(std::move(feed.error()));
    return std::make_unique<FeedUpdater>(std::move(*feed), std::move(*running), running_version);
  };
}

// The environment is read only while no shell is registered, so later changes to it do not reach
// an existing shell.
std::shared_ptr<UpdaterShell> updater_shell(App& app) {
  if (auto shell = app.try_state<UpdaterShell>()) return shell;
  auto shell = std::make_shared<UpdaterShell>();
  shell->settings = updater_settings_in_force(app.context(), std::getenv("QUILLORA_UPDATE_ENDPOINT"),
                                              std::getenv("QUILLORA_UPDATE_PUBKEY"));
  // The feed is trusted as the cloud service is: a test authority may stand in.
  vx::platform::HttpSessionOptions options;
  // An empty value counts as unset.
  if (const char* ca = std::getenv("QUILLORA_CLOUD_CA"); ca != nullptr && *ca != '\0') options.ca_file = ca;
  shell->build = feed_updater_builder(app.context().version, std::move(options));
  app.manage(shell);  // a shell registered in between wins
  // Read back instead of returning the local shell, so that callers racing here all share the
  // registered one.
  return app.try_state<UpdaterShell>();
}

}  // namespace vx::app
