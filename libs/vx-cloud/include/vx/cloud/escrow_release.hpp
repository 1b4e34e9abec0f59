#pragma once
// Reading the key-escrow function's answer to a release: the organisation
// data key (only from padded standard base64 of exactly 32 bytes), the key
// wrapped with the recovery code, and the members that come with them.
// Pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/cloud/error.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::cloud {

struct EscrowRelease {
  vx::core::SecretBytes odk;                      // 32 bytes
  std::optional<std::vector<std::uint8_t>> wrapped_odk;
  std::string org_id;                             // empty unless a text
  std::int64_t recovery_gen = 1;                  // 1 unless a signed 64-bit integer
  std::string alert = "not_needed";               // unless a text (an empty one included)
};

// The release in `answer`, or Protocol "no key in the answer" when it is not
// an object whose "odk" decodes to 32 bytes. Nothing else can fail it.
CloudResult<EscrowRelease> read_escrow_release(const nlohmann::json& answer);

}  // namespace vx::cloud
