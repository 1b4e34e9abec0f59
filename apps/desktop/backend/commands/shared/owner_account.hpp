#pragma once
// The owner's cloud sign-in shared by the commands that act with the
// owner's account: the e-mail rule before anything is sent, the password
// exactly as typed, the one-time code when the account has two-step
// sign-in, and every failure as its cloud_ code. The token comes back in a
// buffer that wipes itself when dropped. Blocking; call it on the blocking
// pool with no lock held.

#include <expected>
#include <optional>
#include <string_view>

#include "app/app_error.hpp"
#include "vx/cloud/client.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::app {

// The access token, or cloud_bad_email (nothing sent) and the cloud codes.
std::expected<vx::core::SecretBytes, AppError> owner_cloud_sign_in(const vx::cloud::CloudClient& client,
                                                                   std::string_view email, std::string_view password,
                                                                   std::optional<std::string_view> code);

}  // namespace vx::app

#include "vx/cloud/signed.hpp"

namespace vx::app {

// A signer for one key release from a computer that must not use its own
// key: a fresh seed from the system's random source (internal "random number
// generator failed" when it gives none), a new version-7 id. Its seed is
// wiped when it is dropped.
std::expected<vx::cloud::DeviceSigner, AppError> new_one_time_signer();

}  // namespace vx::app
