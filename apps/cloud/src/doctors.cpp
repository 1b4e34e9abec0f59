/*
 * Runs one owner's action on the clinic's doctor accounts: the body's `action` picks a branch,
 * which checks its fields and then works on the `doctors` table. A field of the wrong form is
 * answered before any hashing or write, and a database error goes back as the unexpected value,
 * not as an answer. Every statement on `doctors` carries the caller's `org_id`, so a change or
 * listing stays within that clinic. Cutting off access also goes through lock_digest, which works
 * on the clinic's `organisations` row.
 */
#include "doctors.hpp"

#include "accounts.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_hash.hpp"

namespace vx::cloudsvc {

namespace {

constexpr std::size_t kMaxText = 1024;

// What the page's viewers hold is no longer theirs: a new version, nothing stored.
std::expected<void, PgError> lock_digest(Ctx& ctx, const std::string& org_id) {
  // One statement moves the version and empties the digest, so no reader sees the new version
  // beside the old payload: version 4 with a payload becomes version 5 with none.
  auto moved = ctx.tx.exec(
      "UPDATE organisations SET digest_ver = digest_ver + 1, digest_key = NULL, digest_payload = NULL WHERE id = $1",
      {org_id});
  if (!moved) return std::unexpected(moved.error());
  return {};
}

}  // namespace

Handled doctor_admin(Ctx& ctx, const std::string& org_id, const json& body) {
  const std::string action = text_or_empty(body, "action");
  if (action == "add") {
    const auto email = text_of(body, "email");
    const auto password = text_of(body, "password");
    if (!email || email->empty() || email->size() > 254) return bad_request("email");
    if (!password || password->size() > kMaxText) return bad_request("password");
    auto name = body.find("name");
    // The key must be there: null stands for no display name, while a missing one is refused.
    if (name == body.end() || !(name->is_null() || name->is_string())) return bad_request("name");
    auto hash = vx::core::hash_secret(*password);
    if (!hash) return refusal(500, "internal");
    const std::string user_id = vx::core::new_uuid7_text();
    // The conflict is on the email alone, so an address held in any clinic inserts nothing and
    // shows below as 0 affected rows, answered 409, instead of a database error.
    auto made = ctx.tx.exec(
        "INSERT INTO doctors (user_id, org_id, email, display_name, password_hash, created_ms) "
        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (email) DO NOTHING",
        {user_id, org_id, normal_email(*email), name->is_string() ? PgParam(name->get<std::string>()) : PgParam(nullptr),
         *hash, ctx.now_ms});
    if (!made) return std::unexpected(made.error());
    if (made->affected() != 1) return refusal(409, "email_taken");
    return answer(200, json{{"user_id", user_id}, {"email", normal_email(*email)}});
  }
  if (action == "list") {
    auto rows = ctx.tx.exec(
        "SELECT user_id, email, display_name, created_ms FROM doctors WHERE org_id = $1 ORDER BY created_ms, user_id",
        {org_id});
    if (!rows) return std::unexpected(rows.error());
    // Starts as an array so that a clinic with no doctors answers [] and not null.
    json doctors = json::array();
    for (int i = 0; i < rows->rows(); ++i) {
      doctors.push_back({{"user_id", rows->text(i, 0)},
                         {"email", rows->text(i, 1)},
                         {"display_name", rows->null(i, 2) ? json(nullptr) : json(rows->text(i, 2))},
                         {"created_ms", rows->integer(i, 3)}});
    }
    return answer(200, json{{"doctors", doctors}});
  }
  if (action == "set_password") {
    const auto password = text_of(body, "password");
    if (!password || password->size() > kMaxText) return bad_request("password");
    auto hash = vx::core::hash_secret(*password);
    if (!hash) return refusal(500, "internal");
    auto changed = ctx.tx.exec("UPDATE doctors SET password_hash = $3 WHERE user_id = $1 AND org_id = $2",
                               {text_or_empty(body, "user_id"), org_id, *hash});
    if (!changed) return std::unexpected(changed.error());
    // An unknown user and one of another clinic both match no row and get the same 404.
    if (changed->affected() != 1) return refusal(404, "not_found");
    return answer(200, json{{"ok", true}});
  }
  if (action == "access") {
    auto on = body.find("on");
    if (on == body.end() || !on->is_boolean()) return bad_request("on");
    // Only turning off writes to the database; turning on just echoes the flag.
    if (!on->get<bool>()) {
      if (auto locked = lock_digest(ctx, org_id); !locked) return std::unexpected(locked.error());
    }
    return answer(200, json{{"ok", true}, {"on", on->get<bool>()}});
  }
  if (action == "remove") {
    auto removed = ctx.tx.exec("DELETE FROM doctors WHERE user_id = $1 AND org_id = $2",
                               {text_or_empty(body, "user_id"), org_id});
    if (!removed) return std::unexpected(removed.error());
    // Checked before the digest moves: a user that was not there leaves the version as it is.
    if (removed->affected() != 1) return refusal(404, "not_found");
    if (auto locked = lock_digest(ctx, org_id); !locked) return std::unexpected(locked.error());
    return answer(200, json{{"removed", true}});
  }
  return bad_request("action");
}

}  // namespace vx::cloudsvc
