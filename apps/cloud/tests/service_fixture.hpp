#pragma once
// Test support for the service: the program's one PostgreSQL with a
// migrated template database, and per test a fresh copy of it, a service on
// it with a clock the test moves, the notices it sent, and helpers that build
// account, signed and owner calls the way the program's client does.

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "call.hpp"
#include "config.hpp"
#include "migrations.hpp"
#include "notices.hpp"
#include "pg.hpp"
#include "service.hpp"
#include <sodium.h>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/core/ids.hpp"
#include "vx/test_support/test_postgres.hpp"

namespace vx::cloudsvc::testing {

using json = nlohmann::json;

inline constexpr const char* kApiKey = "pk-test-0123456789abcdef";
inline constexpr const char* kTemplate = "quillora_template";

// The program's PostgreSQL, started on first use, with the migrated template.
inline vx::test_support::TestPostgres& shared_postgres() {
  static vx::test_support::TestPostgres pg;
  static const bool templated = [] {
    if (!pg.ok() || !pg.exec(std::string("CREATE DATABASE ") + kTemplate)) return false;
    auto conn = PgConnection::open(pg.conninfo(kTemplate));
    return conn && migrate(*conn, schema_migrations()).has_value();
  }();
  (void)templated;
  return pg;
}

inline std::string hex32(char c) { return std::string(64, c); }

// A configuration for database `db` of the shared server.
inline Config test_config(const std::string& db) {
  std::vector<std::string> env = {"QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo(db),
                                  std::string("QUILLORA_SERVICE_API_KEY=") + kApiKey,
                                  "QUILLORA_SERVICE_STORAGE_SECRET=" + hex32('a'),
                                  "QUILLORA_SERVICE_SEAL_SECRET=" + hex32('b'), "QUILLORA_SERVICE_SIGNUP=true"};
  auto config = load_config("", env);
  return config ? std::move(*config) : Config{};
}

struct SentNotice {
  std::string to, subject, text;
};

class RecordedNotices final : public Notices {
 public:
  RecordedNotices() : Notices(MailSettings{}) {}
  void send(const std::string& to, const std::string& subject, const std::string& text) override {
    sent.push_back({to, subject, text});
  }
  std::vector<SentNotice> sent;
};

// A computer's signing identity, and the "x-vx-auth" value it sends: the
// protocol written out here on its own, so the service is checked against
// it rather than against the program's client.
struct Signer {
  std::string device_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};
using Nonce = std::array<std::uint8_t, 16>;

inline Signer new_signer() {
  Signer s;
  s.device_id = vx::core::new_uuid7_text();
  crypto_sign_keypair(s.public_key.data(), s.secret_key.data());
  return s;
}

inline Nonce new_nonce() {
  Nonce n;
  randombytes_buf(n.data(), n.size());
  return n;
}

// `n` random bytes: a body no compression shrinks.
inline std::string random_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

inline std::string url64(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::UrlSafe, false);
}

inline std::string auth_value(const Signer& s, const std::string& function, std::int64_t ts, const Nonce& nonce,
                              const std::string& body) {
  const std::string nonce_text = url64(nonce);
  const std::string text = "VX1\nPOST\n/" + function + "\n" + std::to_string(ts) + "\n" + nonce_text + "\n" +
                           vx::cloud_wire::sha256_hex(body);
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       s.secret_key.data());
  return "VX1 device=" + s.device_id + ";ts=" + std::to_string(ts) + ";nonce=" + nonce_text + ";sig=" + url64(sig);
}

inline std::string b64(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::Standard, true);
}

// A binary push's body: the meta's length (4 bytes, big-endian), the meta, the batch.
inline std::string push_body(const json& meta, const std::string& bytes) {
  const std::string text = meta.dump();
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
  return out + text + bytes;
}

