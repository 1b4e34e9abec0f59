// "key-escrow" against the real database: the clinic binding to the first
// owner, deposit, log, recovery wrap, release and their refusals.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

using EscrowTest = ServiceTest;

std::string odk_text(char fill) {
  const std::vector<std::uint8_t> key(32, static_cast<std::uint8_t>(fill));
  return b64(key);
}

TEST_F(EscrowTest, DepositAndReleaseKeepOneKeySealedAndLogEachStep) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "status"}}).body, json({{"present", false}, {"releases", 0}}));
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "release"}, {"purpose", "join"}}, c.token).error(), "escrow_missing");

  ASSERT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", odk_text(7)}}, c.token).status, 200);
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", odk_text(7)}}, c.token).status, 200);
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", odk_text(8)}}, c.token).error(), "escrow_mismatch");
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", "c2hvcnQ="}}, c.token).error(), "bad_request");
  // Sealed at rest: the key's bytes are nowhere in the row.
  const std::string sealed = sql("SELECT sealed_odk FROM escrows WHERE org_id = 'org-1'").bytes(0, 0);
  EXPECT_EQ(sealed.find(std::string(32, '\x07')), std::string::npos);

  // A new computer joins: its release introduces it to the clinic.
  const auto joiner = new_signer();
  remote_addr = "198.51.100.7";
  const Reply released = call_json(
      joiner, "key-escrow", {{"action", "release"}, {"purpose", "join"}, {"device", device_object(joiner, "Surgery 2")}}, c.token);
  ASSERT_EQ(released.status, 200) << released.raw;
  remote_addr = "192.0.2.10";
  EXPECT_EQ(released.body["odk"], odk_text(7));
  EXPECT_EQ(released.body["org_id"], "org-1");
  EXPECT_EQ(released.body["recovery_gen"], 1);
  EXPECT_FALSE(released.body.contains("wrapped_odk"));
  EXPECT_EQ(sql("SELECT org_id FROM devices WHERE id = $1", {joiner.device_id}).text(0, 0), "org-1");
  ASSERT_EQ(notices_.sent.size(), 1u);
  EXPECT_EQ(notices_.sent[0].to, "owner@clinic.test");
  EXPECT_NE(notices_.sent[0].text.find("Surgery 2"), std::string::npos);
  // The address the escrow log keeps is the one the owner reads.
  EXPECT_NE(notices_.sent[0].text.find("at 198.51.100.7."), std::string::npos) << notices_.sent[0].text;
  EXPECT_EQ(notices_.sent[0].text.find(odk_text(7)), std::string::npos);

  const std::vector<std::uint8_t> wrap = {1, 2, 3, 4};
  const Reply set = call_json(c.device, "key-escrow", {{"action", "set_recovery"}, {"wrapped_odk", b64(wrap)}}, c.token);
  EXPECT_EQ(set.body, json({{"ok", true}, {"recovery_gen", 2}}));
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "set_recovery"}, {"wrapped_odk", "!"}}, c.token).error(), "bad_request");
  const Reply again = call_json(c.device, "key-escrow", {{"action", "release"}, {"purpose", "pin_reset"}}, c.token);
  EXPECT_EQ(again.body["wrapped_odk"], b64(wrap));
  EXPECT_EQ(again.body["recovery_gen"], 2);
  // The relay hands the clinic's computers the same wrap.
  EXPECT_EQ(call_json(joiner, "odk-fetch", json::object()).body, json({{"org_id", "org-1"}, {"wrapped_odk", b64(wrap)}}));

  const Reply status = call_json(c.device, "key-escrow", {{"action", "status"}});
  EXPECT_EQ(status.body["present"], true);
  EXPECT_EQ(status.body["releases"], 2);
  const Reply log = call_json(c.device, "key-escrow", {{"action", "log"}}, c.token);
  std::vector<std::string> kinds;
  for (const auto& e : log.body["events"]) kinds.push_back(e.value("kind", ""));
  EXPECT_EQ(kinds, (std::vector<std::string>{"release", "recovery_code_changed", "release", "deposit"}));
  EXPECT_EQ(log.body["events"][2]["device_name"], "Surgery 2");
  // The PIN reset's release names no computer: the log names it as it was introduced.
  EXPECT_EQ(log.body["events"][0]["device_name"], "Front desk");
  EXPECT_EQ(log.body["events"][2]["device_id"], joiner.device_id);
  EXPECT_EQ(log.body["events"][0]["ip"], "192.0.2.10");
  EXPECT_EQ(log.body["events"][2]["ip"], "198.51.100.7");
}

