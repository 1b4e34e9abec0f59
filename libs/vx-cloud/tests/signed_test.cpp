// Device-signed function calls: the signed text and header, the single retry
// after a stale timestamp with the clock offset it teaches, the reading of
// refusals, and the stand-in's checks of what a device sends.
#include "vx/cloud/signed.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "cloud_fixture.hpp"

namespace vx::cloud {
namespace {

using testing::body_text;
using testing::bytes_of;
using testing::TestCloud;
using testing::header_of;
using testing::ScriptedCloud;

std::array<std::uint8_t, 32> counting_seed() {
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}

// Checked against an independent Ed25519 implementation.
TEST(SignedCall, AFixedSeedClockAndNonceGiveThisHeader) {
  const DeviceSigner signer = device_signer_from_seed("0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b", counting_seed());
  const NonceBytes nonce = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x46, 0x87,
                            0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
  const auto body = bytes_of(R"({"action":"status"})");
  EXPECT_EQ(signed_text("POST", "key-escrow", 1735689600000, "ECEyQ1RlRoeYqbrL3O3-Dw", body),
            "VX1\nPOST\n/key-escrow\n1735689600000\nECEyQ1RlRoeYqbrL3O3-Dw\n"
            "c725469e2b09851166cc6c037cb8c4b5d743e9c17da53d43066e6750dd6ec0b5");
  EXPECT_EQ(vx_auth_value(signer, "key-escrow", 1735689600000, nonce, body),
            "VX1 device=0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b;ts=1735689600000;nonce=ECEyQ1RlRoeYqbrL3O3-Dw;"
            "sig=8OnwtpCS4qmaIEeS5falMOTwWXdIVS0urKyjXLPVJV8y55zdYCj1sqXhtRSw72dHKdUFuCyIU1az706k82xECg");
  // An empty body is signed with the digest of the empty input; a clock
  // before the epoch plus a negative offset keeps its sign.
  EXPECT_TRUE(signed_text("POST", "diag-report", -5, "n", {}).ends_with(
      "\n-5\nn\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(SignedCall, NoncesAreFreshVersionFourUuids) {
  auto a = new_nonce();
  auto b = new_nonce();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const NonceBytes& n : {*a, *b}) {
    EXPECT_EQ(n[6] & 0xF0, 0x40);
    EXPECT_EQ(n[8] & 0xC0, 0x80);
  }
}

TEST(SignedCall, TheRequestGoesToTheFunctionsPathWithItsHeaders) {
  ScriptedCloud cloud;
  cloud.client.settings.base_url = "https://svc.example.test///";
  cloud.wire->answer(200, R"({"ok":true})");
  const DeviceSigner signer = device_signer_from_seed("dev-1", counting_seed());
  auto answer = cloud_post_json(cloud.client, "key-escrow", {{"b", 1}, {"a", "x"}},
                                CallOptions{.bearer_token = "tok-1", .signer = &signer});
  ASSERT_TRUE(answer);
  const auto sent = cloud.wire->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, "https://svc.example.test/functions/v1/key-escrow");
  EXPECT_EQ(body_text(sent[0]), R"({"a":"x","b":1})");
  ASSERT_EQ(sent[0].headers.size(), 3u);
  EXPECT_EQ(sent[0].headers[0].name, "content-type");
  EXPECT_EQ(sent[0].headers[0].value, "application/json");
  EXPECT_EQ(sent[0].headers[1].name, "x-vx-auth");
  EXPECT_EQ(sent[0].headers[2].name, "authorization");
  EXPECT_EQ(sent[0].headers[2].value, "Bearer tok-1");

  // The signature verifies over the third line "/key-escrow", not the URL path.
  const std::string auth = sent[0].headers[1].value;
  const std::string ts = auth.substr(auth.find(";ts=") + 4, auth.find(";nonce=") - auth.find(";ts=") - 4);
  const std::string nonce = auth.substr(auth.find(";nonce=") + 7, 22);
  const auto sig = vx::core::base64_decode_with_alphabet(auth.substr(auth.find(";sig=") + 5),
                                                         vx::core::Base64Alphabet::UrlSafe, false);
  ASSERT_TRUE(sig);
  const std::string text = signed_text("POST", "key-escrow", std::stoll(ts), nonce, sent[0].body);
  EXPECT_EQ(crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                        signer.public_key.data()),
            0);
}

TEST(SignedCall, StaleTimestampsAndTheClockOffset) {
  struct Case {
    std::string name;
    bool signed_call;
    std::vector<std::pair<int, std::string>> answers;
    std::size_t requests;
    std::optional<std::string> code;  // the Service code when the call fails
    std::int64_t offset;              // after the call, the clock reading 1,000,000
  };
  const std::vector<Case> cases = {
      {"stale then success", true,
       {{401, R"({"error":"stale_timestamp","server_ms":1500000})"}, {200, R"({"ok":1})"}}, 2, std::nullopt, 500000},
      {"stale twice", true,
       {{401, R"({"error":"stale_timestamp","server_ms":900000})"}, {401, R"({"error":"stale_timestamp"})"}}, 2,
       "stale_timestamp", -100000},
      {"stale without server time", true, {{401, R"({"error":"stale_timestamp"})"}, {200, "{}"}}, 2, std::nullopt, 7},
      {"unsigned call still retried", false, {{401, R"({"error":"stale_timestamp"})"}, {200, "{}"}}, 2, std::nullopt,
       7},
      {"success teaches too", true, {{200, R"({"server_ms":1000010})"}}, 1, std::nullopt, 10},
      {"negative server time adopted", true, {{200, R"({"server_ms":-20})"}}, 1, std::nullopt, -1000020},
      {"fraction ignored", true, {{200, R"({"server_ms":1000010.5})"}}, 1, std::nullopt, 7},
      {"beyond 64 bits ignored", true, {{200, R"({"server_ms":18446744073709551615})"}}, 1, std::nullopt, 7},
      {"refusal teaches too", true, {{403, R"({"error":"nope","server_ms":1000001})"}}, 1, "nope", 1},
      {"array refusal", true, {{500, "[1]"}}, 1, "error", 7},
      {"numeric error", true, {{400, R"({"error":5})"}}, 1, "error", 7},
      {"empty error", true, {{400, R"({"error":""})"}}, 1, "", 7},
      {"success with an error member", true, {{200, R"({"error":"x"})"}}, 1, std::nullopt, 7},
  };
  const DeviceSigner signer = device_signer_from_seed("dev-1", counting_seed());
  for (const Case& c : cases) {
    ScriptedCloud cloud;
    auto clock = std::make_shared<vx::platform::ManualClock>(1'000'000);
    cloud.client.clock = clock;
    cloud.client.clock_offset_ms->store(7);
    for (const auto& [status, body] : c.answers) cloud.wire->answer(static_cast<std::uint16_t>(status), body);
    CallOptions options;
    if (c.signed_call) options.signer = &signer;
    auto answer = cloud_call(cloud.client, "diag-report", bytes_of("{}"), "application/json", options);
    const auto sent = cloud.wire->sent();
    EXPECT_EQ(sent.size(), c.requests) << c.name;
    EXPECT_EQ(cloud.client.clock_offset_ms->load(), c.offset) << c.name;
    if (c.code) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().kind, CloudError::Kind::Service) << c.name;
      EXPECT_EQ(answer.error().code, *c.code) << c.name;
      EXPECT_EQ(answer.error().status, c.answers.back().first) << c.name;
      EXPECT_EQ(answer.error().body, nlohmann::json::parse(c.answers.back().second)) << c.name;
    } else {
      EXPECT_TRUE(answer) << c.name;
    }
    EXPECT_EQ(header_of(sent[0], "x-vx-auth").has_value(), c.signed_call) << c.name;
    if (sent.size() == 2 && c.signed_call) {
      // The retry is stamped with the learned offset and a new nonce.
      const std::string first = *header_of(sent[0], "x-vx-auth");
      const std::string second = *header_of(sent[1], "x-vx-auth");
      EXPECT_NE(first.substr(first.find(";nonce=")), second.substr(second.find(";nonce="))) << c.name;
      EXPECT_NE(second.find(";ts=" + std::to_string(1'000'000 + cloud.client.clock_offset_ms->load()) + ";"),
                std::string::npos)
          << c.name;
    }
  }
}

