/*
 * Signs owners in and manages their sessions and two-step factors, with all lasting state in
 * database tables reached through the request's transaction. auth_route runs the header checks
 * first, then parses the body and hands it to one handler; password, refresh, sign-up and an
 * accepted code all end in session_answer, which stores and returns a token pair. Password and
 * code checks share one throttle: throttle_of locks and counts before the check, note_failure
 * records a failed one afterwards, and both need the same transaction. Database errors travel as
 * the unexpected value, while refusals are ordinary answers.
 */
#include "accounts.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "secrets.hpp"
#include "vx/cloud_wire/totp.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_hash.hpp"

namespace vx::cloudsvc {

namespace {

// Five minutes, in milliseconds like the other times kept in the database.
constexpr std::int64_t kChallengeLifeMs = 300'000;
constexpr std::int64_t kThrottleWindowMs = 15 * 60 * 1000;
constexpr std::int64_t kAccountFailures = 10;   // per account within the window
constexpr std::int64_t kAddressFailures = 50;   // per address within the window
// Past this many distinct failing addresses the account's lock holds for all.
constexpr std::int64_t kAccountAddresses = 5;
// The first key of the throttle's advisory locks (the second is the key's hash).
constexpr std::int64_t kThrottleLockClass = 0x5154;
// Both password limits count bytes, not characters.
constexpr std::size_t kMinPassword = 8;
// Checked before any hashing, so an oversized password costs no hash work.
constexpr std::size_t kMaxSecretText = 1024;

// Keeps empty parts: "factors//verify" gives "factors", "" and "verify", and an empty text gives
// one empty part. The result therefore has at least one element.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

Answer rate_limited() {
  return auth_refusal(429, "over_request_rate_limit", "Too many attempts, try again later");
}

struct FactorRow {
  std::string id;
  bool verified = false;
  // Sealed under the configuration's seal_secret together with the factor's id, so opening it
  // needs the same id.
  std::string sealed;
};

// The id breaks ties between factors created in the same millisecond, which keeps the order stable
// from call to call.
std::expected<std::vector<FactorRow>, PgError> factors_of(PgTransaction& tx, std::int64_t account_id) {
  auto rows = tx.exec("SELECT id, verified, sealed_secret FROM factors WHERE account_id = $1 ORDER BY created_ms, id",
                      {account_id});
  if (!rows) return std::unexpected(rows.error());
  std::vector<FactorRow> out;
  for (int i = 0; i < rows->rows(); ++i) out.push_back({rows->text(i, 0), rows->boolean(i, 1), rows->bytes(i, 2)});
  return out;
}

// The user as clients see it, without any secret. "factors" is left out when there are none, so a
// reader of that key needs a default, as the list route has.
std::expected<json, PgError> user_json(PgTransaction& tx, const Session& s) {
  auto factors = factors_of(tx, s.account_id);
  if (!factors) return std::unexpected(factors.error());
  json user = {{"id", s.user_id}, {"email", s.email}};
  json list = json::array();
  for (const FactorRow& f : *factors) {
    list.push_back({{"id", f.id}, {"factor_type", "totp"}, {"status", f.verified ? "verified" : "unverified"}});
  }
  if (!list.empty()) user["factors"] = list;
  return user;
}

// A new access and refresh token pair for the account.
Handled session_answer(Ctx& ctx, const Session& s, bool aal2) {
  // The plain tokens exist only here and in the answer; the table gets their hashes, and later
  // lookups hash what the client sends.
  const std::string access = random_token(32);
  const std::string refresh = random_token(32);
  // The configuration counts seconds and the table milliseconds: a life of 3600 becomes 3,600,000.
  const std::int64_t life_ms = ctx.config.token_life_s * 1000;
  for (const auto& [token, kind, until] : {std::tuple{access, "access", ctx.now_ms + life_ms},
                                          std::tuple{refresh, "refresh", ctx.now_ms + ctx.config.refresh_life_s * 1000}}) {
    const std::string hash = token_hash(token);
    // The level stored is the parameter, not s.aal2: after an accepted code the old session may
    // still say false while the new pair must say true.
    auto kept = ctx.tx.exec("INSERT INTO sessions (token_hash, kind, account_id, aal2, expires_ms) VALUES ($1, $2, $3, $4, $5)",
                            {Bytes{hash}, std::string(kind), s.account_id, aal2, until});
    if (!kept) return std::unexpected(kept.error());
  }
  // Expired sessions go as new ones come.
  if (auto swept = ctx.tx.exec("DELETE FROM sessions WHERE expires_ms <= $1", {ctx.now_ms}); !swept) {
    return std::unexpected(swept.error());
  }
  // Read after the caller's changes in the same transaction, so a factor verified by this very
  // request is already listed as verified.
  auto user = user_json(ctx.tx, s);
  if (!user) return std::unexpected(user.error());
  return answer(200, json{{"access_token", access},
                          {"token_type", "bearer"},
                          {"expires_in", ctx.config.token_life_s},
                          {"refresh_token", refresh},
                          {"user", *user}});
}

// What the throttle knows of one sign-in, read under the locks of its
// account and its address (held to the end of the request's transaction),
// so any number of tries in flight at once count one after another.
struct Throttle {
  std::int64_t account_failures = 0;  // of the account, from any address
  std::int64_t account_addresses = 0; // distinct addresses those came from
  bool address_failed_account = false;  // this address is one of them
  std::int64_t address_failures = 0;  // of this address, for any account

