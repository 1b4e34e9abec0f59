#pragma once
// The owner's account on the service's authentication interface
// ("/auth/v1/"): password sign-in, the account's factors, the second factor
// by a TOTP code, and the deletion of a factor. The client keeps no account
// state: tokens live in the caller's wiping buffers for one piece of work.
// Refusals carry the program's account codes and an empty object as body;
// this path neither learns the clock offset nor tries again. Thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/cloud/client.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::cloud {

struct Factor {
  std::string id;
  std::string factor_type;  // "totp" for an authenticator app
  bool verified = false;    // the status was exactly "verified"
};

struct AccountSession {
  vx::core::SecretBytes access_token;  // the token's text; wiped when dropped
  std::vector<Factor> factors;         // in the order of the sign-in answer
};

// The answer of `method` to "/auth/v1/<path>" with `body`, the publishable
// key and the token when given; a refusal is Service with its account code.
CloudResult<nlohmann::json> auth_request(const CloudClient& client, std::string_view method, std::string_view path,
                                         const nlohmann::json& body, std::optional<std::string_view> access_token);

// The access token of a password sign-in; Protocol "no access token" when the
// answer has no text "access_token".
CloudResult<vx::core::SecretBytes> password_sign_in(const CloudClient& client, std::string_view email,
                                                    std::string_view password);

// The password sign-in's token with the account's factors.
CloudResult<AccountSession> sign_in_with_factors(const CloudClient& client, std::string_view email,
                                                 std::string_view password);

// The token to use: the password sign-in's when the account has no verified
// TOTP factor, else the one the one-time code earns ("mfa_required", 401,
// without a code).
CloudResult<vx::core::SecretBytes> cloud_sign_in(const CloudClient& client, std::string_view email,
                                                 std::string_view password, std::optional<std::string_view> code);

// The token of the session signed in with both factors; a refused code is
// "bad_totp" with status 400.
CloudResult<vx::core::SecretBytes> mfa_verify_totp(const CloudClient& client, std::string_view access_token,
                                                   std::string_view factor_id, std::string_view code);

// Deletes a factor of the account; the answer is not read.
CloudResult<void> factor_delete(const CloudClient& client, std::string_view access_token, std::string_view factor_id);

// Wipes the session's token and frees its factors.
void drop_account_session(AccountSession& session);

}  // namespace vx::cloud