TEST(SignedCall, TransportFailuresEndTheCall) {
  ScriptedCloud cloud;
  cloud.wire->fail({vx::platform::TransportError::Kind::Unreachable, "connect (curl error 7)"});
  cloud.wire->fail({vx::platform::TransportError::Kind::Invalid, "response too large"});
  cloud.wire->answer(502, "<html>bad gateway</html>");
  auto offline = cloud_call(cloud.client, "diag-report", {}, "application/json", {});
  auto too_large = cloud_call(cloud.client, "diag-report", {}, "application/json", {});
  auto not_json = cloud_call(cloud.client, "diag-report", {}, "application/json", {});
  ASSERT_FALSE(offline || too_large || not_json);
  EXPECT_EQ(offline.error().kind, CloudError::Kind::Offline);
  EXPECT_EQ(offline.error().message, "connect (curl error 7)");
  EXPECT_EQ(too_large.error().kind, CloudError::Kind::Protocol);
  EXPECT_EQ(too_large.error().message, "response too large");
  EXPECT_EQ(not_json.error().message, "status 502 with a body that is not JSON");
  EXPECT_EQ(cloud.wire->sent().size(), 3u);
}

TEST(SignedCall, ACopyOfTheClientSharesTheLearnedOffset) {
  ScriptedCloud cloud;
  const CloudClient copy = cloud.client;
  cloud.wire->answer(200, R"({"server_ms":1})");
  ASSERT_TRUE(cloud_call(copy, "diag-report", {}, "application/json", {}));
  EXPECT_EQ(cloud.client.clock_offset_ms->load(), copy.clock_offset_ms->load());
  EXPECT_NE(cloud.client.clock_offset_ms->load(), 0);
}

