#pragma once
// "key-escrow": the status of a clinic's escrowed key, and for the owner's
// account its deposit, the recovery wrap, the release log and the releases.
// An owner's call is where the service first meets a clinic and its
// computers: the organisation binds to the account on its first call that
// names it, and a computer the service does not know joins the account's
// organisation by the "device" object its call carries.

#include <optional>

#include "accounts.hpp"
#include "device_calls.hpp"

namespace vx::cloudsvc {

Handled key_escrow(Ctx& ctx, const SignedDevice& device, const std::optional<Session>& session, const json& body);

// The organisation an owner's account holds, if any.
std::expected<std::optional<std::string>, PgError> org_of_account(PgTransaction& tx, std::int64_t account_id);

}  // namespace vx::cloudsvc
