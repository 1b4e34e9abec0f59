#pragma once
// Test support for the update tests: releases published on the cloud
// stand-in's feed, signed with a key pair the minisign command made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "minisign/minisign_cli.hpp"
#include "standin_process.hpp"
#include "vx/platform/subprocess.hpp"
#include "vx/platform/update_feed.hpp"

namespace vx::app::testing {

#ifdef QUILLORA_NEXT_VERSION
// The version of the second program the update tests install over this one.
inline constexpr const char* kNext = QUILLORA_NEXT_VERSION;
#endif

struct ReleaseSpec {
  std::string version = "9.0.0";
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string archive = "the release archive";
  std::string file = "quillora.tar.zst";
  // What the trusted comment names; the release's own version when none.
  std::optional<std::string> signed_version;
  std::string platform = vx::platform::update_platform();

  ReleaseSpec& with_notes(std::string text) { notes = std::move(text); return *this; }
  ReleaseSpec& with_date(std::string text) { pub_date = std::move(text); return *this; }
  ReleaseSpec& signed_as(std::string v) { signed_version = std::move(v); return *this; }
  ReleaseSpec& for_platform(std::string p) { platform = std::move(p); return *this; }
};

// The release of `version`, with no notes or date, signed as itself.
inline ReleaseSpec release(std::string version) {
  ReleaseSpec spec;
  spec.version = std::move(version);
  return spec;
}

// The feed's address on `cloud`.
inline std::string feed_endpoint(const standin::StandinProcess& cloud) { return cloud.url() + "/latest.json"; }

// The manifest of `spec` signed with `keys`, as text.
inline std::string signed_manifest(const standin::StandinProcess& cloud, const minisign_cli::KeyPair& keys,
                                   const ReleaseSpec& spec) {
  const std::string comment = "quillora " + spec.signed_version.value_or(spec.version) + " " + spec.platform;
  nlohmann::ordered_json manifest = {{"version", spec.version}};
  if (spec.notes) manifest["notes"] = *spec.notes;
  if (spec.pub_date) manifest["pub_date"] = *spec.pub_date;
  manifest["platforms"][spec.platform] = {{"url", cloud.url() + "/releases/" + spec.file},
                                          {"signature", keys.sign_base64(spec.archive, comment).value_or("")},
                                          {"size", spec.archive.size()}};
  return manifest.dump();
}

// Serves `manifest` and the archive of `spec` on the feed; false when refused.
inline bool serve_feed(const standin::StandinProcess& cloud, const std::string& manifest,
                       const ReleaseSpec& spec = {}) {
  return cloud
      .control("feed", {{"manifest", manifest}, {"files", {{spec.file, minisign_cli::base64(spec.archive)}}}})
      .is_object();
}

// Publishes the release of `spec`; false when it could not.
inline bool publish_release(const standin::StandinProcess& cloud, const minisign_cli::KeyPair& keys,
                            const ReleaseSpec& spec) {
  return serve_feed(cloud, signed_manifest(cloud, keys, spec), spec);
}

// The lines of the target "update" in the program's log under `data`,
// without their timestamps ("INFO  update downloading").
inline std::vector<std::string> update_log_lines(const std::filesystem::path& data) {
  std::vector<std::string> out;
  std::ifstream in(data / "logs" / "quillora.log");
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 25 && line.substr(25).find(" update ") == 5) out.push_back(line.substr(25));
  }
  return out;
}

// How many feed requests the stand-in answered.
inline std::int64_t feed_requests(const standin::StandinProcess& cloud) {
  const nlohmann::json state = cloud.state();
  return state.is_object() ? state.value("feedRequests", std::int64_t{-1}) : -1;
}

// The repository's own scripts (scripts/release, scripts/install).
inline std::filesystem::path source_dir() {
  const char* source = std::getenv("VX_SOURCE_DIR");
  return source != nullptr && *source != '\0' ? std::filesystem::path(source) : std::filesystem::path(".");
}

struct PackedRelease {
  std::filesystem::path archive;  // the .tar.zst, with its .minisig beside it
  std::string entry;              // the manifest's entry that scripts/release printed
  // The installer written beside them, carrying the release key.
  std::filesystem::path installer() const { return archive.parent_path() / "quillora-install"; }
};

// `program` packed and signed by scripts/release into `out`, at the fastest
// compression, with what the build laid beside it; nothing when it failed.
inline std::optional<PackedRelease> pack_release(const std::string& program, const minisign_cli::KeyPair& keys,
                                                 const std::string& url, const std::filesystem::path& out) {
  auto packed = vx::platform::run_capture({"bash", (source_dir() / "scripts" / "release").string(), "--program",
                                           program, "--key", keys.secret_key_file().string(), "--pubkey",
                                           keys.public_key_path().string(), "--url", url, "--out", out.string(),
                                           "--level", "1"});
  if (!packed || packed->exit_status != 0) return std::nullopt;
  const nlohmann::json entry = nlohmann::json::parse(packed->out, nullptr, false);
  if (!entry.is_object() || entry.size() != 1 || !entry.begin()->contains("url")) return std::nullopt;
  const std::string address = entry.begin()->at("url").get<std::string>();
  return PackedRelease{out / address.substr(address.rfind('/') + 1), packed->out};
}

// A suite whose tests share one stand-in and one key pair.
class FeedSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cloud_ = std::make_unique<standin::StandinProcess>(CLOUD_STANDIN_BIN);
    keys_ = minisign_cli::KeyPair::make();
  }
  static void TearDownTestSuite() {
    cloud_.reset();
    keys_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(cloud_->ok());
    ASSERT_TRUE(keys_) << "the minisign command is needed (scripts/setup installs it)";
  }

  static inline std::unique_ptr<standin::StandinProcess> cloud_;
  static inline std::optional<minisign_cli::KeyPair> keys_;
};

}  // namespace vx::app::testing
