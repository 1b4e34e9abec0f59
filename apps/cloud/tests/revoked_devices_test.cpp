// A computer revoked at the service, as its clinic's other computers learn
// it: the relay's list names the clinic's revoked computers (its own only)
// with their times, and a sync run of the program's client on another
// computer marks that computer revoked in its device list, while the
// revoked computer's own run is refused.
#include <gtest/gtest.h>

#include <sstream>

#include "client_clinic.hpp"
#include "operator.hpp"
#include "relay_stores.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

using vx::sync::testing::CloudStore;
using vx::sync::testing::StoreRole;

class RevokedDevicesTest : public ServiceTest {
 protected:
  // The operator's revocation; false when the command refused.
  bool revoke(const std::string& device_id) {
    std::ostringstream out, err;
    std::istringstream in;
    const int status = run_operator_command(config_, {"device", "revoke", "--id", device_id}, in, out, err);
    EXPECT_EQ(status, 0) << err.str();
    return status == 0;
  }
  std::int64_t revoked_ms(const std::string& device_id) {
    return sql("SELECT revoked_ms FROM devices WHERE id = $1", {device_id}).integer(0, 0);
  }
  json pulled_list(const Signer& signer) {
    const Reply r = call_json(signer, "sync-pull", {{"action", "list"}, {"since", json::object()}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
};

TEST_F(RevokedDevicesTest, TheListNamesTheClinicsOwnRevokedComputersWithTheirTimes) {
  Clinic clinic_a = clinic("owner@a.test", "org-a");
  Clinic clinic_b = clinic("owner@b.test", "org-b");
  const Signer first = new_signer(), second = new_signer();
  ASSERT_TRUE(enrol(first, clinic_a.token, "org-a"));
  ASSERT_TRUE(enrol(second, clinic_a.token, "org-a"));
  EXPECT_EQ(pulled_list(clinic_a.device)["revoked_devices"], json::array());

  ASSERT_TRUE(revoke(second.device_id));
  ASSERT_TRUE(revoke(first.device_id));
  ASSERT_TRUE(revoke(clinic_b.device.device_id));
  // Oldest revocation first; the other clinic's computer is not named.
  sql("UPDATE devices SET revoked_ms = revoked_ms - 1000 WHERE id = $1", {second.device_id});
  const json expected = json::array({{{"id", second.device_id}, {"revoked_at", revoked_ms(second.device_id)}},
                                     {{"id", first.device_id}, {"revoked_at", revoked_ms(first.device_id)}}});
  EXPECT_EQ(pulled_list(clinic_a.device)["revoked_devices"], expected);
}

TEST_F(RevokedDevicesTest, AfterASyncRunTheOtherComputersListTheRevokedOneAsRevoked) {
  ASSERT_TRUE(vx::platform::http_global_init());
  vx::test_support::TempDir logs;
  ServiceUnderTest service(shared_postgres().conninfo(db_), kApiKey, (logs.path() / "service.log").string());
  ASSERT_TRUE(service.ready) << "the service did not start";
  auto transport = std::make_shared<vx::platform::CurlTransport>(vx::platform::HttpSessionOptions{});

  // Three computers of one clinic, each introduced by the owner's sign-in on it.
  CloudStore front, surgery{StoreRole::Joined}, spare{StoreRole::Joined};
  std::vector<CloudStore*> stores = {&front, &surgery, &spare};
  auto owned = make_client_clinic(transport, {service.url}, kApiKey, "owner@revoked.test",
                                   vx::sync::testing::kOrgId, {front.device(), surgery.device(), spare.device()});
  ASSERT_TRUE(owned.has_value());
  auto run = [&](std::size_t i) {
    vx::sync::CloudSyncSettings settings;
    settings.run_at_ms = vx::db::db_now_ms(stores[i]->db());
    return vx::sync::run_cloud_sync(stores[i]->db(), stores[i]->blobs(), *owned->devices[i].relays.front(), settings);
  };
  auto status_on = [](CloudStore& store, const std::string& device) {
    auto devices = vx::db::list_devices(store.db());
    EXPECT_TRUE(devices.has_value());
    for (const vx::db::DeviceRow& d : devices.value_or(std::vector<vx::db::DeviceRow>{})) {
      if (d.id == device) return d.status;
    }
    return std::string("none");
  };
  // Every computer's own row reaches the others.
  for (std::size_t i : {2u, 1u, 0u, 1u}) {
    auto r = run(i);
    ASSERT_TRUE(r) << i << ": " << r.error().code_text() << " " << r.error().text();
  }
  ASSERT_EQ(status_on(front, spare.device()), "active");
  ASSERT_EQ(status_on(surgery, spare.device()), "active");

  ASSERT_TRUE(revoke(spare.device()));
  auto revoked_run = run(2);
  ASSERT_FALSE(revoked_run);
  EXPECT_EQ(revoked_run.error().code_text(), "cloud_device_revoked");

  for (std::size_t i : {0u, 1u}) {
    auto r = run(i);
    ASSERT_TRUE(r) << i << ": " << r.error().code_text() << " " << r.error().text();
  }
  EXPECT_EQ(status_on(front, spare.device()), "revoked");
  EXPECT_EQ(status_on(surgery, spare.device()), "revoked");
  EXPECT_EQ(status_on(front, surgery.device()), "active");
  EXPECT_EQ(status_on(surgery, surgery.device()), "active");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
