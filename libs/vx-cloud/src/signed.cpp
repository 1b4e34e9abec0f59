/*
 * Calls the service's functions over HTTP and, when the caller passes a signer, proves which
 * device is calling. A body goes to cloud_call directly or through cloud_post_json, then is
 * stamped, signed with the device's Ed25519 key, sent and parsed. The client's clock offset is
 * shared state: learn_offset writes it from parsed answers and the next signed attempt adds it to
 * the local clock. That is why an attempt refused for a stale timestamp is worth repeating once.
 */
#include "vx/cloud/signed.hpp"

#include "vx/cloud/answer.hpp"
#include "vx/cloud_wire/device_auth.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/device_seed.hpp"
#include "vx/platform/random.hpp"

namespace vx::cloud {

namespace {

using vx::core::Base64Alphabet;

constexpr std::string_view kFunctionsPath = "/functions/v1/";
constexpr std::string_view kStaleTimestamp = "stale_timestamp";

// Unpadded, so no "=" trails a value in the auth header, where "=" already separates names from
// values. A 64-byte signature becomes 86 characters.
std::string url_safe(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, Base64Alphabet::UrlSafe, /*padded=*/false);
}

// The refusal's code: a text "error" member of an object answer (empty
// included), else "error".
std::string refusal_code(const nlohmann::json& answer) {
  if (answer.is_object()) {
    auto it = answer.find("error");
    if (it != answer.end() && it->is_string()) return it->get<std::string>();
  }
  return "error";
}

// Every answer that tells the service's time teaches the offset, whatever its status.
void learn_offset(const CloudClient& client, const nlohmann::json& answer) {
  if (!answer.is_object()) return;
  auto it = answer.find("server_ms");
  if (it == answer.end()) return;
  // The difference is taken against the raw local clock, so a new answer replaces the old offset
  // and does not add to it. With server_ms 1000500 and a local clock at 1000000, the offset
  // becomes 500. A value json_int64 does not accept leaves the former offset standing.
  if (auto server_ms = json_int64(*it)) client.clock_offset_ms->store(*server_ms - client.clock->now_ms());
}

// Wipes a call's body (a password, a key) however the call ends.
struct WipedBody {
  // A reference, so the vector must outlive this object; the destructor wipes whatever size the
  // vector has by then.
  std::vector<std::uint8_t>& bytes;
  ~WipedBody() { vx::core::secure_zero(bytes.data(), bytes.size()); }
};

}  // namespace

vx::db::DbResult<DeviceSigner> load_device_signer(vx::db::Db& db) {
  auto seed = vx::db::load_device_seed(db);
  if (!seed) return std::unexpected(seed.error());
  // The stored seed must hold at least ED25519_SEED_BYTES bytes, because first() does not check
  // the length.
  return device_signer_from_seed(db.device_id(), seed->span().first<vx::core::ED25519_SEED_BYTES>());
}

DeviceSigner device_signer_from_seed(std::string device_id, std::span<const std::uint8_t, 32> seed) {
  DeviceSigner signer;
  signer.device_id = std::move(device_id);
  signer.seed = vx::core::SecretBytes(std::span<const std::uint8_t>(seed));
  // Derived from the same seed, so the public key cannot disagree with the key that signs.
  signer.public_key = vx::core::ed25519_keypair_from_seed(seed);
  return signer;
}

