#pragma once
// Suites whose tests install a release over an installation in a temporary
// folder: the next version packed and signed once by scripts/release and
// served by the stand-in's feed (the install tests and the kill runs), or
// one the test publishes itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "update_feed_fixture.hpp"

namespace vx::app::testing {

// An installation in a temporary folder (the running version alone under
// versions/<its version>, `current` linking to it) whose program is
// started on a feed.
class InstallationSuite : public FeedSuite {
 protected:
  void SetUp() override {
    FeedSuite::SetUp();
    if (HasFatalFailure()) return;
    make_installation();
  }

  fs::path data() const { return root_.path() / "Quillora"; }
  fs::path install_root() const { return root_.path() / "opt"; }
  fs::path launcher() const { return install_root() / "current" / "bin" / "quillora"; }
  std::string current_link() const { return fs::read_symlink(install_root() / "current").string(); }

  // The running version installed alone, as a fresh installation has it.
  void make_installation() {
    fs::remove_all(install_root());
    const fs::path bin = install_root() / "versions" / kTestVersion / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUILLORA_BIN, bin / "quillora");
    fs::permissions(bin / "quillora", fs::perms(0755));
    fs::create_directory_symlink(fs::path("versions") / kTestVersion, install_root() / "current");
  }

  // The program `current` names, started on the feed at `endpoint` whose
  // releases `pubkey` (a public-key file in base64) verifies.
  std::unique_ptr<Running> start(const std::string& endpoint, const std::string& pubkey) {
    auto running = std::make_unique<Running>(
        root_.path(),
        std::vector<std::string>{"QUILLORA_MACHINE_KEY=" + (root_.path() / "machine.key").string(),
                                 "QUILLORA_UPDATE_ENDPOINT=" + endpoint, "QUILLORA_UPDATE_PUBKEY=" + pubkey,
                                 "QUILLORA_CLOUD_CA=" + cloud_->ca_file()},
        launcher().string());
    EXPECT_TRUE(running->ready());
    return running;
  }

  TempDir root_;
};

// The installation's suite with the next version packed and signed once by
// scripts/release, and the stand-in's feed with the suite's key.
class NextReleaseSuite : public InstallationSuite {
 protected:
  static void SetUpTestSuite() {
    InstallationSuite::SetUpTestSuite();
    if (!keys_ || !cloud_->ok()) return;
    next_ = std::make_unique<TempDir>();
    auto packed = pack_release(QUILLORA_NEXT_BIN, *keys_, cloud_->url() + "/releases/", next_->path());
    if (!packed) return;
    next_entry_ = Json::parse(packed->entry, nullptr, false);
    next_file_ = "quillora-" + std::string(kNext) + "-" + vx::platform::update_platform() + ".tar.zst";
    next_archive_ = read_file(next_->path() / next_file_);
  }
  static void TearDownTestSuite() {
    next_.reset();
    InstallationSuite::TearDownTestSuite();
  }

  void SetUp() override {
    InstallationSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(next_entry_.is_object()) << "scripts/release did not pack the next version";
  }

  // The program `current` names, started on the stand-in's feed.
  std::unique_ptr<Running> start() { return InstallationSuite::start(feed_endpoint(*cloud_), keys_->public_key_base64()); }

  // Serves the next version as scripts/release packed it.
  void publish_next() {
    const Json manifest = {{"version", kNext}, {"platforms", next_entry_}};
    ReleaseSpec spec = release(kNext);
    spec.file = next_file_;
    spec.archive = next_archive_;
    ASSERT_TRUE(serve_feed(*cloud_, manifest.dump(), spec));
  }

  static inline std::unique_ptr<TempDir> next_;
  static inline Json next_entry_;
  static inline std::string next_file_;
  static inline std::string next_archive_;
};

}  // namespace vx::app::testing
