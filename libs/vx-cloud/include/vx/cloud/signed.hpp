#pragma once
// Calls to the service's named functions: one POST to
// "/functions/v1/<name>", carrying the owner's account token and/or this
// device's signature in "x-vx-auth" (scheme "VX1": method, function name,
// timestamp, one-time nonce and the digest of the body, signed with the
// device's Ed25519 seed). A refusal for a stale timestamp teaches the clock
// offset and gets one more attempt. Calls may run on many threads at once
// with one client and one signer; the signer is only read.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/cloud/client.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/core/signing.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {
class Db;
}

namespace vx::cloud {

// This device's signing identity; the seed is wiped when the signer goes.
struct DeviceSigner {
  std::string device_id;
  vx::core::SecretBytes seed;  // 32 bytes
  vx::core::Ed25519PublicKey public_key{};
};

struct CallOptions {
  // An account access token: "authorization: Bearer <token>". A view: the
  // caller keeps the token in its own wiping buffer.
  std::optional<std::string_view> bearer_token = std::nullopt;
  const DeviceSigner* signer = nullptr;  // signs the call when set
  std::chrono::nanoseconds timeout = vx::platform::kDefaultHttpTimeout;
};

// The 16 random bytes of a version-4 UUID, a nonce's raw form.
using NonceBytes = std::array<std::uint8_t, 16>;

// The signer of the open database's device, or the key store's error unchanged.
vx::db::DbResult<DeviceSigner> load_device_signer(vx::db::Db& db);

// A signer for a device id and a 32-byte seed (the public key derived from it).
DeviceSigner device_signer_from_seed(std::string device_id, std::span<const std::uint8_t, 32> seed);

// The six lines that are signed: "VX1", the method, "/" and the function's
// name, the timestamp, the nonce and the body's SHA-256 in lower-case hex.
std::string signed_text(std::string_view method, std::string_view function_name, std::int64_t timestamp_ms,
                        std::string_view nonce, std::span<const std::uint8_t> body);

// The value of "x-vx-auth" for one attempt of a POST to `function_name`.
std::string vx_auth_value(const DeviceSigner& signer, std::string_view function_name, std::int64_t timestamp_ms,
                          const NonceBytes& nonce, std::span<const std::uint8_t> body);

// A fresh nonce: random bytes with the version-4 and variant bits set; none
// when the random source fails.
std::optional<NonceBytes> new_nonce();

// One call of `function_name` with `body` (sent exactly as given) of type
// `content_type`: the JSON answer of a success, or the CloudError.
CloudResult<nlohmann::json> cloud_call(const CloudClient& client, std::string_view function_name,
                                       std::vector<std::uint8_t> body, std::string_view content_type,
                                       const CallOptions& options);

// cloud_call with `value` written as compact JSON (object keys in ascending
// byte order) of type "application/json". Texts that are not UTF-8 fail with
// Protocol "request is not UTF-8" before anything is sent.
CloudResult<nlohmann::json> cloud_post_json(const CloudClient& client, std::string_view function_name,
                                            const nlohmann::json& value, const CallOptions& options);

// The JSON text of `value` as cloud_post_json sends it, or none when a text
// in it is not UTF-8.
std::optional<std::string> compact_json(const nlohmann::json& value);

}  // namespace vx::cloud
