/*
 * Keeps one sealed key for each clinic and hands it back to the clinic's owner, logging deposits,
 * recovery changes, releases and refused releases. A call passes through key_escrow in a fixed
 * order: session, second factor, the device's clinic, the account's organisation, a row lock on
 * it, enrolment of a new device, and only then the action. The key lies sealed in `escrows`, while
 * its code-wrapped copy may lie there, in `organisations`, or in both. Everything runs on the
 * call's one transaction, and mails are only queued in `ctx.outbox`. Database errors travel as the
 * unexpected value; refusals are ordinary answers.
 */
#include "escrow.hpp"

#include <sodium.h>

#include "secrets.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloudsvc {

namespace {

using vx::core::Base64Alphabet;

// Checked only when a call binds a new organisation; an id the account already holds is compared,
// not measured.
constexpr std::size_t kMaxOrgId = 128;
// In decoded bytes, not base64 characters.
constexpr std::size_t kMaxWrappedKey = 1024;

// One clinic's row of `escrows`. `sealed_odk` opens only through open_sealed with the clinic's id,
// and `wrapped_odk` stays empty until set_recovery writes it, since a deposit puts its wrap in
// `organisations` instead.
struct EscrowRow {
  std::string sealed_odk;
  std::optional<std::string> wrapped_odk;
  std::int64_t recovery_gen = 1;
  std::int64_t set_at = 0;
  std::int64_t releases = 0;
};

// Has three outcomes to tell apart: a database error, an empty optional for a clinic with no
// escrow, and the row. Callers therefore test the result first and `*escrow` second.
std::expected<std::optional<EscrowRow>, PgError> escrow_of(PgTransaction& tx, const std::string& org_id) {
  auto row = tx.exec("SELECT sealed_odk, wrapped_odk, recovery_gen, set_at, releases FROM escrows WHERE org_id = $1",
                     {org_id});
  if (!row) return std::unexpected(row.error());
  if (row->rows() != 1) return std::optional<EscrowRow>();
  EscrowRow e{row->bytes(0, 0), std::nullopt, row->integer(0, 2), row->integer(0, 3), row->integer(0, 4)};
  if (!row->null(0, 1)) e.wrapped_odk = row->bytes(0, 1);
  return e;
}

// Says whether mail is set up at all, not whether a message arrived: it is written to the log
// before the mail is even queued.
std::string alert_state(const Ctx& ctx) { return ctx.config.mail.url.empty() ? "not_configured" : "sent"; }

// Numbers events per clinic: after events 1 to 7 the next is 8. The max() yields a row even when
// the clinic has no events, and coalesce turns its null into 0, so the first event gets 1. Two
// calls numbering at once could pick the same id, which is what the row lock in key_escrow
// prevents for the calls that hold it.
std::expected<void, PgError> log_event(Ctx& ctx, const std::string& org_id, const std::string& kind,
                                       const std::string& email, const std::string& device_id, const json& more) {
  auto logged = ctx.tx.exec(
      "INSERT INTO escrow_events (org_id, id, at_ms, kind, who_email, device_id, ip, more) "
      "SELECT $1, coalesce(max(id), 0) + 1, $2, $3, $4, $5, $6, $7::jsonb FROM escrow_events WHERE org_id = $1",
      {org_id, ctx.now_ms, kind, email, device_id, ctx.call.remote_addr, dump(more)});
  if (!logged) return std::unexpected(logged.error());
  return {};
}

// The owner's organisation for this call, bound to the account when the call
// names one the service has not met; or the refusal.
std::expected<std::variant<std::string, Answer>, PgError> owner_org(Ctx& ctx, const Session& session, const json& body) {
  auto held = org_of_account(ctx.tx, session.account_id);
  if (!held) return std::unexpected(held.error());
  const auto named = text_of(body, "org_id");
  // An account that holds an organisation may leave `org_id` out, but one it does name must match.
  if (*held) {
    if (named && *named != **held) return refusal(403, "org_not_yours");
    return **held;
  }
  if (!named || named->empty()) return refusal(403, "no_org");
  if (named->size() > kMaxOrgId) return bad_request("org_id");
  // With no conflict target, any uniqueness clash inserts nothing instead of failing the
  // statement. An id that already belongs to another account thus shows as 0 affected rows and is
  // refused below.
  auto made = ctx.tx.exec("INSERT INTO organisations (id, owner_id, created_ms) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                          {*named, session.account_id, ctx.now_ms});
  if (!made) return std::unexpected(made.error());
  if (made->affected() != 1) return refusal(403, "org_not_yours");
  return *named;
}

// The code-wrapped key a deposit brings, as standard base64: none when it
// brings none, or the refusal of one that is not such a text.
std::expected<std::optional<std::string>, Answer> deposited_wrap(const json& body) {
  // Only an absent key means no wrap; one that is present but decodes to nothing is refused.
  if (!body.contains("wrapped_odk")) return std::optional<std::string>();
  const std::string text = text_or_empty(body, "wrapped_odk");
  auto wrapped = vx::core::base64_decode_with_alphabet(text, Base64Alphabet::Standard, true);
  if (!wrapped || wrapped->empty() || wrapped->size() > kMaxWrappedKey) return std::unexpected(refusal(400, "bad_request"));
  // Encoded anew from the bytes, so what is stored is this encoder's own form of them.
  return vx::core::base64_encode_with_alphabet(*wrapped, Base64Alphabet::Standard, true);
}

// The relay hands the deposited wrap to the clinic's computers (and a
// release to a joining one) until a new recovery code replaces it; a later
// deposit from a computer that still holds an older wrap changes nothing.
std::expected<void, PgError> keep_first_wrap(Ctx& ctx, const std::string& org_id, const std::optional<std::string>& wrap) {
  if (!wrap) return {};
  // The IS NULL condition lets the first wrap win. Updating no row is therefore a normal outcome
  // and is not checked.
  auto kept = ctx.tx.exec("UPDATE organisations SET wrapped_odk = $2 WHERE id = $1 AND wrapped_odk IS NULL",
                          {org_id, *wrap});
  if (!kept) return std::unexpected(kept.error());
  return {};
}

// An unknown clinic and a clinic without an escrow get the same answer; `set_at` comes only with a
// key present.
Handled status_answer(Ctx& ctx, const std::string& org_id) {
  if (org_id.empty()) return answer(200, json{{"present", false}, {"releases", 0}});
  auto escrow = escrow_of(ctx.tx, org_id);
  if (!escrow) return std::unexpected(escrow.error());
  if (!*escrow) return answer(200, json{{"present", false}, {"releases", 0}});
  return answer(200, json{{"present", true}, {"releases", (*escrow)->releases}, {"set_at", (*escrow)->set_at}});
}

}  // namespace

// Anything but exactly one row reads as no organisation held.
std::expected<std::optional<std::string>, PgError> org_of_account(PgTransaction& tx, std::int64_t account_id) {
  auto row = tx.exec("SELECT id FROM organisations WHERE owner_id = $1", {account_id});
  if (!row) return std::unexpected(row.error());
  if (row->rows() != 1) return std::optional<std::string>();
  return row->text(0, 0);
}

// Decides who may act before it looks at most actions, so a new action placed after the lock
// inherits the session, second-factor and clinic checks. Refusals that should reach the clinic's
// log must go through `refuse`; a plain `refusal` leaves no trace there.
Handled key_escrow(Ctx& ctx, const SignedDevice& device, const std::optional<Session>& session, const json& body) {
  if (!body.is_object()) return refusal(400, "bad_request");
  const std::string action = text_or_empty(body, "action");
  // A status call without a session, or from a device already known, is answered from the device's
  // own clinic with no second factor and no binding. An owner's status call from a new device goes
  // on instead, so that it binds the clinic and enrols the device before the same answer is given
  // further down.
  if (action == "status" && (!session || !device.introduced_key)) return status_answer(ctx, device.org_id);
  if (!session) return refusal(401, "owner_login_required");

  auto mfa = has_verified_factor(ctx.tx, session->account_id);
  if (!mfa) return std::unexpected(mfa.error());
  // A refused release is written in the clinic's log and told to the owner.
  const auto refuse = [&](int status, const char* code, const std::string& org_id) -> Handled {
    // Other actions, an account with no clinic, and a clinic with no escrow get the bare refusal:
    // there is no key whose release was tried.
    if (action == "release" && !org_id.empty()) {
      auto escrow = escrow_of(ctx.tx, org_id);
      if (!escrow) return std::unexpected(escrow.error());
      if (*escrow) {
        auto logged = log_event(ctx, org_id, "release_denied", session->email, device.id,
                                {{"purpose", text_or_empty(body, "purpose")}, {"alert", alert_state(ctx)}, {"reason", code}});
        if (!logged) return std::unexpected(logged.error());
        ctx.outbox.push_back({session->email, "Quillora: a key release was refused",
                              "A request for your clinic's key (" + text_or_empty(body, "purpose") +
                                  ") from " + ctx.call.remote_addr + " was refused: " + code + "."});
      }
    }
    return refusal(status, code);
  };
  // Looked up before the second-factor check so that a release refused there can still be logged
  // under the clinic.
  auto held = org_of_account(ctx.tx, session->account_id);
  if (!held) return std::unexpected(held.error());
  // Asks for the stronger session only when the account has a verified factor; an account with
  // none passes.
  if (*mfa && !session->aal2) return refuse(401, "mfa_required", held->value_or(""));

  // A computer of one clinic never helps bind another.
  const std::string wanted = held->value_or(text_or_empty(body, "org_id"));
  // Must come before owner_org, which would create the organisation. A device of clinic "a" used
  // by an account that holds none and names "b" stops here, and "b" is never bound. With no clinic
  // named at all, owner_org gives the refusal.
  if (!device.org_id.empty() && !wanted.empty() && device.org_id != wanted) {
    return refuse(403, "device_in_other_org", held->value_or(""));
  }
  auto org = owner_org(ctx, *session, body);
  if (!org) return std::unexpected(org.error());
  if (auto* refused = std::get_if<Answer>(&*org)) {
    // For an account that holds a clinic the only 403 is a wrong name, so it is repeated through
    // `refuse` to reach that clinic's log.
    if (refused->status == 403 && held->has_value()) return refuse(403, "org_not_yours", **held);
    return *refused;
  }
  const std::string org_id = std::get<std::string>(*org);
  // One escrow call of a clinic at a time: its log numbers and its key stay in step.
  if (auto locked = ctx.tx.exec("SELECT 1 FROM organisations WHERE id = $1 FOR UPDATE", {org_id}); !locked) {
    return std::unexpected(locked.error());
  }
  if (!device.org_id.empty() && device.org_id != org_id) return refuse(403, "device_in_other_org", org_id);
  // Runs for every action that gets this far, before the action is looked at.
  if (device.introduced_key) {
    if (auto enrolled = enrol_device(ctx, device, org_id); !enrolled) return std::unexpected(enrolled.error());
  }
  if (action == "status") return status_answer(ctx, org_id);

  // Read after the lock, so the row cannot be changed by another escrow call before this one ends.
  auto escrow = escrow_of(ctx.tx, org_id);
  if (!escrow) return std::unexpected(escrow.error());
  if (action == "deposit") {
    auto odk = vx::core::base64_decode_with_alphabet(text_or_empty(body, "odk"), Base64Alphabet::Standard, true);
    if (!odk || odk->size() != 32) return refusal(400, "bad_request");
    vx::core::SecretBytes key{std::span<const std::uint8_t>(*odk)};
    // The decoded buffer is wiped as soon as `key` is built; unlike a plain memset, this call is
    // not optimised away.
    sodium_memzero(odk->data(), odk->size());
    auto wrap = deposited_wrap(body);
    if (!wrap) return wrap.error();
    if (*escrow) {
      // A clinic keeps one key: the same key again is no change, another is refused.
      auto kept = open_sealed(ctx.config.seal_secret, org_id, (*escrow)->sealed_odk);
      // A stored key that does not open is never replaced by the deposited one.
      if (!kept) return refusal(500, "internal");
      if (!kept->equals(key.span())) return refusal(409, "escrow_mismatch");
      // A repeated deposit can still supply a wrap where none was kept, and it writes no log
      // entry.
      if (auto wrapped = keep_first_wrap(ctx, org_id, *wrap); !wrapped) return std::unexpected(wrapped.error());
      return answer(200, json{{"ok", true}});
    }
    // Sealed under the clinic's id; open_sealed must be given the same id.
    auto sealed = seal(ctx.config.seal_secret, org_id, key.span());
    if (!sealed) return refusal(500, "internal");
    auto stored = ctx.tx.exec("INSERT INTO escrows (org_id, sealed_odk, set_at) VALUES ($1, $2, $3)",
                              {org_id, Bytes{*sealed}, ctx.now_ms});
    if (!stored) return std::unexpected(stored.error());
    if (auto wrapped = keep_first_wrap(ctx, org_id, *wrap); !wrapped) return std::unexpected(wrapped.error());
    if (auto logged = log_event(ctx, org_id, "deposit", session->email, device.id, json::object()); !logged) {
      return std::unexpected(logged.error());
    }
    return answer(200, json{{"ok", true}});
  }
  if (action == "log") {
    auto rows = ctx.tx.exec(
        "SELECT id, at_ms, kind, who_email, device_id, ip, more FROM escrow_events WHERE org_id = $1 ORDER BY id DESC "
        "LIMIT 500",
        {org_id});
    if (!rows) return std::unexpected(rows.error());
    json events = json::array();
    for (int i = 0; i < rows->rows(); ++i) {
      json event = {{"id", rows->integer(i, 0)}, {"at", rows->integer(i, 1)},   {"kind", rows->text(i, 2)},
                    {"who_email", rows->text(i, 3)}, {"device_id", rows->text(i, 4)}, {"ip", rows->text(i, 5)}};
      // With exceptions off, text that does not parse gives a value that is no object, and the
      // event goes out without its extras.
      const json more = json::parse(rows->text(i, 6), nullptr, false);
      if (more.is_object()) {
        // The extras are laid flat beside the fixed fields, so a key such as "kind" or "id" passed
        // to log_event would replace the event's own.
        for (const auto& [key, value] : more.items()) event[key] = value;
      }
      events.push_back(std::move(event));
    }
    return answer(200, json{{"events", events}});
  }
  // Deposit and log work without an escrow and so come earlier; everything below may use
  // `**escrow`.
  if (!*escrow) return refusal(404, "escrow_missing");
  if (action == "set_recovery") {
    const std::string text = text_or_empty(body, "wrapped_odk");
    auto wrapped = vx::core::base64_decode_with_alphabet(text, Base64Alphabet::Standard, true);
    if (!wrapped || wrapped->empty()) return refusal(400, "bad_request");
    // Replaces the wrap, where a deposit only fills an empty one. RETURNING gives the number after
    // the increment: generation 3 becomes 4, and 4 is answered.
    auto updated = ctx.tx.exec(
        "UPDATE escrows SET wrapped_odk = $2, recovery_gen = recovery_gen + 1 WHERE org_id = $1 RETURNING recovery_gen",
        {org_id, Bytes{std::string_view(reinterpret_cast<const char*>(wrapped->data()), wrapped->size())}});
    if (!updated) return std::unexpected(updated.error());
    // The relay hands the clinic's computers the same wrap as a release does.
    if (auto relay = ctx.tx.exec("UPDATE organisations SET wrapped_odk = $2 WHERE id = $1", {org_id, text}); !relay) {
      return std::unexpected(relay.error());
    }
    if (auto logged = log_event(ctx, org_id, "recovery_code_changed", session->email, device.id, json::object());
        !logged) {
      return std::unexpected(logged.error());
    }
    return answer(200, json{{"ok", true}, {"recovery_gen", updated->integer(0, 0)}});
  }
  if (action == "release") {
    const std::string purpose = text_or_empty(body, "purpose");
    if (purpose.empty() || purpose.size() > 64) return refusal(400, "bad_request");
    // Opened before the counter moves, so a key that cannot be opened is neither counted nor
    // logged as released.
    auto odk = open_sealed(ctx.config.seal_secret, org_id, (*escrow)->sealed_odk);
    if (!odk) return refusal(500, "internal");
    if (auto counted = ctx.tx.exec("UPDATE escrows SET releases = releases + 1 WHERE org_id = $1", {org_id}); !counted) {
      return std::unexpected(counted.error());
    }
    json about = {{"purpose", purpose}, {"alert", alert_state(ctx)}};
    std::string device_name;
    // A name given in the body wins over the stored one.
    if (body.contains("device") && body["device"].is_object()) device_name = text_or_empty(body["device"], "name");
    if (device_name.empty()) {
      // A computer of the clinic that names none (a PIN reset) is logged by
      // the name it was introduced with, not by its bare id.
      auto known = ctx.tx.exec("SELECT coalesce(name, '') FROM devices WHERE id = $1", {device.id});
      if (!known) return std::unexpected(known.error());
      if (known->rows() == 1) device_name = known->text(0, 0);
    }
    if (!device_name.empty()) about["device_name"] = device_name;
    if (auto logged = log_event(ctx, org_id, "release", session->email, device.id, about); !logged) {
      return std::unexpected(logged.error());
    }
    ctx.outbox.push_back({session->email, "Quillora: your clinic's key was handed out",
                          "Your clinic's key was released for \"" + purpose + "\" to the computer " +
                              (device_name.empty() ? device.id : device_name + " (" + device.id + ")") + " at " +
                              ctx.call.remote_addr + ". If this was not you, change your account's password now."});
    json out = {{"odk", vx::core::base64_encode_with_alphabet(odk->span(), Base64Alphabet::Standard, true)},
                {"org_id", org_id},
                {"recovery_gen", (*escrow)->recovery_gen},
                {"alert", "not_needed"}};
    // The wrap set by set_recovery comes first. It is held as raw bytes and encoded here, while
    // the one in `organisations` is already base64 text and goes out as it is. With neither, the
    // field is left out.
    if ((*escrow)->wrapped_odk) {
      const std::string& w = *(*escrow)->wrapped_odk;
      out["wrapped_odk"] = vx::core::base64_encode_with_alphabet(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(w.data()), w.size()),
          Base64Alphabet::Standard, true);
    } else {
      auto relay = ctx.tx.exec("SELECT wrapped_odk FROM organisations WHERE id = $1", {org_id});
      if (!relay) return std::unexpected(relay.error());
      if (relay->rows() == 1 && !relay->null(0, 0)) out["wrapped_odk"] = relay->text(0, 0);
    }
    Answer a = answer(200, out);
    out.clear();
    return a;
  }
  // An unknown action ends here only when the clinic has an escrow; without one it was already
  // answered 404.
  return refusal(400, "bad_request");
}

}  // namespace vx::cloudsvc
