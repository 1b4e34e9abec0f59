// Key escrow and doctor administration: what each call sends and with which
// options, the reading of a release, and a round trip through the stand-in.
#include "vx/cloud/escrow.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cloud_fixture.hpp"
#include "vx/cloud/account.hpp"
#include "vx/core/hex.hpp"

namespace vx::cloud {
namespace {

using testing::body_json;
using testing::TestCloud;
using testing::header_of;
using testing::standard_base64;

// Runs of one byte value give a base64 text that is easy to predict, with the length under
// control.
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

TEST(EscrowRelease, ReadingTheAnswer) {
  // 32 bytes encode to 44 characters ending in a single padding sign, so the first 43 characters
  // used below are the same key without its padding.
  const std::string key = standard_base64(filled(32, 7));
  struct Case {
    std::string name;
    nlohmann::json answer;
    bool ok;
    // Nothing here covers both an absent member and one that does not decode; the reader does not
    // tell them apart.
    std::optional<std::vector<std::uint8_t>> wrapped;
    std::string org_id;
    std::int64_t recovery_gen;
    std::string alert;
  };
  // Only the key is mandatory. Each other member falls back by itself when missing or of the wrong
  // type: generation 1, alert "not_needed", empty clinic. An empty alert text is a valid value and
  // stays empty, as the first case shows. Bytes of 0xFB encode as "+/v7" repeated, which exercises
  // both characters that the url-safe alphabet replaces; "-_" in front of the rest of the key
  // keeps the length at 44, so only the alphabet can be the reason for refusal.
  const std::vector<Case> cases = {
      {"all members", {{"odk", key}, {"wrapped_odk", standard_base64(filled(104, 1))}, {"org_id", "o"},
                       {"recovery_gen", -3}, {"alert", ""}},
       true, filled(104, 1), "o", -3, ""},
      {"defaults", {{"odk", key}}, true, std::nullopt, "", 1, "not_needed"},
      {"odd members", {{"odk", key}, {"wrapped_odk", "%%%%"}, {"org_id", 5}, {"recovery_gen", 2.5}, {"alert", nullptr}},
       true, std::nullopt, "", 1, "not_needed"},
      {"generation as text", {{"odk", key}, {"recovery_gen", "2"}}, true, std::nullopt, "", 1, "not_needed"},
      {"generation beyond 64 bits", {{"odk", key}, {"recovery_gen", 18446744073709551615ULL}}, true, std::nullopt, "",
       1, "not_needed"},
      {"unpadded key", {{"odk", key.substr(0, 43)}}, false, {}, "", 0, ""},
      {"31 bytes", {{"odk", standard_base64(filled(31, 7))}}, false, {}, "", 0, ""},
      {"33 bytes", {{"odk", standard_base64(filled(33, 7))}}, false, {}, "", 0, ""},
      {"key holding + and /", {{"odk", standard_base64(filled(32, 0xFB))}}, true, std::nullopt, "", 1, "not_needed"},
      {"url-safe text", {{"odk", "-_" + key.substr(2)}}, false, {}, "", 0, ""},
      {"key not a text", {{"odk", 5}}, false, {}, "", 0, ""},
      {"no key", nlohmann::json::object(), false, {}, "", 0, ""},
      {"not an object", nlohmann::json::array({key}), false, {}, "", 0, ""},
  };
  for (const Case& c : cases) {
    auto release = read_escrow_release(c.answer);
    if (!c.ok) {
      // A short key, a long key and a missing one all end in the same protocol error, so nothing
      // downstream can depend on why the key was unreadable.
      ASSERT_FALSE(release) << c.name;
      EXPECT_EQ(release.error().kind, CloudError::Kind::Protocol);
      EXPECT_EQ(release.error().message, "no key in the answer") << c.name;
      continue;
    }
    ASSERT_TRUE(release) << c.name;
    EXPECT_EQ(release->odk.size(), 32u);
    EXPECT_EQ(release->wrapped_odk, c.wrapped) << c.name;
    EXPECT_EQ(release->org_id, c.org_id) << c.name;
    EXPECT_EQ(release->recovery_gen, c.recovery_gen) << c.name;
    EXPECT_EQ(release->alert, c.alert) << c.name;
  }
}

TEST(EscrowCalls, WhatEachCallSends) {
  testing::ScriptedCloud cloud;
  const DeviceSigner signer = testing::new_test_signer();
  // The remaining 29 bytes are zero; the call takes exactly 32.
  const std::array<std::uint8_t, 32> odk = {1, 2, 3};
  const std::string release = R"({"odk":")" + standard_base64(odk) + R"("})";
  // The script is consumed in call order: four empty answers for log, status, deposit and
  // set_recovery, two releases with a key, one for the doctor call. A call added or moved below
  // needs its answer at the same place here.
  for (int i = 0; i < 4; ++i) cloud.wire->answer(200, "{}");
  for (int i = 0; i < 2; ++i) cloud.wire->answer(200, release);
  cloud.wire->answer(200, "{}");

  ASSERT_TRUE(escrow_log_call(cloud.client, "tok", signer));
  ASSERT_TRUE(escrow_status_call(cloud.client, signer));
  ASSERT_TRUE(escrow_deposit_call(cloud.client, "tok", signer, odk));
  ASSERT_TRUE(escrow_set_recovery_call(cloud.client, "tok", signer, filled(4, 9)));
  // With neither a clinic nor a computer name, the body carries just the action and the purpose.
  // The next call gives both and so gains org_id and a device object.
  ASSERT_TRUE(escrow_release_call(cloud.client, "tok", signer, "join", std::nullopt, std::nullopt));
  ASSERT_TRUE(escrow_release_call(cloud.client, "tok", signer, "restore", "org-1", "Reception"));
  ASSERT_TRUE(doctor_admin_call(cloud.client, "tok", {{"action", "list"}}));

  const auto sent = cloud.wire->sent();
  ASSERT_EQ(sent.size(), 7u);
  // Bodies are compared as parsed JSON, so the order of members does not matter. "CQkJCQ==" is
  // four bytes of 9: the first three give "CQkJ", the last one "CQ==".
  const std::vector<nlohmann::json> bodies = {
      {{"action", "log"}},
      {{"action", "status"}},
      {{"action", "deposit"}, {"odk", standard_base64(odk)}},
      {{"action", "set_recovery"}, {"wrapped_odk", "CQkJCQ=="}},
      {{"action", "release"}, {"purpose", "join"}},
      {{"action", "release"},
       {"purpose", "restore"},
       {"org_id", "org-1"},
       {"device", {{"id", signer.device_id}, {"pubkey", standard_base64(signer.public_key)}, {"name", "Reception"}}}},
      {{"action", "list"}},
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(body_json(sent[i]), bodies[i]) << i;
    // The doctor call goes to another function and is authorised by the token alone, so it must
    // not carry the device's signature header.
    const bool doctors = i == 6;
    EXPECT_TRUE(sent[i].url.ends_with(doctors ? "/functions/v1/doctor-admin" : "/functions/v1/key-escrow")) << i;
    EXPECT_EQ(header_of(sent[i], "x-vx-auth").has_value(), !doctors) << i;
    // The status action is signed but carries no token.
    EXPECT_EQ(header_of(sent[i], "authorization"), i == 1 ? std::nullopt : std::optional<std::string>("Bearer tok"))
        << i;
    // The timeout belongs to the request each call builds, not to the transport, so it can be
    // checked without waiting.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(sent[i].timeout).count(), 30);
  }
  // 32 bytes fill eleven groups of three, the last one padded, and 11 * 4 = 44.
  EXPECT_EQ(standard_base64(odk).size(), 44u);
}

// The deposit brings the code-wrapped key as well, when given.
TEST(EscrowCalls, AnIntroductionCarriesTheClinicAndThisComputer) {
  testing::ScriptedCloud cloud;
  const DeviceSigner signer = testing::new_test_signer();
  const std::array<std::uint8_t, 32> odk = {1, 2, 3};
  for (int i = 0; i < 3; ++i) cloud.wire->answer(200, "{}");
  const EscrowIntroduction introduction{"org-1", "Reception"};
  ASSERT_TRUE(escrow_deposit_call(cloud.client, "tok", signer, odk, introduction));
  ASSERT_TRUE(escrow_log_call(cloud.client, "tok", signer, introduction));
  ASSERT_TRUE(escrow_deposit_call(cloud.client, "tok", signer, odk, introduction, filled(4, 9)));
  // Built from the signer itself: the public key in the body has to be the one that matches the
  // signature on the same request, as the service has nothing else to know this computer by.
  const nlohmann::json device = {{"id", signer.device_id}, {"pubkey", standard_base64(signer.public_key)}, {"name", "Reception"}};
  const auto sent = cloud.wire->sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(body_json(sent[0]), nlohmann::json({{"action", "deposit"}, {"odk", standard_base64(odk)}, {"org_id", "org-1"}, {"device", device}}));
  EXPECT_EQ(body_json(sent[1]), nlohmann::json({{"action", "log"}, {"org_id", "org-1"}, {"device", device}}));
  // The wrapped key is an addition to the deposit, not a replacement: odk, org_id and device stay
  // as in the first call.
  EXPECT_EQ(body_json(sent[2]), nlohmann::json({{"action", "deposit"}, {"odk", standard_base64(odk)}, {"wrapped_odk", "CQkJCQ=="},
                                                {"org_id", "org-1"}, {"device", device}}));
}

TEST(EscrowStandin, TheFirstComputerIsIntroducedByTheOwnersDeposit) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // Without a clinic id the account owns nothing yet, so the clinic can come only from the
  // introduction below.
  ASSERT_TRUE(cloud.add_account("first@clinic.test", "pw", ""));
  auto token = cloud_sign_in(cloud.client, "first@clinic.test", "pw", std::nullopt);
  ASSERT_TRUE(token);
  // A new signer, because the fixture has already introduced cloud.signer to org-1 and it would
  // not be unknown.
  const DeviceSigner first = testing::new_test_signer();
  std::array<std::uint8_t, 32> odk{};
  odk.fill(5);
  // Unknown, and not introduced: refused.
  auto unknown = escrow_deposit_call(cloud.client, token->view(), first, odk);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "unknown_device");
  // The same deposit as the refused one, with the introduction added. This one call registers the
  // computer, ties the clinic to the account and stores the key.
  ASSERT_TRUE(escrow_deposit_call(cloud.client, token->view(), first, odk, EscrowIntroduction{"org-new", "Reception"}));
  // Known from then on, in the owner's clinic; another owner cannot take the clinic.
  auto status = escrow_status_call(cloud.client, first);
  ASSERT_TRUE(status);
  // The status call sends no token, so this answer also shows that the service now recognises the
  // device by its signature.
  EXPECT_EQ(status->value("present", false), true);
  ASSERT_TRUE(cloud.add_account("other@clinic.test", "pw", ""));
  auto other = cloud_sign_in(cloud.client, "other@clinic.test", "pw", std::nullopt);
  ASSERT_TRUE(other);
  // A computer the service has not met, correctly introduced, so that the refusal can only be
  // about the clinic's owner.
  const DeviceSigner stranger = testing::new_test_signer();
  auto taken = escrow_log_call(cloud.client, other->view(), stranger, EscrowIntroduction{"org-new", "Elsewhere"});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, "org_not_yours");
}

