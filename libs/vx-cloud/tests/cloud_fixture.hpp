#pragma once
// Test support for the cloud client: a scripted transport for exact answers,
// a wrapping transport that records (and can alter or repeat) what goes out,
// and a running stand-in of the service with a client and an enrolled device.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/client.hpp"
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

// A running stand-in, a client of it whose requests are recorded, and one
// device enrolled in organisation "org-1".
struct CloudStandin {
  standin::StandinProcess process{CLOUD_STANDIN_BIN};
  std::shared_ptr<WrappingTransport> wire = std::make_shared<WrappingTransport>(process.transport());
  CloudClient client = cloud_client_new(CloudSettings{process.url(), process.api_key()}, wire);
  DeviceSigner signer = new_test_signer();

  CloudStandin() { enrol(signer, "org-1"); }

  bool ok() const { return process.ok(); }
  bool enrol(const DeviceSigner& device, const std::string& org_id) const {
    return process
        .control("device", {{"deviceId", device.device_id},
                            {"publicKey", standard_base64(device.public_key)},
                            {"orgId", org_id}})
        .is_object();
  }
  bool add_account(const std::string& email, const std::string& password, const std::string& org_id,
                   std::optional<std::string> totp_secret = std::nullopt) const {
    nlohmann::json body = {{"email", email}, {"password", password}, {"orgId", org_id}};
    if (totp_secret) body["totpSecret"] = *totp_secret;
    return process.control("account", body).is_object();
  }
  // The token of a new account without a second factor, signed in.
  CloudResult<vx::core::SecretBytes> signed_in_owner(const std::string& email, const std::string& org_id) const {
    if (!add_account(email, "pw", org_id)) return std::unexpected(CloudError::protocol("account not added"));
    return cloud_sign_in(client, email, "pw", std::nullopt);
  }
  std::string totp(const std::string& email) const { return process.control("totp", {{"email", email}}).value("code", ""); }
  // The environment that points a started program at this service.
  std::vector<std::string> program_env() const {
    return {"QUILLORA_CLOUD_URL=" + process.url(), "QUILLORA_CLOUD_KEY=" + process.api_key(),
            "QUILLORA_CLOUD_CA=" + process.ca_file()};
  }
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
