#pragma once
// Test support for the cloud client: a scripted transport for exact answers,
// a wrapping transport that records (and can alter or repeat) what goes out,
// and a running cloud (the stand-in or the real service) with a client.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/client.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud_wire/totp.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/http_message.hpp"
#include "vx/platform/random.hpp"
#include "vx/sync/relay.hpp"

namespace vx::cloud::testing {

using vx::platform::HttpRequest;
using vx::platform::HttpResponse;
using vx::platform::Transport;
using vx::platform::TransportError;

inline std::optional<std::string> header_of(const HttpRequest& request, std::string_view name) {
  for (const auto& h : request.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

inline std::string body_text(const HttpRequest& request) { return std::string(request.body.begin(), request.body.end()); }

inline nlohmann::json body_json(const HttpRequest& request) {
  return nlohmann::json::parse(body_text(request), nullptr, false);
}

// Answers from a script, in order, and keeps every request it was given.
class ScriptedTransport final : public Transport {
 public:
  void answer(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    script_.push_back(HttpResponse(status, std::vector<std::uint8_t>(body.begin(), body.end())));
  }
  void fail(TransportError error) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(error));
  }
  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
    if (script_.empty()) return std::unexpected(TransportError{TransportError::Kind::Invalid, "script ended"});
    auto next = std::move(script_.front());
    script_.pop_front();
    if (auto* error = std::get_if<TransportError>(&next)) return std::unexpected(*error);
    return std::get<HttpResponse>(std::move(next));
  }
  std::vector<HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::variant<HttpResponse, TransportError>> script_;
  std::vector<HttpRequest> sent_;
};

// Passes requests on, keeping each as it went out; `alter` changes a
// request after the client built it, `send_twice` sends each one twice and
// answers with the second answer.
class WrappingTransport final : public Transport {
 public:
  explicit WrappingTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}
  std::function<void(HttpRequest&)> alter;
  bool send_twice = false;

  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override {
    HttpRequest out = request;
    if (alter) alter(out);
    record(out);
    auto answer = inner_->send(out);
    if (send_twice) {
      record(out);
      answer = inner_->send(out);
    }
    return answer;
  }
  std::vector<HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  void record(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
  }
  std::shared_ptr<Transport> inner_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> sent_;
};

inline DeviceSigner new_test_signer() {
  std::array<std::uint8_t, 32> seed{};
  (void)vx::platform::fill_random(seed);
  return device_signer_from_seed(vx::core::new_uuid7_text(), seed);
}

inline std::string standard_base64(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::Standard, true);
}

// A client with a scripted transport.
struct ScriptedCloud {
  std::shared_ptr<ScriptedTransport> wire = std::make_shared<ScriptedTransport>();
  CloudClient client = cloud_client_new(CloudSettings{"https://svc.example.test", "pk-test"}, wire);
};

// Whether the cloud tests talk to the real service: VX_TEST_CLOUD=service
// (the second run of the program's cloud process tests) starts quillora-cloud
// on a PostgreSQL of its own instead of the stand-in.
inline bool testing_the_service() {
  const char* which = std::getenv("VX_TEST_CLOUD");
  return which != nullptr && std::string_view(which) == "service";
}

inline const char* test_cloud_binary() {
#ifdef CLOUD_SERVICE_BIN
  if (testing_the_service()) return CLOUD_SERVICE_BIN;
#endif
  return CLOUD_STANDIN_BIN;
}

// Skips the rest of a test that needs the stand-in's control surface (a
// scripted fault, its state, a seeded row): the service has none.
#define VX_NEEDS_STANDIN(cloud) \
  if (!(cloud).standin()) GTEST_SKIP() << "needs the stand-in's control surface"

// A running cloud (the stand-in, or the service under VX_TEST_CLOUD=service),
// a client of it whose requests are recorded, and one device ("signer")
// enrolled in organisation "org-1" on the stand-in. Accounts are made as the
// service makes them (sign-up there, the control surface on the stand-in);
// a computer is introduced by its owner's escrow call, as the program does.
struct TestCloud {
  standin::StandinProcess process{test_cloud_binary()};
  std::shared_ptr<WrappingTransport> wire = std::make_shared<WrappingTransport>(process.transport());
  CloudClient client = cloud_client_new(CloudSettings{process.url(), process.api_key()}, wire);
  DeviceSigner signer = new_test_signer();