TEST(SignedCall, AServiceClockTwoDaysBehindIsLearnedOnce) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", -2 * 86'400'000LL}}).is_object());
  const CallOptions options{.signer = &cloud.signer};
  ASSERT_TRUE(cloud_call(cloud.client, "diag-report", bytes_of("{}"), "application/json", options));
  auto sent = cloud.wire->sent();
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_LT(cloud.client.clock_offset_ms->load(), -2 * 86'400'000LL + 60'000);
  cloud.wire->clear();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(cloud_call(cloud.client, "diag-report", bytes_of("{}"), "application/json", options));
  }
  EXPECT_EQ(cloud.wire->sent().size(), 3u);
}

TEST(SignedCall, TheServiceRefusesWhatADeviceMustNotSend) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  const DeviceSigner stranger = testing::new_test_signer();
  struct Case {
    std::string name;
    const DeviceSigner* signer;
    std::function<void(testing::WrappingTransport&)> arrange;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"unknown device", &stranger, [](auto&) {}, "unknown_device"},
      {"body changed after signing", &cloud.signer,
       [](auto& wire) { wire.alter = [](vx::platform::HttpRequest& r) { r.body.push_back(' '); }; }, "bad_signature"},
      {"request sent twice", &cloud.signer, [](auto& wire) { wire.send_twice = true; }, "replay"},
      {"no signature", nullptr, [](auto&) {}, "bad_auth"},
      {"malformed signature", &cloud.signer,
       [](auto& wire) {
         wire.alter = [](vx::platform::HttpRequest& r) {
           for (auto& h : r.headers) {
             if (h.name == "x-vx-auth") h.value += "x";
           }
         };
       },
       "bad_auth"},
  };
  for (const Case& c : cases) {
    cloud.wire->alter = nullptr;
    cloud.wire->send_twice = false;
    c.arrange(*cloud.wire);
    auto answer = cloud_post_json(cloud.client, "diag-report", {{"report", 1}}, CallOptions{.signer = c.signer});
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().kind, CloudError::Kind::Service) << c.name;
    EXPECT_EQ(answer.error().code, c.code) << c.name;
    EXPECT_EQ(answer.error().status, 401) << c.name;
  }
}

}  // namespace
}  // namespace vx::cloud
