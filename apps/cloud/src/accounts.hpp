#pragma once
// Owner accounts and their sign-in below "/auth/v1/": sign-up (when the
// configuration allows it), password sign-in (throttled per account and per
// address), refresh, and the two-step factors (enrol, challenge, verify,
// list, delete). Tokens are kept hashed, two-step secrets sealed.

#include <optional>
#include <string>

#include "context.hpp"

namespace vx::cloudsvc {

struct Session {
  std::int64_t account_id = 0;
  std::string email;
  std::string user_id;
  bool aal2 = false;
};

// "/auth/v1/<path>".
Handled auth_route(Ctx& ctx, const std::string& path);

// What "/auth/v1/<path>" earns from its header alone, before any body is
// read: the refusal of a call without the publishable key, of a route there
// is not, of a grant the token route does not take, of a sign-up the
// configuration does not allow and, with `sessions`, of a factors call
// without a valid session; none when the header passes.
std::expected<std::optional<Answer>, PgError> auth_head_refusal(Ctx& ctx, const std::string& path, bool sessions);

// The owner session of the request's "authorization: Bearer" token, if valid.
std::expected<std::optional<Session>, PgError> bearer_session(Ctx& ctx);

// Whether the account has a verified two-step factor (then calls need aal2).
std::expected<bool, PgError> has_verified_factor(PgTransaction& tx, std::int64_t account_id);

// Creates an account; "exists" when the e-mail is taken, "invalid" when the
// e-mail or password is unfit.
enum class CreateOutcome { Created, Exists, Invalid };
std::expected<CreateOutcome, PgError> create_account(PgTransaction& tx, const std::string& email,
                                                     const std::string& password, std::int64_t now_ms);

// The e-mail as accounts are keyed: trimmed, lower case.
std::string normal_email(std::string_view email);

}  // namespace vx::cloudsvc