std::string signed_text(std::string_view method, std::string_view function_name, std::int64_t timestamp_ms,
                        std::string_view nonce, std::span<const std::uint8_t> body) {
  // The body is viewed as characters without a change, so the signature covers the exact bytes
  // that are sent. The timestamp is written in decimal, as in the header.
  return vx::cloud_wire::device_signed_text(method, function_name, std::to_string(timestamp_ms), nonce,
                                            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

std::string vx_auth_value(const DeviceSigner& signer, std::string_view function_name, std::int64_t timestamp_ms,
                          const NonceBytes& nonce, std::span<const std::uint8_t> body) {
  // Encoded once and used both in the signed text and in the header; the two must be identical for
  // the signature to verify.
  const std::string nonce_text = url_safe(nonce);
  // The method is fixed, so this value fits POST requests, which is what cloud_call sends.
  const std::string text = signed_text("POST", function_name, timestamp_ms, nonce_text, body);
  const auto signature = vx::core::ed25519_sign(
      signer.seed.span().first<vx::core::ED25519_SEED_BYTES>(),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return "VX1 device=" + signer.device_id + ";ts=" + std::to_string(timestamp_ms) + ";nonce=" + nonce_text +
         ";sig=" + url_safe(signature);
}

std::optional<NonceBytes> new_nonce() {
  NonceBytes nonce{};
  if (!vx::platform::fill_random(nonce)) return std::nullopt;
  // These two lines set the bits where a version 4 UUID keeps its version and variant; the other
  // bits stay random. A byte 0xAB here becomes 0x4B, and a byte 0xFF at index 8 becomes 0xBF.
  nonce[6] = static_cast<std::uint8_t>((nonce[6] & 0x0F) | 0x40);
  nonce[8] = static_cast<std::uint8_t>((nonce[8] & 0x3F) | 0x80);
  return nonce;
}

CloudResult<nlohmann::json> cloud_call(const CloudClient& client, std::string_view function_name,
                                       std::vector<std::uint8_t> body, std::string_view content_type,
                                       const CallOptions& options) {
  const std::string url = service_url(client.settings, std::string(kFunctionsPath) + std::string(function_name));
  const std::string what = "call " + std::string(function_name);
  const WipedBody wiped{body};
  for (int attempt = 1;; ++attempt) {
    vx::platform::HttpRequest request("POST", url);
    request.add_header("content-type", std::string(content_type));
    request.timeout = options.timeout;
    if (options.signer != nullptr) {
      // Each attempt is stamped and signed afresh: a retry never reuses a nonce.
      const std::int64_t timestamp = client.clock->now_ms() + client.clock_offset_ms->load();
      auto nonce = new_nonce();
      if (!nonce) return std::unexpected(CloudError::protocol("random generator failed"));
      request.add_header("x-vx-auth", vx_auth_value(*options.signer, function_name, timestamp, *nonce, body));
    }
    if (options.bearer_token) request.add_header("authorization", "Bearer " + std::string(*options.bearer_token));
    // Copied and not moved, because a second attempt signs and sends the same bytes again.
    request.body = body;

    auto response = cloud_send(client, request, what);
    if (!response) return std::unexpected(response.error());
    auto answer = parse_cloud_response(*response);
    if (!answer) return std::unexpected(answer.error());
    // Must come before the retry below: the refusal's own server_ms is what corrects the next
    // timestamp.
    learn_offset(client, answer->value);
    if (answer->success) return std::move(answer->value);
    std::string code = refusal_code(answer->value);
    // If the local clock is 600000 ms behind, the first answer sets the offset to about 600000 and
    // the second attempt is stamped with it. A second stale answer falls through and is returned
    // as an error, so the loop ends after two attempts at most.
    if (code == kStaleTimestamp && attempt == 1) continue;
    return std::unexpected(CloudError::service(std::move(code), std::move(answer->value), response->status));
  }
}

std::optional<std::string> compact_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

CloudResult<nlohmann::json> cloud_post_json(const CloudClient& client, std::string_view function_name,
                                            const nlohmann::json& value, const CallOptions& options) {
  auto text = compact_json(value);
  if (!text) return std::unexpected(CloudError::protocol("request is not UTF-8"));
  std::vector<std::uint8_t> body(text->begin(), text->end());
  // The text is wiped once its bytes are copied, and the copy is moved into cloud_call, which
  // wipes it in turn.
  vx::platform::wipe_text(*text);
  return cloud_call(client, function_name, std::move(body), "application/json", options);
}

}  // namespace vx::cloud
