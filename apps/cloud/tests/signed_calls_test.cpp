// The device signature on every signed function: the service's own key of
// the device, the time window, replays, revoked and unknown devices.
#include <gtest/gtest.h>

#include <sstream>

#include "operator.hpp"
#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

using SignedCallsTest = ServiceTest;

TEST_F(SignedCallsTest, EveryRuleOfTheSignatureIsChecked) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  const auto stranger = new_signer();
  const std::string body = R"({"action":"list","since":{}})";
  EXPECT_EQ(call_signed(c.device, "sync-pull", body).status, 200);

  Call unsigned_call{"POST", "/functions/v1/sync-pull", {}, {{"content-type", "application/json"}}, body, ""};
  EXPECT_EQ(send(unsigned_call).error(), "bad_auth");
  EXPECT_EQ(call_signed(stranger, "sync-pull", body).error(), "unknown_device");
  EXPECT_EQ(call_signed(c.device, "sync-pull", body, std::nullopt, "application/json", 301'000).error(), "stale_timestamp");
  const Reply stale = call_signed(c.device, "sync-pull", body, std::nullopt, "application/json", -301'000);
  EXPECT_EQ(stale.error(), "stale_timestamp");
  EXPECT_EQ(stale.body.value("server_ms", 0LL), now_ms_.load());  // so the client can learn its offset

  // The body as signed, and only the function signed for.
  Call altered{"POST", "/functions/v1/sync-pull", {}, {{"content-type", "application/json"}}, body, ""};
  altered.headers["x-vx-auth"] = auth_value(c.device, "sync-pull", now_ms_.load(), new_nonce(), body);
  altered.body = R"({"action":"list","since":{"x":1}})";
  EXPECT_EQ(send(altered).error(), "bad_signature");
  altered.body = body;
  altered.path = "/functions/v1/blob-get";
  EXPECT_EQ(send(altered).error(), "bad_signature");

  // A nonce is used once, across functions.
  const Nonce once = new_nonce();
  EXPECT_EQ(call_signed(c.device, "sync-pull", body, std::nullopt, "application/json", 0, once).status, 200);
  EXPECT_EQ(call_signed(c.device, "sync-pull", body, std::nullopt, "application/json", 0, once).error(), "replay");

  // A device the operator revokes is refused, whatever it signs.
  std::ostringstream out, err;
  std::istringstream in;
  EXPECT_EQ(run_operator_command(config_, {"device", "revoke", "--id", c.device.device_id}, in, out, err), 0) << err.str();
  EXPECT_EQ(run_operator_command(config_, {"device", "revoke", "--id", c.device.device_id}, in, out, err), 1);
  EXPECT_EQ(call_signed(c.device, "sync-pull", body).error(), "device_revoked");
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "status"}}).error(), "device_revoked");
}

TEST_F(SignedCallsTest, OnlyAnOwnersEscrowCallIntroducesAComputer) {
  const std::string token = owner("owner@clinic.test");
  const auto joiner = new_signer();
  const auto other = new_signer();
  const json introduce = {{"action", "status"}, {"org_id", "org-1"}, {"device", device_object(joiner)}};
  // Without the owner's token, or on another function, the key it carries is not taken.
  EXPECT_EQ(call_json(joiner, "key-escrow", introduce).error(), "unknown_device");
  EXPECT_EQ(call_json(joiner, "sync-pull", {{"action", "list"}, {"since", json::object()}, {"device", device_object(joiner)}}).error(),
            "unknown_device");
  // A "device" object naming another computer's id does not vouch for the signer.
  EXPECT_EQ(call_json(joiner, "key-escrow", {{"action", "status"}, {"org_id", "org-1"}, {"device", device_object(other)}}, token)
                .error(),
            "unknown_device");
  EXPECT_EQ(sql("SELECT count(*) FROM devices").integer(0, 0), 0);

  ASSERT_TRUE(enrol(joiner, token, "org-1"));
  const PgResult row = sql("SELECT org_id, name FROM devices WHERE id = $1", {joiner.device_id});
  EXPECT_EQ(row.text(0, 0), "org-1");
  EXPECT_EQ(row.text(0, 1), "Front desk");
  EXPECT_EQ(call_json(joiner, "sync-pull", {{"action", "list"}, {"since", json::object()}}).status, 200);
}

TEST_F(SignedCallsTest, UnknownFunctionsAndMethodsAreRefused) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  EXPECT_EQ(call_json(c.device, "nothing-here", json::object()).error(), "not_found");
  Call get{"GET", "/functions/v1/sync-pull", {}, {}, "", ""};
  EXPECT_EQ(send(get).error(), "method_not_allowed");
  Call elsewhere{"GET", "/__standin/state", {}, {}, "", ""};
  EXPECT_EQ(send(elsewhere).status, 404);  // no control surface
}

}  // namespace
}  // namespace vx::cloudsvc::testing
