#pragma once
// Clinics seen from the program's own client (libs/vx-cloud), for the
// service's process tests and its benchmark: an owner account made through
// the account interface, each computer a device signer introduced by the
// owner's key-escrow call, and per computer one CloudRelay for each address
// of the service (several processes on one database).

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/cloud/client.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/random.hpp"
#include "vx/sync/relay.hpp"

namespace vx::cloudsvc::testing {

struct ClientDevice {
  std::shared_ptr<const vx::cloud::DeviceSigner> signer;
  std::vector<std::unique_ptr<vx::cloud::CloudRelay>> relays;  // one per address, in the order given
};

struct ClientClinic {
  std::string org;
  std::string token;  // the owner's access token
  std::vector<ClientDevice> devices;
};

// A new owner `email` of clinic `org` with one computer per id in
// `device_ids` (new ids when empty), each reaching every address in `urls`
// through `transport`; nothing when the service refused a step.
inline std::optional<ClientClinic> make_client_clinic(const std::shared_ptr<vx::platform::Transport>& transport,
                                                      const std::vector<std::string>& urls, const std::string& api_key,
                                                      const std::string& email, const std::string& org,
                                                      std::vector<std::string> device_ids) {
  if (urls.empty()) return std::nullopt;
  vx::platform::HttpRequest signup("POST", urls.front() + "/auth/v1/signup");
  signup.add_header("apikey", api_key);
  signup.add_header("content-type", "application/json");
  const std::string account = nlohmann::json{{"email", email}, {"password", "owner-password-1"}}.dump();
  signup.body.assign(account.begin(), account.end());
  auto made = transport->send(signup);
  if (!made || made->status != 200) return std::nullopt;
  const auto answer = nlohmann::json::parse(made->body.begin(), made->body.end(), nullptr, false);
  const std::string token = answer.is_object() ? answer.value("access_token", "") : "";
  if (token.empty()) return std::nullopt;

  ClientClinic clinic{org, token, {}};
  for (std::string& id : device_ids) {
    if (id.empty()) id = vx::core::new_uuid7_text();
    std::array<std::uint8_t, 32> seed{};
    if (!vx::platform::fill_random(seed)) return std::nullopt;
    auto signer = std::make_shared<const vx::cloud::DeviceSigner>(vx::cloud::device_signer_from_seed(id, seed));
    ClientDevice device{signer, {}};
    for (const std::string& url : urls) {
      device.relays.push_back(std::make_unique<vx::cloud::CloudRelay>(
          vx::cloud::cloud_client_new(vx::cloud::CloudSettings{url, api_key}, transport), signer));
    }
    const auto client = vx::cloud::cloud_client_new(vx::cloud::CloudSettings{urls.front(), api_key}, transport);
    const std::string key =
        vx::core::base64_encode_with_alphabet(signer->public_key, vx::core::Base64Alphabet::Standard, true);
    vx::cloud::CallOptions options;
    options.bearer_token = token;
    options.signer = signer.get();
    auto introduced = vx::cloud::cloud_post_json(
        client, "key-escrow",
        nlohmann::json{{"action", "status"}, {"org_id", org}, {"device", {{"id", id}, {"pubkey", key}, {"name", "Desk"}}}},
        options);
    if (!introduced) return std::nullopt;
    clinic.devices.push_back(std::move(device));
  }
  return clinic;
}

// A batch's description as the sync engine sends it: `origin`'s numbers
// `from`..`to`, made at `now_ms`.
inline vx::sync::BatchMeta batch_meta(const std::string& origin, std::int64_t from, std::int64_t to,
                                      std::int64_t now_ms, std::size_t size) {
  vx::sync::BatchMeta meta;
  meta.id = vx::core::new_uuid7_text();
  meta.origin = origin;
  meta.from_seq = from;
  meta.to_seq = to;
  meta.size = size;
  meta.uploaded_by = origin;
  meta.created_at = now_ms;
  meta.max_hlc_ms = now_ms;
  return meta;
}

}  // namespace vx::cloudsvc::testing
