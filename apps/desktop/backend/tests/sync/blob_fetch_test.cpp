// Fetching a record's missing files at once, in process, with a cloud client
// of the running cloud given to the state: the file before its preview,
// what the answer says when the relay lacks one, and a relay that is down.
#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "cloud_fixture.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/cloud_files.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

class BlobFetch : public PatientCommandFixture {
 protected:
  void SetUp() override {
    PatientCommandFixture::SetUp();
    ASSERT_TRUE(cloud_.ok());
    org_ = vx::db::db_org_id(*db_).value_or("");
    ASSERT_TRUE(cloud_.add_account("owner@clinic.test", "cloud pass", org_));
    auto signer = vx::cloud::load_device_signer(*db_);
    ASSERT_TRUE(signer);
    ASSERT_TRUE(cloud_.enrol(*signer, org_));
    // Another device of the clinic, which puts files on the relay.
    auto other = std::make_shared<vx::cloud::DeviceSigner>(vx::cloud::testing::new_test_signer());
    ASSERT_TRUE(cloud_.enrol(*other, org_));
    // The state's own client, so what the command sends is counted apart from the uploads.
    client_ = vx::cloud::cloud_client_new(vx::cloud::CloudSettings{cloud_.process.url(), cloud_.process.api_key()},
                                          sent_);
    uploader_ = std::make_unique<vx::cloud::CloudRelay>(cloud_.client, other);
    fs::create_directories(elsewhere_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(elsewhere_, ec);
    PatientCommandFixture::TearDown();
  }

  void give_cloud() { state_->cloud = client_; }

  // A file sealed with the clinic's key that this device's store lacks; on
  // the relay too when `uploaded`.
  std::string remote_file(const std::string& content, bool uploaded) {
    std::vector<std::uint8_t> plain(content.begin(), content.end());
    auto hash = vx::db::put_blob(elsewhere_, *db_, plain, "image/png");
    EXPECT_TRUE(hash);
    if (uploaded) {
      auto keys = vx::sync::load_org_key(*db_);
      EXPECT_TRUE(keys);
      auto sealed = vx::db::read_stored_blob(elsewhere_, *hash);
      EXPECT_TRUE(sealed);
      const std::string name =
          vx::sync::relay_blob_name(vx::sync::OrgKey(keys->odk.data(), vx::core::SEAL_KEY_BYTES), *hash);
      EXPECT_TRUE(uploader_->relay_upload_blob(name, *sealed));
    }
    return *hash;
  }
  std::string image_row(const std::optional<std::string>& sha, const std::optional<std::string>& preview) {
    vx::db::ColumnValues cols = {{"kind", std::string("xray")}, {"mime", std::string("image/tiff")}};
    if (sha) cols.push_back({"sha256", *sha});
    if (preview) cols.push_back({"preview_sha256", *preview});
    const std::string id = insert("clinical_images", cols);
    changed_topics();
    return id;
  }
  // The requests the commands sent.
  std::size_t blob_gets() { return sent_->sent().size(); }
  bool present(const std::string& hash) { return vx::db::blob_exists(state_->blobs_dir, hash); }

  vx::cloud::testing::TestCloud cloud_;
  std::shared_ptr<vx::cloud::testing::WrappingTransport> sent_ =
      std::make_shared<vx::cloud::testing::WrappingTransport>(cloud_.process.transport());
  std::string org_;
  std::optional<vx::cloud::CloudClient> client_;
  std::unique_ptr<vx::cloud::CloudRelay> uploader_;
  fs::path elsewhere_ = fs::temp_directory_path() / ("vx-elsewhere-" + vx::core::new_uuid7_text());
};

TEST_F(BlobFetch, FetchesTheFileThenItsPreviewAndSaysWhenOneIsNotThereYet) {
  give_cloud();
  const std::string file = remote_file("the x-ray", true);
  const std::string preview = remote_file("its preview", true);
  const std::string both = image_row(file, preview);
  auto fetched = call("blob_fetch", {{"kind", "image"}, {"id", both}});
  ASSERT_TRUE(fetched.value) << fetched.code << " " << fetched.message;
  EXPECT_EQ(*fetched.value, true);
  EXPECT_TRUE(present(file));
  EXPECT_TRUE(present(preview));
  EXPECT_TRUE(changed_topics().empty());

  // All there: true without asking the relay.
  const std::size_t asked = blob_gets();
  auto again = call("blob_fetch", {{"kind", "image"}, {"id", both}});
  ASSERT_TRUE(again.value);
  EXPECT_EQ(*again.value, true);
  EXPECT_EQ(blob_gets(), asked);

  // No files named at all.
  auto none = call("blob_fetch", {{"kind", "image"}, {"id", image_row(std::nullopt, std::nullopt)}});
  ASSERT_TRUE(none.value);
  EXPECT_EQ(*none.value, true);

  // The relay has the file but not yet its preview: the file is stored, the answer false.
  const std::string file2 = remote_file("a second x-ray", true);
  const std::string missing_preview = remote_file("not uploaded yet", false);
  const std::string half = image_row(file2, missing_preview);
  auto partly = call("blob_fetch", {{"kind", "image"}, {"id", half}});
  ASSERT_TRUE(partly.value) << partly.code;
  EXPECT_EQ(*partly.value, false);
  EXPECT_TRUE(present(file2));
  EXPECT_FALSE(present(missing_preview));
}

TEST_F(BlobFetch, ARelayThatIsDownEndsTheFetchBeforeThePreview) {
  VX_NEEDS_STANDIN(cloud_);
  give_cloud();
  const std::string file = remote_file("x-ray three", true);
  const std::string preview = remote_file("preview three", true);
  const std::string id = image_row(file, preview);
  ASSERT_TRUE(cloud_.process.control("fault", {{"target", "blob-get"}, {"effect", "status"}, {"status", 503},
                                         {"body", R"({"error":"internal"})"}, {"times", 2}})
                  .is_object());
  auto down = call("blob_fetch", {{"kind", "image"}, {"id", id}});
  EXPECT_EQ(down.code, "sync_offline");
  EXPECT_FALSE(present(file));
  EXPECT_FALSE(present(preview));
  // The first fetch took one of the two scripted failures, the preview none:
  // the next command meets the second, the one after fetches both.
  EXPECT_EQ(call("blob_fetch", {{"kind", "image"}, {"id", id}}).code, "sync_offline");
  auto up = call("blob_fetch", {{"kind", "image"}, {"id", id}});
  ASSERT_TRUE(up.value) << up.code;
  EXPECT_EQ(*up.value, true);
}

TEST_F(BlobFetch, WithoutACloudClientSyncIsNotSetUpEvenWhenNothingIsMissing) {
  const std::string id = image_row(std::nullopt, std::nullopt);
  EXPECT_EQ(call("blob_fetch", {{"kind", "image"}, {"id", id}}).code, "sync_not_configured");
  EXPECT_EQ(call("blob_fetch", {{"kind", "Image"}, {"id", id}}).code, "not_found");
}

}  // namespace
}  // namespace vx::app