  // Ten account failures from two addresses stop those two, while a third address that has not
  // failed may still try. Once the failures come from six addresses, every address is stopped.
  // Fifty failures from one address stop it for any account, whatever the account's own count.
  bool limited() const {
    return address_failures >= kAddressFailures ||
           (account_failures >= kAccountFailures &&
            (address_failed_account || account_addresses > kAccountAddresses));
  }
};

// The e-mail must already be in normal form, since its text is part of the key: two spellings
// would be locked and counted apart.
std::expected<Throttle, PgError> throttle_of(Ctx& ctx, const std::string& email) {
  const std::string account = "account:" + email;
  const std::string address = "address:" + ctx.call.remote_addr;
  // Always the account's lock first, then the address's: no two requests
  // wait on each other crosswise.
  for (const std::string* key : {&account, &address}) {
    // Keys with equal hashes share a lock, but the counts below compare the full key text and stay
    // separate.
    if (auto locked = ctx.tx.exec("SELECT pg_advisory_xact_lock($1, hashtext($2))", {kThrottleLockClass, *key});
        !locked) {
      return std::unexpected(locked.error());
    }
  }
  // One query counts both keys: the first three columns look at the account's rows, the last at
  // the address's rows. A failure exactly 15 minutes old no longer counts, which matches the
  // cut-off of the sweep in note_failure.
  auto counted = ctx.tx.exec(
      "SELECT count(*) FILTER (WHERE key = $1), count(DISTINCT address) FILTER (WHERE key = $1), "
      "count(*) FILTER (WHERE key = $1 AND address = $3), count(*) FILTER (WHERE key = $2) "
      "FROM sign_in_failures WHERE key IN ($1, $2) AND at_ms > $4",
      {account, address, ctx.call.remote_addr, ctx.now_ms - kThrottleWindowMs});
  if (!counted) return std::unexpected(counted.error());
  return Throttle{counted->integer(0, 0), counted->integer(0, 1), counted->integer(0, 2) > 0, counted->integer(0, 3)};
}

// Records a failure counted in `before`; when it starts the account's lock
// (for the failing addresses, or for every address) and the account exists,
// its owner is told from where.
std::expected<void, PgError> note_failure(Ctx& ctx, const std::string& email, const Throttle& before,
                                          bool account_exists) {
  // Each failure makes two rows. The account's row names the address, so distinct addresses can be
  // counted and listed; the address's row leaves it NULL because its key already holds it.
  auto noted = ctx.tx.exec("INSERT INTO sign_in_failures (key, at_ms, address) VALUES ($1, $3, $4), ($2, $3, NULL)",
                           {"account:" + email, "address:" + ctx.call.remote_addr, ctx.now_ms, ctx.call.remote_addr});
  if (!noted) return std::unexpected(noted.error());
  // Removes expired rows of every key, and only rows that throttle_of would no longer count.
  auto swept = ctx.tx.exec("DELETE FROM sign_in_failures WHERE at_ms <= $1", {ctx.now_ms - kThrottleWindowMs});
  if (!swept) return std::unexpected(swept.error());
  // `before` was read ahead of the insert, so this failure is added by hand. The locks taken by
  // throttle_of are still held, so no other try on this account can have changed the counts in
  // between.
  const std::int64_t failures = before.account_failures + 1;
  // A repeat from an address already among the failing ones adds no new address.
  const std::int64_t addresses = before.account_addresses + (before.address_failed_account ? 0 : 1);
  // Equality, not "at least", so the mail goes out when the tenth failure arrives and not again
  // for the eleventh. If nine failures came from five addresses and the tenth comes from a sixth,
  // both flags are set. If twelve came from five and a sixth address then fails, only the lock for
  // all starts.
  const bool locked_for_some = failures == kAccountFailures;
  // Either this failure reached the count with enough addresses, or it
  // brought the address past the bound with the count reached.
  const bool locked_for_all =
      failures >= kAccountFailures && addresses > kAccountAddresses &&
      (locked_for_some || (addresses == kAccountAddresses + 1 && !before.address_failed_account));
  // The failure is already recorded at this point, so an e-mail without an account is throttled
  // just like one with an account; only the mail depends on the account.
  if (!account_exists || (!locked_for_some && !locked_for_all)) return {};
  // Runs after the insert and the sweep, so the list includes the address of this failure and none
  // that has aged out.
  auto listed = ctx.tx.exec(
      "SELECT string_agg(DISTINCT address, ', ' ORDER BY address) FROM sign_in_failures WHERE key = $1 AND at_ms > $2",
      {"account:" + email, ctx.now_ms - kThrottleWindowMs});
  if (!listed) return std::unexpected(listed.error());
  const std::string from = listed->text(0, 0);
  const std::string minutes = std::to_string(kThrottleWindowMs / 60'000);
  // The wider lock goes first: when both start at once, the owner gets one mail, and it describes
  // the lock that holds everywhere.
  if (locked_for_all) {
    ctx.outbox.push_back({email, "Quillora: sign-in to your account is held back",
                          std::to_string(failures) + " sign-ins to your account failed within " + minutes +
                              " minutes, from " + std::to_string(addresses) + " addresses: " + from +
                              ". Sign-in is held back from every address for up to " + minutes +
                              " minutes. If this was not you, change your account's password once it is open again."});
  } else {
    ctx.outbox.push_back({email, "Quillora: sign-in to your account is held back",
                          std::to_string(failures) + " sign-ins to your account failed within " + minutes +
                              " minutes, from: " + from + ". Sign-in from there is held back for up to " + minutes +
                              " minutes; from elsewhere your password still works."});
  }
  return {};
}

// A dummy hash verified when no account matches, so the answer's time does
// not tell which e-mails have accounts.
const std::string& decoy_hash() {
  // Hashed once, at the first call, and reused after that; making it anew each time would add the
  // cost of a second hash to the unknown-account path.
  static const std::string hash = vx::core::hash_secret("decoy password of no account").value_or("");
  return hash;
}

// Order matters here: the throttle's locks come before the password check and stay held through
// note_failure, so parallel guesses cannot all pass on the same old count.
Handled password_sign_in(Ctx& ctx, const json& body) {
  const std::string email = normal_email(text_or_empty(body, "email"));
  const std::string password = text_or_empty(body, "password");
  auto throttle = throttle_of(ctx, email);
  if (!throttle) return std::unexpected(throttle.error());
  // A try refused here is neither checked nor recorded, so retrying while held back does not
  // prolong the hold.
  if (throttle->limited()) return rate_limited();
  auto row = ctx.tx.exec("SELECT id, user_id, password_hash FROM accounts WHERE email = $1", {email});
  if (!row) return std::unexpected(row.error());
  const bool found = row->rows() == 1;
  // `found` comes last on purpose: the hash is verified whether or not the account exists, and a
  // password that happens to match the decoy still fails. An oversized password skips the hash and
  // counts as a failure.
  const bool valid = password.size() <= kMaxSecretText &&
                     vx::core::verify_secret(password, found ? row->text(0, 2) : decoy_hash()) && found;
  if (!valid) {
    if (auto noted = note_failure(ctx, email, *throttle, found); !noted) return std::unexpected(noted.error());
    // A wrong password and an unknown e-mail get the same refusal.
    return auth_refusal(400, "invalid_credentials", "Invalid login credentials");
  }
  // A password alone gives the lower level, even when the account has a verified factor; the
  // client raises it through the verify route.
  return session_answer(ctx, Session{row->integer(0, 0), email, row->text(0, 1), false}, false);
}

// The lookup and the removal are one DELETE with RETURNING, so of two requests bringing the same
// token only one gets the row and the other is refused. The kind test keeps an access token from
// being used here.
Handled refresh_sign_in(Ctx& ctx, const json& body) {
  const std::string token = text_or_empty(body, "refresh_token");
  // A refresh token is used once: taking it removes it.
  auto taken = ctx.tx.exec(
      "DELETE FROM sessions s USING accounts a WHERE s.token_hash = $1 AND s.kind = 'refresh' AND s.expires_ms > $2 "
      "AND a.id = s.account_id RETURNING a.id, a.email, a.user_id, s.aal2",
      {Bytes{token_hash(token)}, ctx.now_ms});
  if (!taken) return std::unexpected(taken.error());
  if (taken->rows() != 1) return auth_refusal(400, "refresh_token_not_found", "Invalid Refresh Token");
  // The level passes from the old token to the new pair, so a two-step session stays one without a
  // fresh code.
  const bool aal2 = taken->boolean(0, 3);
  return session_answer(ctx, Session{taken->integer(0, 0), taken->text(0, 1), taken->text(0, 2), aal2}, aal2);
}

Handled sign_up(Ctx& ctx, const json& body) {
  if (!ctx.config.signup) return auth_refusal(403, "signup_disabled", "Signups not allowed for this instance");
  // Normalised before creation, so the read-back below looks for the same text create_account
  // stores.
  const std::string email = normal_email(text_or_empty(body, "email"));
  auto made = create_account(ctx.tx, email, text_or_empty(body, "password"), ctx.now_ms);
  if (!made) return std::unexpected(made.error());
  if (*made == CreateOutcome::Invalid) {
    return auth_refusal(422, "validation_failed", "A valid e-mail and a password of at least 8 characters are needed");
  }
  if (*made == CreateOutcome::Exists) return auth_refusal(422, "user_already_exists", "User already registered");
  // create_account reports only an outcome, so the new ids are read back within the same
  // transaction.
  auto row = ctx.tx.exec("SELECT id, user_id FROM accounts WHERE email = $1", {email});
  if (!row) return std::unexpected(row.error());
  return session_answer(ctx, Session{row->integer(0, 0), email, row->text(0, 1), false}, false);
}

// Every route here needs a session, and factors are loaded for that session's account alone. The
// collection routes are settled first; what follows them requires an existing factor id in
// parts[1].
Handled factors_route(Ctx& ctx, const std::vector<std::string>& parts, const json& body) {
  auto session = bearer_session(ctx);
  if (!session) return std::unexpected(session.error());
  if (!*session) return auth_refusal(401, "bad_jwt", "invalid JWT");
  const Session& s = **session;
  auto factors = factors_of(ctx.tx, s.account_id);
  if (!factors) return std::unexpected(factors.error());
  const bool has_verified = std::any_of(factors->begin(), factors->end(), [](const FactorRow& f) { return f.verified; });
  const std::string& method = ctx.call.method;

  if (parts.size() == 1 && method == "GET") {
    auto user = user_json(ctx.tx, s);
    if (!user) return std::unexpected(user.error());
    return answer(200, json{{"factors", user->value("factors", json::array())}});
  }
  if (parts.size() == 1 && method == "POST") {
    // The first factor can be added with a password session. Once one is verified, a further one
    // needs aal2; otherwise someone with only the password could enrol a factor of their own and
    // raise the session with it.
    if (has_verified && !s.aal2) return auth_refusal(403, "insufficient_aal", "AAL2 required");
    if (!body.is_object()) return auth_refusal(400, "validation_failed", "A JSON object is needed");
    // 20 bytes are 160 bits, which give 32 base32 characters without padding.
    std::uint8_t secret[20];
    randombytes_buf(secret, sizeof secret);
    // Made before the insert because sealing takes the id.
    const std::string id = vx::core::new_uuid7_text();
    auto sealed = seal(ctx.config.seal_secret, id, secret);
    const std::string text = vx::cloud_wire::base32_encode(secret);
    // Wiped before the result of sealing is looked at, so the error return leaves no copy in this
    // buffer either.
    sodium_memzero(secret, sizeof secret);
    if (!sealed) return refusal(500, "internal");
    // Starts unverified, and an absent friendly_name is stored as NULL.
    auto kept = ctx.tx.exec(
        "INSERT INTO factors (id, account_id, sealed_secret, verified, friendly_name, created_ms) "
        "VALUES ($1, $2, $3, false, $4, $5)",
        {id, s.account_id, Bytes{*sealed}, text_of(body, "friendly_name") ? PgParam(*text_of(body, "friendly_name")) : PgParam(nullptr),
         ctx.now_ms});
    if (!kept) return std::unexpected(kept.error());
    // The one answer that carries the secret; the lists show only id, type and status.
    return answer(200, json{{"id", id},
                            {"type", "totp"},
                            {"totp", {{"secret", text}, {"uri", "otpauth://totp/Quillora:" + s.email + "?secret=" + text + "&issuer=Quillora"}}}});
  }
  // The search covers the session's own factors, so another account's id gives the same 404 as an
  // unknown one. The size test guards parts[1] for calls to "factors" with other methods.
  auto factor = std::find_if(factors->begin(), factors->end(), [&](const FactorRow& f) { return parts.size() > 1 && f.id == parts[1]; });
  if (factor == factors->end()) return auth_refusal(404, "mfa_factor_not_found", "Factor not found");

  if (parts.size() == 2 && method == "DELETE") {
    // An enrolment never completed can be dropped at the lower level, but removing a verified
    // factor would undo the second step and so needs aal2.
    if (factor->verified && !s.aal2) return auth_refusal(403, "insufficient_aal", "AAL2 required");
    auto gone = ctx.tx.exec("DELETE FROM factors WHERE id = $1 AND account_id = $2", {factor->id, s.account_id});
    if (!gone) return std::unexpected(gone.error());
    return answer(200, json{{"id", factor->id}});
  }
  if (parts.size() == 3 && parts[2] == "challenge" && method == "POST") {
    const std::string id = vx::core::new_uuid7_text();
    auto kept = ctx.tx.exec("INSERT INTO challenges (id, factor_id, expires_ms) VALUES ($1, $2, $3)",
                            {id, factor->id, ctx.now_ms + kChallengeLifeMs});
    if (!kept) return std::unexpected(kept.error());
    // Clears expired challenges of all factors; the one just added lies five minutes ahead and
    // stays.
    if (auto swept = ctx.tx.exec("DELETE FROM challenges WHERE expires_ms <= $1", {ctx.now_ms}); !swept) {
      return std::unexpected(swept.error());
    }
    // The client gets seconds, while the table keeps milliseconds.
    return answer(200, json{{"id", id}, {"type", "totp"}, {"expires_at", (ctx.now_ms + kChallengeLifeMs) / 1000}});
  }
  if (parts.size() == 3 && parts[2] == "verify" && method == "POST") {
    // The keys are the same as for password sign-in, so wrong codes and wrong passwords add up to
    // one count.
    auto throttle = throttle_of(ctx, s.email);
    if (!throttle) return std::unexpected(throttle.error());
    if (throttle->limited()) return rate_limited();
    // The challenge must belong to the factor in the path. A wrong code does not use it up, so it
    // can be tried again until it expires or the throttle stops it.
    auto challenge = ctx.tx.exec("SELECT 1 FROM challenges WHERE id = $1 AND factor_id = $2 AND expires_ms > $3",
                                 {text_or_empty(body, "challenge_id"), factor->id, ctx.now_ms});
    if (!challenge) return std::unexpected(challenge.error());
    if (challenge->rows() != 1) return auth_refusal(422, "mfa_challenge_expired", "Challenge not found or expired");
    // The factor's row is held to the commit: two processes given one code
    // at once take turns, and the second finds its step used.
    auto held = ctx.tx.exec("SELECT coalesce(last_step, -1) FROM factors WHERE id = $1 FOR UPDATE", {factor->id});
    if (!held) return std::unexpected(held.error());
    // Another request may have deleted the factor after the list above was read, and then there is
    // no row to lock.
    if (held->rows() != 1) return auth_refusal(404, "mfa_factor_not_found", "Factor not found");
    // A failure to open the secret is the service's error and is not counted against the account.
    auto secret = open_sealed(ctx.config.seal_secret, factor->id, factor->sealed);
    if (!secret) return refusal(500, "internal");
    // Gets the last used step as well as the code, with -1 standing for a factor that has had
    // none.
    const auto step =
        vx::cloud_wire::totp_accepted_step(secret->span(), ctx.now_ms, text_or_empty(body, "code"), held->integer(0, 0));
    if (!step) {
      // The account is known to exist because a valid session named it.
      if (auto noted = note_failure(ctx, s.email, *throttle, true); !noted) return std::unexpected(noted.error());
      return auth_refusal(422, "mfa_verification_failed", "Invalid TOTP code entered");
    }
    auto used = ctx.tx.exec("DELETE FROM challenges WHERE id = $1", {text_or_empty(body, "challenge_id")});
    if (!used) return std::unexpected(used.error());
    // The first accepted code turns the enrolment into a verified factor. Saving the step together
    // with it is what makes the same code fail next time.
    auto verified = ctx.tx.exec("UPDATE factors SET verified = true, last_step = $2 WHERE id = $1", {factor->id, *step});
    if (!verified) return std::unexpected(verified.error());
    // Issues a new pair at aal2; the token that made this call keeps its old level.
    return session_answer(ctx, s, true);
  }
  return auth_refusal(404, "not_found", "Not found");
}

}  // namespace

std::string normal_email(std::string_view email) {
  std::size_t a = 0, b = email.size();
  while (a < b && std::isspace(static_cast<unsigned char>(email[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(email[b - 1]))) --b;
  std::string out(email.substr(a, b - a));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::expected<CreateOutcome, PgError> create_account(PgTransaction& tx, const std::string& email,
                                                     const std::string& password, std::int64_t now_ms) {
  const std::string key = normal_email(email);
  const auto at = key.find('@');
  // Only the first "@" is looked at, and it needs something on both sides: "a@b" passes, "@b" and
  // "a@" do not.
  if (key.size() > 254 || at == std::string::npos || at == 0 || at + 1 >= key.size() ||
      password.size() < kMinPassword || password.size() > kMaxSecretText) {
    return CreateOutcome::Invalid;
  }
  auto hash = vx::core::hash_secret(password);
  if (!hash) return std::unexpected(PgError{"the password could not be hashed", {}});
  // The insert itself decides whether the e-mail is free. Of two sign-ups at once, one adds the
  // row and the other affects none, with no gap between a check and a write.
  auto made = tx.exec(
      "INSERT INTO accounts (user_id, email, password_hash, created_ms) VALUES ($1, $2, $3, $4) "
      "ON CONFLICT (email) DO NOTHING",
      {vx::core::new_uuid7_text(), key, *hash, now_ms});
  if (!made) return std::unexpected(made.error());
  return made->affected() == 1 ? CreateOutcome::Created : CreateOutcome::Exists;
}

// Keeps three results apart: a database error, an empty optional for a missing or invalid token,
// and the session.
std::expected<std::optional<Session>, PgError> bearer_session(Ctx& ctx) {
  const std::string value = ctx.call.header("authorization");
  if (!value.starts_with("Bearer ")) return std::optional<Session>();
  auto row = ctx.tx.exec(
      "SELECT a.id, a.email, a.user_id, s.aal2 FROM sessions s JOIN accounts a ON a.id = s.account_id "
      "WHERE s.token_hash = $1 AND s.kind = 'access' AND s.expires_ms > $2",
      {Bytes{token_hash(value.substr(7))}, ctx.now_ms});
  if (!row) return std::unexpected(row.error());
  if (row->rows() != 1) return std::optional<Session>();
  return Session{row->integer(0, 0), row->text(0, 1), row->text(0, 2), row->boolean(0, 3)};
}

std::expected<bool, PgError> has_verified_factor(PgTransaction& tx, std::int64_t account_id) {
  // exists yields exactly one row, true or false, so row 0 can be read without checking the count.
  auto row = tx.exec("SELECT exists (SELECT 1 FROM factors WHERE account_id = $1 AND verified)", {account_id});
  if (!row) return std::unexpected(row.error());
  return row->boolean(0, 0);
}

std::expected<std::optional<Answer>, PgError> auth_head_refusal(Ctx& ctx, const std::string& path, bool sessions) {
  if (ctx.call.header("apikey") != ctx.config.api_key) return auth_refusal(401, "no_api_key", "Invalid API key");
  const std::string& method = ctx.call.method;
  if (path == "token" && method == "POST") {
    const std::string grant = ctx.call.param("grant_type");
    if (grant != "password" && grant != "refresh_token") {
      return auth_refusal(400, "unsupported_grant_type", "Unsupported grant type");
    }
    return std::nullopt;
  }
  if (path == "signup" && method == "POST") {
    if (!ctx.config.signup) return auth_refusal(403, "signup_disabled", "Signups not allowed for this instance");
    return std::nullopt;
  }
  if (path == "user" && method == "GET") return std::nullopt;
  if (path == "factors" || path.starts_with("factors/")) {
    // Without `sessions` the lookup is left to factors_route, which does it anyway, so auth_route
    // does not query twice.
    if (!sessions) return std::nullopt;
    auto session = bearer_session(ctx);
    if (!session) return std::unexpected(session.error());
    if (!*session) return auth_refusal(401, "bad_jwt", "invalid JWT");
    return std::nullopt;
  }
  return auth_refusal(404, "not_found", "Not found");
}

Handled auth_route(Ctx& ctx, const std::string& path) {
  auto refused = auth_head_refusal(ctx, path, false);
  if (!refused) return std::unexpected(refused.error());
  // The outer star opens the expected and the inner one the optional, which holds a value only for
  // a refusal.
  if (*refused) return **refused;
  const json body = parse_body(ctx.call.body);
  const auto parts = split(path, '/');
  if (path == "token" && ctx.call.method == "POST") {
    // The header check let through just two grants, so whatever is not "password" is
    // "refresh_token".
    if (ctx.call.param("grant_type") == "password") return password_sign_in(ctx, body);
    return refresh_sign_in(ctx, body);
  }
  if (path == "signup" && ctx.call.method == "POST") return sign_up(ctx, body);
  if (path == "user" && ctx.call.method == "GET") {
    auto session = bearer_session(ctx);
    if (!session) return std::unexpected(session.error());
    if (!*session) return auth_refusal(401, "bad_jwt", "invalid JWT");
    auto user = user_json(ctx.tx, **session);
    if (!user) return std::unexpected(user.error());
    return answer(200, *user);
  }
  if (!parts.empty() && parts[0] == "factors") return factors_route(ctx, parts, body);
  return auth_refusal(404, "not_found", "Not found");
}

}  // namespace vx::cloudsvc