struct Reply {
  int status = 0;
  std::string raw;
  json body;
  std::string error() const { return body.is_object() ? body.value("error", body.value("error_code", "")) : ""; }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    auto& pg = shared_postgres();
    ASSERT_TRUE(pg.ok()) << "the test PostgreSQL did not start";
    db_ = pg.fresh_database(kTemplate);
    ASSERT_FALSE(db_.empty());
    config_ = test_config(db_);
    pool_ = std::make_unique<PgPool>(config_.database, 4);
    service_ = std::make_unique<Service>(config_, *pool_, notices_, [this] { return now_ms_.load(); });
  }

  // A direct query on the test's database.
  PgResult sql(const std::string& text, const std::vector<PgParam>& params = {}) {
    auto conn = pool_->take();
    EXPECT_TRUE(conn.has_value());
    auto result = (*conn)->exec(text, params);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return std::move(*result);
  }

  Reply send(Call call) {
    if (call.remote_addr.empty()) call.remote_addr = remote_addr;
    call.headers.emplace("host", "cloud.test:443");
    const Answer a = service_->serve(call);
    return Reply{a.status, a.body, json::parse(a.body, nullptr, false)};
  }

  // An account-interface call, with the publishable key and the token when given.
  Reply auth(const std::string& method, const std::string& path, const json& body,
             const std::optional<std::string>& token = std::nullopt, std::map<std::string, std::string> query = {}) {
    Call call{method, "/auth/v1/" + path, std::move(query), {{"apikey", kApiKey}}, body.is_null() ? "" : body.dump(), ""};
    if (token) call.headers["authorization"] = "Bearer " + *token;
    return send(std::move(call));
  }

  Reply sign_in(const std::string& email, const std::string& password) {
    return auth("POST", "token", {{"email", email}, {"password", password}}, std::nullopt, {{"grant_type", "password"}});
  }

  // A new account, signed in: its access token.
  std::string owner(const std::string& email, const std::string& password = "owner-password") {
    const Reply made = auth("POST", "signup", {{"email", email}, {"password", password}});
    EXPECT_EQ(made.status, 200) << made.raw;
    return made.body.value("access_token", "");
  }

  // A call of `function` signed by `signer` (the body sent exactly as given).
  Reply call_signed(const Signer& signer, const std::string& function, const std::string& body,
                    const std::optional<std::string>& token = std::nullopt,
                    const std::string& content_type = "application/json", std::int64_t ts_shift_ms = 0,
                    std::optional<Nonce> nonce = std::nullopt) {
    if (!nonce) nonce = new_nonce();
    Call call{"POST", "/functions/v1/" + function, {}, {{"content-type", content_type}}, body, ""};
    call.headers["x-vx-auth"] = auth_value(signer, function, now_ms_.load() + ts_shift_ms, *nonce, body);
    if (token) call.headers["authorization"] = "Bearer " + *token;
    return send(std::move(call));
  }
  Reply call_json(const Signer& signer, const std::string& function, const json& body,
                  const std::optional<std::string>& token = std::nullopt) {
    return call_signed(signer, function, body.dump(), token);
  }

  // The "device" object a computer introduces itself with.
  static json device_object(const Signer& signer, const std::string& name = "Front desk") {
    return {{"id", signer.device_id}, {"pubkey", b64(signer.public_key)}, {"name", name}};
  }

  // Introduces `signer` to the owner's clinic `org` through the owner's
  // first escrow call, as the program does; true when the service took it.
  bool enrol(const Signer& signer, const std::string& token, const std::string& org) {
    const Reply r = call_json(signer, "key-escrow",
                              {{"action", "status"}, {"org_id", org}, {"device", device_object(signer)}}, token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200;
  }

  // An owner with a clinic and one enrolled computer.
  struct Clinic {
    std::string token;
    std::string org;
    Signer device;
  };
  Clinic clinic(const std::string& email, const std::string& org) {
    Clinic c{owner(email), org, new_signer()};
    enrol(c.device, c.token, org);
    return c;
  }

  Call storage_call(const std::string& method, const std::string& url, std::string body = {}) {
    // "https://cloud.test:443/__storage/<object>?clinic=..&device=..&expires=..&sig=..", its values decoded
    // as the server decodes them.
    const auto path_at = url.find("/__storage/");
    const auto query_at = url.find('?');
    Call call{method, url.substr(path_at, query_at - path_at), {}, {}, std::move(body), ""};
    std::string_view query = std::string_view(url).substr(query_at + 1);
    while (!query.empty()) {
      const auto amp = query.find('&');
      const auto pair = query.substr(0, amp);
      const auto eq = pair.find('=');
      call.query[std::string(pair.substr(0, eq))] = httplib::detail::decode_url(std::string(pair.substr(eq + 1)), true);
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    return call;
  }

  std::string db_;
  Config config_;
  std::unique_ptr<PgPool> pool_;
  RecordedNotices notices_;
  std::unique_ptr<Service> service_;
  std::atomic<std::int64_t> now_ms_{1'800'000'000'000};
  std::string remote_addr = "192.0.2.10";
};

}  // namespace vx::cloudsvc::testing
