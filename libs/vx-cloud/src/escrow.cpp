/*
 * Composes the calls to the key escrow function and one to the doctor administration function.
 * Each escrow call builds a JSON body whose "action" picks the operation and passes it to
 * send_escrow, which posts it and wipes it. The call options decide who is asking: a device signer
 * goes with each escrow call, and an owner token with all of them but the status call. A release
 * is read into its own type here, while the other calls return the JSON answer as it came.
 */
#include "vx/cloud/escrow.hpp"

#include "vx/cloud/answer.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloud {

namespace {

constexpr std::string_view kEscrow = "key-escrow";

// With padding, a 32-byte key becomes 44 characters, the last of them "=".
std::string standard_base64(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::Standard, /*padded=*/true);
}

// The options keep only the signer's address, so the signer must live until the call returns.
CallOptions escrow_options(std::optional<std::string_view> owner_token, const DeviceSigner& signer) {
  return CallOptions{owner_token, &signer, vx::platform::kDefaultHttpTimeout};
}

// Sends `body` and wipes the texts it held (a key) however the call ends.
CloudResult<nlohmann::json> send_escrow(const CloudClient& client, nlohmann::json body, const CallOptions& options) {
  // The result waits in a local so that the wipe runs after the post and before the return.
  // Callers move their body in, which avoids leaving a second tree with the key's text behind.
  auto answer = cloud_post_json(client, kEscrow, body, options);
  wipe_json(body);
  return answer;
}

// The id and public key come from the same signer that goes into the call options, so the body
// describes the device making the call.
nlohmann::json device_object(const DeviceSigner& signer, std::string_view name) {
  return {{"id", signer.device_id}, {"pubkey", standard_base64(signer.public_key)}, {"name", std::string(name)}};
}

// "org_id" and "device" are added together or not at all; without an introduction the body stays
// as it was.
void introduce(nlohmann::json& body, const DeviceSigner& signer, const std::optional<EscrowIntroduction>& introduction) {
  if (!introduction) return;
  body["org_id"] = std::string(introduction->org_id);
  body["device"] = device_object(signer, introduction->device_name);
}

}  // namespace

CloudResult<nlohmann::json> escrow_log_call(const CloudClient& client, std::string_view owner_token,
                                            const DeviceSigner& signer, std::optional<EscrowIntroduction> introduction) {
  nlohmann::json body = {{"action", "log"}};
  introduce(body, signer, introduction);
  return send_escrow(client, std::move(body), escrow_options(owner_token, signer));
}

// No owner token is needed: the device signer alone stands for the caller.
CloudResult<nlohmann::json> escrow_status_call(const CloudClient& client, const DeviceSigner& signer) {
  return send_escrow(client, {{"action", "status"}}, escrow_options(std::nullopt, signer));
}

// The type fixes the plain key at 32 bytes. Its base64 text is wiped with the body, but the
// caller's own bytes are not touched and remain the caller's to clear.
CloudResult<nlohmann::json> escrow_deposit_call(const CloudClient& client, std::string_view owner_token,
                                                const DeviceSigner& signer, std::span<const std::uint8_t, 32> odk,
                                                std::optional<EscrowIntroduction> introduction,
                                                std::span<const std::uint8_t> wrapped_odk) {
  nlohmann::json body = {{"action", "deposit"}, {"odk", standard_base64(odk)}};
  // An empty span means there is no wrapped key, and the member is left out rather than sent as an
  // empty text.
  if (!wrapped_odk.empty()) body["wrapped_odk"] = standard_base64(wrapped_odk);
  introduce(body, signer, introduction);
  return send_escrow(client, std::move(body), escrow_options(owner_token, signer));
}

// Only the wrapped form of the key travels in this call.
CloudResult<nlohmann::json> escrow_set_recovery_call(const CloudClient& client, std::string_view owner_token,
                                                     const DeviceSigner& signer,
                                                     std::span<const std::uint8_t> wrapped_odk) {
  return send_escrow(client, {{"action", "set_recovery"}, {"wrapped_odk", standard_base64(wrapped_odk)}},
                     escrow_options(owner_token, signer));
}

CloudResult<EscrowRelease> escrow_release_call(const CloudClient& client, std::string_view owner_token,
                                               const DeviceSigner& signer, std::string_view purpose,
                                               std::optional<std::string_view> org_id,
                                               std::optional<std::string_view> device_name) {
  nlohmann::json body = {{"action", "release"}, {"purpose", std::string(purpose)}};
  // Unlike in an introduction, the organisation and the device are independent here, and either
  // may be sent without the other.
  if (org_id) body["org_id"] = std::string(*org_id);
  if (device_name) body["device"] = device_object(signer, *device_name);
  auto answer = send_escrow(client, std::move(body), escrow_options(owner_token, signer));
  if (!answer) return std::unexpected(answer.error());
  // The release takes its own copy of the key before the answer is wiped; in the other order there
  // would be nothing left to decode. The wipe also runs when the reading failed.
  auto release = read_escrow_release(*answer);
  wipe_json(*answer);
  return release;
}

// Goes out under the owner token alone, with no device signer, and sends the request as the caller
// built it.
CloudResult<nlohmann::json> doctor_admin_call(const CloudClient& client, std::string_view owner_token,
                                              const nlohmann::json& request) {
  return cloud_post_json(client, "doctor-admin", request,
                         CallOptions{owner_token, nullptr, vx::platform::kDefaultHttpTimeout});
}

}  // namespace vx::cloud