TEST(EscrowStandin, DepositThenReleaseGivesTheKeyBack) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  auto token = cloud.signed_in_owner("owner@clinic.test", "org-1");
  ASSERT_TRUE(token);

  // Released before any deposit, to pin down the answer for an empty escrow. The attempt must also
  // leave no trace: further down the release count is 0 and the log does not mention it.
  auto missing = escrow_release_call(cloud.client, token->view(), cloud.signer, "join", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CloudError::Kind::Service);
  EXPECT_EQ(missing.error().code, "escrow_missing");
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().body.value("error", ""), "escrow_missing");

  std::array<std::uint8_t, 32> odk{};
  // Gives 200 to 231: every value fits a byte, none is zero and none repeats, so finding the key
  // in a file later cannot be a coincidence.
  for (std::size_t i = 0; i < odk.size(); ++i) odk[i] = static_cast<std::uint8_t>(200 + i);
  ASSERT_TRUE(escrow_deposit_call(cloud.client, token->view(), cloud.signer, odk));
  auto status = escrow_status_call(cloud.client, cloud.signer);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->value("present", false), true);
  // The fallback is -1, so a missing member cannot pass for a count of zero.
  EXPECT_EQ(status->value("releases", -1), 0);
  ASSERT_TRUE(escrow_set_recovery_call(cloud.client, token->view(), cloud.signer, filled(104, 3)));

  auto release = escrow_release_call(cloud.client, token->view(), cloud.signer, "restore", "org-1", "Reception");
  ASSERT_TRUE(release) << release.error().code;
  EXPECT_TRUE(release->odk.equals(odk));
  EXPECT_EQ(release->wrapped_odk, filled(104, 3));
  EXPECT_EQ(release->org_id, "org-1");
  // One set_recovery call after the first deposit brings the generation to 2. The number tells a
  // computer whether the wrapped key it holds is still the current one.
  EXPECT_EQ(release->recovery_gen, 2);
  auto log = escrow_log_call(cloud.client, token->view(), cloud.signer);
  ASSERT_TRUE(log);
  // Newest first, each with who and from where.
  const nlohmann::json& events = (*log)["events"];
  // Only the deposit, the new recovery wrap and the successful release are logged. The refused
  // release, the status call and the log call itself add nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].value("kind", ""), "release");
  EXPECT_EQ(events[0].value("purpose", ""), "restore");
  EXPECT_EQ(events[0].value("device_name", ""), "Reception");
  EXPECT_EQ(events[1].value("kind", ""), "recovery_code_changed");
  EXPECT_EQ(events[2].value("kind", ""), "deposit");
  for (const auto& event : events) {
    EXPECT_EQ(event.value("who_email", ""), "owner@clinic.test");
    EXPECT_EQ(event.value("device_id", ""), cloud.signer.device_id);
    EXPECT_EQ(event.value("ip", ""), "127.0.0.1");
    EXPECT_TRUE(event["at"].is_number_integer());
  }
  // The clinic keeps its one key: the same again is no change, another is refused.
  ASSERT_TRUE(escrow_deposit_call(cloud.client, token->view(), cloud.signer, odk));
  std::array<std::uint8_t, 32> another{};
  // A valid key of the right length that differs from the stored one, so the 409 is about the
  // mismatch and not about the form.
  another.fill(9);
  auto other = escrow_deposit_call(cloud.client, token->view(), cloud.signer, another);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "escrow_mismatch");
  EXPECT_EQ(other.error().status, 409);

  // The service keeps the key sealed in memory: neither its state view nor
  // any file of its state folder holds it, in any form.
  const std::string raw(odk.begin(), odk.end());
  // Raw bytes, base64 and hex are the forms in which the key travels or is usually printed, so
  // each is searched for separately.
  const std::vector<std::string> forms = {raw, standard_base64(odk), vx::core::to_hex(odk)};
  const std::string view = cloud.process.state().dump();
  for (const std::string& form : forms) EXPECT_EQ(view.find(form), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cloud.process.state_dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& form : forms) EXPECT_EQ(text.find(form), std::string::npos) << entry.path();
  }

  // Refused for the token alone; the same call with the owner's token is accepted just below.
  auto unsigned_token = doctor_admin_call(cloud.client, "not-a-token", {{"action", "list"}});
  ASSERT_FALSE(unsigned_token);
  EXPECT_EQ(unsigned_token.error().code, "owner_login_required");
  EXPECT_TRUE(doctor_admin_call(cloud.client, token->view(), {{"action", "list"}}));
}

