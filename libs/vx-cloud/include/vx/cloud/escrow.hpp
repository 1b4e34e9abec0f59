#pragma once
// The key-escrow function's actions (log, status, deposit, set_recovery,
// release) and the doctor-administration function, each one call of 30
// seconds. Key escrow is signed by the device and carries the owner's token
// except for "status"; doctor-admin carries the token unsigned. Keys travel
// as padded standard base64. Thread-safe like the calls they make.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/cloud/client.hpp"
#include "vx/cloud/escrow_release.hpp"
#include "vx/cloud/signed.hpp"

namespace vx::cloud {

// What an owner's escrow call adds for a computer the service may not know
// yet: "org_id" with the clinic's id, and "device" with this signer's id and
// public key and the computer's name. The service binds the clinic to the
// owner's account on its first such call and takes the computer into it.
struct EscrowIntroduction {
  std::string_view org_id;
  std::string_view device_name;
};

// The escrow's log of key releases, as the service answers it.
CloudResult<nlohmann::json> escrow_log_call(const CloudClient& client, std::string_view owner_token,
                                            const DeviceSigner& signer,
                                            std::optional<EscrowIntroduction> introduction = std::nullopt);

// Whether a key is escrowed for this device's organisation, as answered.
CloudResult<nlohmann::json> escrow_status_call(const CloudClient& client, const DeviceSigner& signer);

// Leaves the 32-byte organisation data key with the owner's account, with
// its code-wrapped form ("wrapped_odk", sent when not empty): the wrap the
// service hands a joining computer until a new recovery code replaces it.
CloudResult<nlohmann::json> escrow_deposit_call(const CloudClient& client, std::string_view owner_token,
                                                const DeviceSigner& signer, std::span<const std::uint8_t, 32> odk,
                                                std::optional<EscrowIntroduction> introduction = std::nullopt,
                                                std::span<const std::uint8_t> wrapped_odk = {});

// Stores the key wrapped with a new recovery code.
CloudResult<nlohmann::json> escrow_set_recovery_call(const CloudClient& client, std::string_view owner_token,
                                                     const DeviceSigner& signer,
                                                     std::span<const std::uint8_t> wrapped_odk);

// Releases the escrowed key for `purpose`; "org_id" is sent when given, and
// "device" (this signer's id and public key with the name) when a name is.
CloudResult<EscrowRelease> escrow_release_call(const CloudClient& client, std::string_view owner_token,
                                               const DeviceSigner& signer, std::string_view purpose,
                                               std::optional<std::string_view> org_id,
                                               std::optional<std::string_view> device_name);

// Sends the doctors' request object and returns the service's answer.
CloudResult<nlohmann::json> doctor_admin_call(const CloudClient& client, std::string_view owner_token,
                                              const nlohmann::json& request);

}  // namespace vx::cloud