// The deposit's code-wrapped key is what a joining computer and the relay
// hand on until a new code replaces it; a computer with an older wrap
// depositing again changes nothing.
TEST_F(EscrowTest, TheFirstDepositedWrapIsHandedOnUntilANewCode) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  const auto deposit = [&](const json& wrap) {
    json body = {{"action", "deposit"}, {"odk", odk_text(7)}};
    body["wrapped_odk"] = wrap;
    return call_json(c.device, "key-escrow", body, c.token);
  };
  const auto handed = [&] {
    const Reply r = call_json(c.device, "key-escrow", {{"action", "release"}, {"purpose", "join"}}, c.token);
    const Reply fetched = call_json(c.device, "odk-fetch", json::object());
    EXPECT_EQ(fetched.body.value("wrapped_odk", "<none>"), r.body.value("wrapped_odk", "<none>")) << fetched.raw;
    return r.body.value("wrapped_odk", "<none>");
  };
  const auto wrap_of = [](std::uint8_t n) { return b64(std::vector<std::uint8_t>{'V', 'X', 'W', '1', n}); };
  const std::string first = wrap_of(1), older = wrap_of(2);
  for (const json& bad : {json("!"), json(""), json(7), json(b64(std::vector<std::uint8_t>(1025, 1)))}) {
    EXPECT_EQ(deposit(bad).error(), "bad_request") << bad.dump();
  }
  EXPECT_EQ(sql("SELECT count(*) FROM escrows").integer(0, 0), 0) << "a refused deposit keeps nothing";

  ASSERT_EQ(deposit(first).status, 200);
  EXPECT_EQ(handed(), first);
  ASSERT_EQ(deposit(older).status, 200);
  EXPECT_EQ(handed(), first);
  const std::string code_wrap = wrap_of(3);
  ASSERT_EQ(call_json(c.device, "key-escrow", {{"action", "set_recovery"}, {"wrapped_odk", code_wrap}}, c.token).status, 200);
  ASSERT_EQ(deposit(older).status, 200);
  EXPECT_EQ(handed(), code_wrap);
}

TEST_F(EscrowTest, OwnerCallsAreRefusedAsTheClientMapsThem) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  ASSERT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", odk_text(7)}}, c.token).status, 200);
  const std::string newcomer = owner("new@clinic.test");
  struct Case {
    const char* name;
    json body;
    std::optional<std::string> token;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"no owner", {{"action", "release"}, {"purpose", "join"}}, std::nullopt, 401, "owner_login_required"},
      {"bad token", {{"action", "log"}}, std::string("nope"), 401, "owner_login_required"},
      {"no purpose", {{"action", "release"}}, c.token, 400, "bad_request"},
      {"unknown action", {{"action", "steal"}}, c.token, 400, "bad_request"},
      {"another organisation", {{"action", "release"}, {"purpose", "restore"}, {"org_id", "org-2"}}, c.token, 403, "org_not_yours"},
      {"an account with no clinic", {{"action", "log"}}, newcomer, 403, "no_org"},
      {"a clinic that has its owner", {{"action", "log"}, {"org_id", "org-1"}}, newcomer, 403, "org_not_yours"},
      {"a device of another clinic", {{"action", "log"}, {"org_id", "org-9"}}, newcomer, 403, "device_in_other_org"},
  };
  for (const Case& k : cases) {
    const Reply r = call_json(c.device, "key-escrow", k.body, k.token);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.raw;
    EXPECT_EQ(r.error(), k.error) << k.name;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM organisations WHERE id = 'org-9'").integer(0, 0), 0);
  // The refused release for another organisation is in the log and told to the owner.
  const Reply log = call_json(c.device, "key-escrow", {{"action", "log"}}, c.token);
  EXPECT_EQ(log.body["events"][0]["kind"], "release_denied");
  EXPECT_EQ(log.body["events"][0]["reason"], "org_not_yours");
  ASSERT_EQ(notices_.sent.size(), 1u);
  EXPECT_NE(notices_.sent[0].text.find("from " + remote_addr), std::string::npos) << notices_.sent[0].text;
}

TEST_F(EscrowTest, ASecondFactorIsNeededOnceVerified) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  ASSERT_EQ(call_json(c.device, "key-escrow", {{"action", "deposit"}, {"odk", odk_text(7)}}, c.token).status, 200);
  sql("INSERT INTO factors (id, account_id, sealed_secret, verified, created_ms) SELECT 'f1', id, '\\x00', true, 0 FROM accounts");
  EXPECT_EQ(call_json(c.device, "key-escrow", {{"action", "release"}, {"purpose", "join"}}, c.token).error(), "mfa_required");
  const Reply log = call_json(c.device, "key-escrow", {{"action", "log"}}, c.token);
  EXPECT_EQ(log.error(), "mfa_required");
  EXPECT_EQ(sql("SELECT kind, more ->> 'reason' FROM escrow_events ORDER BY id DESC LIMIT 1").text(0, 1), "mfa_required");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