 private:
  // The fixture's own calls (accounts, introductions, seeds) go round `wire`.
  CloudClient admin_ = cloud_client_new(CloudSettings{process.url(), process.api_key()}, process.transport());

 public:
  TestCloud() {
    if (standin()) {
      (void)add_account("fixture-owner@org-1.test", "pw", "org-1");
      (void)enrol(signer, "org-1");
    }
  }

  bool ok() const { return process.ok(); }
  bool standin() const { return test_cloud_binary() == std::string_view(CLOUD_STANDIN_BIN); }

  // Makes `device` a computer of `org_id` through the owner's first escrow
  // call: the account added for that clinic signs in, and the call carries
  // the clinic's id and the computer's public key.
  bool enrol(const DeviceSigner& device, const std::string& org_id) {
    // On the stand-in a clinic may have several accounts: one of the fixture's stands in.
    if (standin() && !owners_.contains(org_id) && !add_account("fixture-owner@" + org_id + ".test", "pw", org_id)) {
      return false;
    }
    auto token = owner_of(org_id);
    if (!token) return false;
    auto introduced = escrow_log_call(admin_, token->view(), device, EscrowIntroduction{org_id, "Test computer"});
    return introduced.has_value();
  }
  // A new account; with `org_id` it is the account that owns that clinic
  // (the first one added for it), and with `totp_secret` (base32) it has a
  // verified authenticator: that secret on the stand-in, the service's own
  // on the service; `totp` answers its codes either way.
  bool add_account(const std::string& email, const std::string& password, const std::string& org_id,
                   std::optional<std::string> totp_secret = std::nullopt) {
    if (standin()) {
      nlohmann::json body = {{"email", email}, {"password", password}, {"orgId", org_id}};
      if (totp_secret) body["totpSecret"] = *totp_secret;
      if (!process.control("account", body).is_object()) return false;
      if (totp_secret) secrets_[email] = *totp_secret;
    } else {
      if (!auth_request(admin_, "POST", "signup", {{"email", email}, {"password", password}}, std::nullopt)) return false;
      if (totp_secret && !add_authenticator(email, password)) return false;
    }
    passwords_[email] = password;
    if (!org_id.empty()) owners_.emplace(org_id, email);
    return true;
  }
  // The clinic's key (standard base64 of 32 bytes) left with its owner's
  // account: put there by the control surface on the stand-in, by the
  // owner's deposit through `device` (a computer of the clinic) on the service.
  bool seed_escrow(const std::string& org_id, const std::string& odk_base64, const DeviceSigner& device) {
    if (standin()) return process.control("escrow", {{"orgId", org_id}, {"odk", odk_base64}}).is_object();
    auto odk = vx::core::base64_decode_with_alphabet(odk_base64, vx::core::Base64Alphabet::Standard, true);
    auto token = owner_of(org_id);
    if (!odk || odk->size() != 32 || !token) return false;
    return escrow_deposit_call(admin_, token->view(), device, std::span<const std::uint8_t, 32>(odk->data(), 32))
        .has_value();
  }
  // The clinic's key wrapped with its recovery code (standard base64) as the
  // relay hands it to the clinic's computers: the owner's new recovery wrap
  // on the service, which needs the key escrowed first.
  bool seed_wrapped_key(const std::string& org_id, const std::string& wrapped_base64, const DeviceSigner& device) {
    if (standin()) return process.control("org", {{"orgId", org_id}, {"wrappedOdk", wrapped_base64}}).is_object();
    auto wrapped = vx::core::base64_decode_with_alphabet(wrapped_base64, vx::core::Base64Alphabet::Standard, true);
    auto token = owner_of(org_id);
    if (!wrapped || !token) return false;
    return escrow_set_recovery_call(admin_, token->view(), device, *wrapped).has_value();
  }
  // A doctor's account of the clinic, made by its owner: its user id, empty when it failed.
  std::string seed_doctor(const std::string& org_id, const std::string& email) {
    if (standin()) return process.control("doctor", {{"orgId", org_id}, {"email", email}}).value("userId", "");
    auto token = owner_of(org_id);
    if (!token) return {};
    auto made = doctor_admin_call(admin_, token->view(),
                                  {{"action", "add"}, {"email", email}, {"password", "seeded password"}, {"name", nullptr}});
    return made ? made->value("user_id", "") : std::string();
  }
  // The token of a new account without a second factor, signed in.
  CloudResult<vx::core::SecretBytes> signed_in_owner(const std::string& email, const std::string& org_id) {
    if (!add_account(email, "pw", org_id)) return std::unexpected(CloudError::protocol("account not added"));
    return cloud_sign_in(client, email, "pw", std::nullopt);
  }
  // The account's authenticator secret is this one (as the program's enrolment showed it).
  void know_totp_secret(const std::string& email, const std::string& secret) {
    secrets_[email] = secret;
    used_steps_.erase(email);  // a new factor has taken no code yet
  }
  // A one-time code of the account's authenticator that has not been handed
  // out before: the service takes each step's code once, so a second code
  // within one step is the next step's (still inside the service's window),
  // and a third waits for the clock to reach that window.
  std::string totp(const std::string& email) const {
    if (auto known = secrets_.find(email); known != secrets_.end()) {
      auto secret = vx::cloud_wire::base32_decode(known->second);
      if (!secret) return {};
      constexpr std::int64_t kStepMs = 30'000;
      std::int64_t step = now_ms() / kStepMs;
      if (auto used = used_steps_.find(email); used != used_steps_.end()) step = std::max(step, used->second + 1);
      while (step > now_ms() / kStepMs + 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      used_steps_[email] = step;
      return vx::cloud_wire::totp_code(*secret, step * kStepMs);
    }
    return process.control("totp", {{"email", email}}).value("code", "");
  }
  // The environment that points a started program at this service.
  std::vector<std::string> program_env() const {
    return {"QUILLORA_CLOUD_URL=" + process.url(), "QUILLORA_CLOUD_KEY=" + process.api_key(),
            "QUILLORA_CLOUD_CA=" + process.ca_file()};
  }

  // Enrols and verifies an authenticator through the account interface;
  // `totp` answers its codes from then on.
  bool add_authenticator(const std::string& email, const std::string& password) {
    auto token = password_sign_in(admin_, email, password);
    if (!token) return false;
    auto factor = auth_request(admin_, "POST", "factors", {{"factor_type", "totp"}}, token->view());
    if (!factor || !factor->contains("totp")) return false;
    const std::string id = factor->value("id", "");
    const std::string secret = (*factor)["totp"].value("secret", "");
    auto challenge = auth_request(admin_, "POST", "factors/" + id + "/challenge", nlohmann::json::object(), token->view());
    if (!challenge) return false;
    secrets_[email] = secret;
    auto verified = auth_request(admin_, "POST", "factors/" + id + "/verify",
                                 {{"challenge_id", challenge->value("id", "")}, {"code", totp(email)}}, token->view());
    return verified.has_value();
  }

 private:
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  CloudResult<vx::core::SecretBytes> owner_of(const std::string& org_id) const {
    auto owner = owners_.find(org_id);
    if (owner == owners_.end()) return std::unexpected(CloudError::protocol("no owner for the clinic"));
    return owner_token(owner->second);
  }
  // The owner's token, with the second step when the account has an authenticator.
  CloudResult<vx::core::SecretBytes> owner_token(const std::string& email) const {
    auto password = passwords_.find(email);
    if (password == passwords_.end()) return std::unexpected(CloudError::protocol("no such account"));
    std::optional<std::string> code;
    if (secrets_.contains(email)) code = totp(email);
    return cloud_sign_in(admin_, email, password->second, code);
  }
  std::map<std::string, std::string> owners_;     // clinic -> the account that owns it
  std::map<std::string, std::string> passwords_;  // account -> password
  std::map<std::string, std::string> secrets_;    // account -> authenticator secret (base32)
  mutable std::map<std::string, std::int64_t> used_steps_;  // account -> last step whose code was handed out
};

// A relay failure as a test states it: "offline: <text>", "refused: <text>",
// "internal: <text>" or the code.
inline std::string relay_failure(const vx::sync::SyncError& e) {
  switch (e.kind()) {
    case vx::sync::SyncErrorKind::Offline: return "offline: " + e.text();
    case vx::sync::SyncErrorKind::Refused: return "refused: " + e.text();
    case vx::sync::SyncErrorKind::Internal: return "internal: " + e.text();
    default: return std::string(e.code_text());
  }
}

// "ok", or the failure.
template <class T>
std::string failure_of(const vx::sync::RelayResult<T>& r) {
  return r ? std::string("ok") : relay_failure(r.error());
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace vx::cloud::testing
