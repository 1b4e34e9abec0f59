#pragma once
// Reading the key-escrow function's answers to "status" and "set_recovery".
// Only the members the program acts on are read; whatever else the service
// sends, or a member of the wrong kind, reads as absent. Pure functions;
// thread-safe.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace vx::cloud {

struct EscrowStatus {
  bool present = false;                 // only for the JSON value true
  std::int64_t releases = 0;            // 0 unless a signed 64-bit integer
  std::optional<std::int64_t> set_at;   // none unless a signed 64-bit integer
};

// The status in `answer`; never fails: anything but an object reads as the defaults.
EscrowStatus read_escrow_status(const nlohmann::json& answer);

// The answer's "recovery_gen" when it is an integer in the signed 64-bit
// range (a negative one included); none for a fraction, a larger number,
// a text or no member.
std::optional<std::int64_t> read_recovery_gen(const nlohmann::json& answer);

}  // namespace vx::cloud