TEST(EscrowStandin, OddReleaseAnswers) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  const std::string key = standard_base64(filled(32, 5));
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {200, R"({"odk":")" + key.substr(0, 43) + R"("})", "no key in the answer"},
      {200, R"({"odk":")" + standard_base64(filled(31, 5)) + R"("})", "no key in the answer"},
      {200, R"({"odk":")" + key + R"(","wrapped_odk":"***"})", ""},
      {200, "[]", "no key in the answer"},
      {409, R"({"error":"escrow_mismatch"})", "escrow_mismatch"},
      {500, "oops", "status 500 with a body that is not JSON"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cloud.process.fault("key-escrow:release", "status", {{"status", c.status}, {"body", c.body}}));
    auto release = escrow_release_call(cloud.client, "tok", cloud.signer, "join", std::nullopt, std::nullopt);
    // An unreadable wrapped key does not spoil a good release: the key is returned and the wrap is
    // simply absent.
    if (c.error.empty()) {
      ASSERT_TRUE(release) << c.body;
      EXPECT_FALSE(release->wrapped_odk);
      continue;
    }
    ASSERT_FALSE(release) << c.body;
    const CloudError& e = release.error();
    // An error the service named is compared by its code, and one the client raised itself by its
    // message. So the 409 is matched as "escrow_mismatch", while a 200 without a usable key and
    // the 500 with plain text are matched by their wording.
    EXPECT_EQ(e.kind == CloudError::Kind::Service ? e.code : e.message, c.error) << c.body;
  }
}

}  // namespace
}  // namespace vx::cloud
