#pragma once
// A suite whose tests install the next version, packed and signed once by
// scripts/release and served by the stand-in's feed, over an installation in
// a temporary folder (the running version alone under versions/<its
// version>, `current` linking to it): the install tests and the kill runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "update_feed_fixture.hpp"

namespace vx::app::testing {

class NextReleaseSuite : public FeedSuite {
 protected:
  static void SetUpTestSuite() {
    FeedSuite::SetUpTestSuite();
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
    FeedSuite::TearDownTestSuite();
  }

  void SetUp() override {
    FeedSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(next_entry_.is_object()) << "scripts/release did not pack the next version";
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

  // The program `current` names, started on the feed.
  std::unique_ptr<Running> start() {
    auto running = std::make_unique<Running>(
        root_.path(),
        std::vector<std::string>{"QUILLORA_MACHINE_KEY=" + (root_.path() / "machine.key").string(),
                                 "QUILLORA_UPDATE_ENDPOINT=" + feed_endpoint(*cloud_),
                                 "QUILLORA_UPDATE_PUBKEY=" + keys_->public_key_base64(),
                                 "QUILLORA_CLOUD_CA=" + cloud_->ca_file()},
        launcher().string());
    EXPECT_TRUE(running->ready());
    return running;
  }

  // Serves the next version as scripts/release packed it.
  void publish_next() {
    const Json manifest = {{"version", kNext}, {"platforms", next_entry_}};
    ReleaseSpec spec = release(kNext);
    spec.file = next_file_;
    spec.archive = next_archive_;
    ASSERT_TRUE(serve_feed(*cloud_, manifest.dump(), spec));
  }

  TempDir root_;
  static inline std::unique_ptr<TempDir> next_;
  static inline Json next_entry_;
  static inline std::string next_file_;
  static inline std::string next_archive_;
};

}  // namespace vx::app::testing
