#include "service.hpp"

#include <chrono>

#include "accounts.hpp"
#include "context.hpp"
#include "device_calls.hpp"
#include "doctors.hpp"
#include "escrow.hpp"
#include "log_line.hpp"
#include "relay.hpp"
#include "request_bounds.hpp"

namespace vx::cloudsvc {

namespace {

constexpr std::string_view kFunctions = "/functions/v1/";
constexpr std::string_view kAuth = "/auth/v1/";

bool relay_name(const std::string& name) {
  return name == "sync-pull" || name == "sync-push" || name == "blob-put" || name == "blob-get" ||
         name == "odk-fetch" || name == "digest-publish";
}

// The clinic of the owner whose session the call carries, or the refusal:
// no valid session, a second step still owed, no clinic yet.
std::expected<std::variant<std::string, Answer>, PgError> owner_clinic(Ctx& ctx) {
  auto session = bearer_session(ctx);
  if (!session) return std::unexpected(session.error());
  if (!*session) return refusal(401, "owner_login_required");
  auto mfa = has_verified_factor(ctx.tx, (*session)->account_id);
  if (!mfa) return std::unexpected(mfa.error());
  if (*mfa && !(*session)->aal2) return refusal(401, "mfa_required");
  auto org = org_of_account(ctx.tx, (*session)->account_id);
  if (!org) return std::unexpected(org.error());
  if (!*org) return refusal(403, "no_org");
  return **org;
}

Handled doctor_call(Ctx& ctx, const json& body) {
  auto owner = owner_clinic(ctx);
  if (!owner) return std::unexpected(owner.error());
  if (auto* refused = std::get_if<Answer>(&*owner)) return *refused;
  if (!body.is_object()) return refusal(400, "bad_request");
  return doctor_admin(ctx, std::get<std::string>(*owner), body);
}

bool function_name(const std::string& name) {
  return relay_name(name) || name == "key-escrow" || name == "doctor-admin" || name == "diag-report";
}

Handled function(Ctx& ctx, const std::string& name) {
  if (ctx.call.method != "POST") return refusal(405, "method_not_allowed");
  if (!function_name(name)) return refusal(404, "not_found");
  const bool binary_push = name == "sync-push" && ctx.call.header("content-type") == "application/octet-stream";
  const bool report = name == "diag-report";
  const json body = binary_push || report ? json() : parse_body(ctx.call.body);
  if (name == "doctor-admin") return doctor_call(ctx, body);

  std::optional<Session> session;
  if (name == "key-escrow") {
    auto found = bearer_session(ctx);
    if (!found) return std::unexpected(found.error());
    session = *found;
  }
  // Only an owner's escrow call may introduce a computer the service does not know.
  auto signer = check_signer(ctx, name, body, name == "key-escrow" && session.has_value());
  if (!signer) return std::unexpected(signer.error());
  if (auto* refused = std::get_if<Answer>(&*signer)) return *refused;
  const SignedDevice& device = std::get<SignedDevice>(*signer);
  if (name == "key-escrow") return key_escrow(ctx, device, session, body);
  if (device.org_id.empty()) return refusal(403, "no_org");
  if (report) {
    if (ctx.call.body.size() > kReportBody) return too_large();
    std::vector<PgParam> params = {device.org_id, device.id, ctx.call.header("content-type"), ctx.now_ms};
    auto body = ctx.tx.bytes_argument(ctx.call.body, params);
    if (!body) return std::unexpected(body.error());
    auto kept = ctx.tx.exec(
        "INSERT INTO diag_reports (org_id, device_id, content_type, body, received_ms) VALUES ($1, $2, $3, " + *body + ", $4)",
        params);
    if (!kept) return std::unexpected(kept.error());
    return answer(200, json{{"ok", true}});
  }
  // Clients reach the service over HTTPS only: its own, or a proxy's in front.
  const std::string origin =
      !ctx.config.public_url.empty() ? ctx.config.public_url : "https://" + ctx.call.header("host");
  const RelayCaller caller{device.id, device.org_id, origin};
  if (binary_push) return push_batch(ctx, caller, ctx.call.body);
  return relay_function(ctx, name, caller, body);
}

// Every check a function call's header allows, in the order `function` makes them.
std::expected<HeadCheck, PgError> function_head(Ctx& ctx, const std::string& name) {
  HeadCheck check;
  if (ctx.call.method != "POST") {
    check.refusal = refusal(405, "method_not_allowed");
    return check;
  }
  if (!function_name(name)) {
    check.refusal = refusal(404, "not_found");
    return check;
  }
  if (name == "doctor-admin") {
    auto owner = owner_clinic(ctx);
    if (!owner) return std::unexpected(owner.error());
    if (auto* refused = std::get_if<Answer>(&*owner)) {
      check.refusal = *refused;
    } else {
      check.clinic = std::get<std::string>(*owner);
      check.sender = "owner of " + check.clinic;
    }
    return check;
  }
  auto signer = screen_signer(ctx, name);
  if (!signer) return std::unexpected(signer.error());
  check.refusal = std::move(signer->refusal);
  check.sender = signer->device;
  check.clinic = signer->org_id;
  if (check.refusal || !signer->org_id.empty() || name != "key-escrow") return check;
  // A computer the service does not know yet stands only on an owner's
  // session, and brings no more than its introduction.
  auto session = bearer_session(ctx);
  if (!session) return std::unexpected(session.error());
  if (!*session) {
    check.refusal = refusal(401, "unknown_device");
  } else {
    check.bound = kSmallBody;
  }
  return check;
}

// Every check the header of a request to `route` allows.
std::expected<HeadCheck, PgError> head_check(Ctx& ctx) {
  const std::string& path = ctx.call.path;
  if (path.starts_with(vx::cloudsvc::kFunctions)) return function_head(ctx, path.substr(kFunctions.size()));
  HeadCheck check;
  if (path.starts_with(kAuth)) {
    auto refused = auth_head_refusal(ctx, path.substr(kAuth.size()), true);
    if (!refused) return std::unexpected(refused.error());
    check.refusal = std::move(*refused);
    return check;
  }
  if (path.starts_with("/__storage/") && ctx.call.method == "PUT") {
    // Only an address the service signed for a PUT, and not yet expired,
    // takes an object: an upload of the computer and the clinic it was
    // handed to, counted against them as their own pushes are.
    const auto signed_object = signed_storage(ctx.config, ctx.call, ctx.now_ms);
    if (!signed_object) {
      check.refusal = refusal(403, "forbidden");
    } else {
      check.sender = signed_object->holder.device;
      check.clinic = signed_object->holder.clinic;
    }
    return check;
  }
  if (!path.starts_with("/__storage/") || ctx.call.method != "GET") check.refusal = refusal(404, "not_found");
  return check;
}

Handled route(Ctx& ctx) {
  const std::string& path = ctx.call.path;
  if (path.starts_with(vx::cloudsvc::kFunctions)) return function(ctx, path.substr(kFunctions.size()));
  if (path.starts_with(kAuth)) return auth_route(ctx, path.substr(kAuth.size()));
  if (path.starts_with("/__storage/") && (ctx.call.method == "GET" || ctx.call.method == "PUT")) return storage(ctx);
  return refusal(404, "not_found");
}

// At most `limit` printable ASCII characters of an outside text, for the log.
std::string loggable(std::string_view text, std::size_t limit = 64) {
  std::string out;
  for (char c : text.substr(0, limit)) out += c > ' ' && c < 0x7f ? c : '?';
  return out;
}

bool signature_refusal(const std::string& code) {
  return code == "bad_auth" || code == "unknown_device" || code == "device_revoked" || code == "bad_signature" ||
         code == "stale_timestamp" || code == "replay";
}

// The route a log line names: a function's own name, never an object's.
std::string route_of(const std::string& path) {
  if (path.starts_with(kFunctions)) return loggable(path);
  if (path.starts_with(kAuth)) return loggable(path);
  if (path.starts_with("/__storage/")) return "/__storage/";
  return "other";
}

}  // namespace

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Service::Service(const Config& config, PgPool& pool, Notices& notices, Clock clock, Log log)
    : config_(config), pool_(pool), notices_(notices), clock_(std::move(clock)), log_(std::move(log)) {}

void Service::standard_log(Priority priority, const std::string& text) { write_log_line(priority, text); }

void Service::log_refusals_due() {
  for (const std::string& line : refusals_.lines_due(clock_())) log_(Priority::Warning, line);
}

void Service::log_all_refusals() {
  for (const std::string& line : refusals_.all_lines()) log_(Priority::Warning, line);
}

Answer Service::serve(Call call) {
  call.remote_addr = client_address(call.remote_addr, call.header("x-forwarded-for"), config_.trusted_proxies);
  const std::int64_t started = clock_();
  Answer a = serve_once(call);
  watch(call, a, started, clock_());
  return a;
}

std::expected<std::pair<PgPool::Lease, PgTransaction>, Answer> Service::begin(bool read_only) {
  for (int attempt = 0;; ++attempt) {
    auto conn = pool_.take();
    if (!conn) return std::unexpected(failed("connect", conn.error()));
    auto tx = read_only ? PgTransaction::begin_read_only(**conn) : PgTransaction::begin(**conn);
    if (tx) return std::pair<PgPool::Lease, PgTransaction>(std::move(*conn), std::move(*tx));
    if (attempt == 0 && tx.error().connection_lost) {
      pool_.discard_idle();
      continue;
    }
    return std::unexpected(failed("begin", tx.error()));
  }
}

HeadCheck Service::screen(Call head) {
  head.remote_addr = client_address(head.remote_addr, head.header("x-forwarded-for"), config_.trusted_proxies);
  const std::int64_t started = clock_();
  HeadCheck check;
  // Read only, and rolled back: a header's check keeps nothing (a nonce is
  // kept once the signature over the body verifies). A check that writes
  // is a fault of the service's own, told as one, never the database
  // refusing writes.
  if (auto begun = begin(true); !begun) {
    check.refusal = begun.error();
  } else {
    std::vector<PendingNotice> outbox;
    Ctx ctx{head, begun->second, clock_(), config_, outbox};
    auto checked = head_check(ctx);
    if (checked) {
      check = std::move(*checked);
    } else if (checked.error().sqlstate == kReadOnlyTransaction) {
      log_(Priority::Error, "internal failure (screen): a header's check wrote: " + checked.error().message);
      check.refusal = refusal(500, "internal");
    } else {
      check.refusal = failed("screen", checked.error());
    }
  }
  if (check.refusal) watch(head, *check.refusal, started, clock_());
  return check;
}

Answer Service::serve_once(const Call& call) {
  auto begun = begin();
  if (!begun) return begun.error();
  PgTransaction& tx = begun->second;
  std::vector<PendingNotice> outbox;
  Ctx ctx{call, tx, clock_(), config_, outbox};
  Handled handled = route(ctx);
  if (!handled) return failed(route_of(call.path), handled.error());
  if (handled->status >= 500) return std::move(*handled);  // the transaction rolls back as it goes
  // A commit whose answer is lost may have been kept: the caller retries,
  // and what it sends again is recognised (a batch by its id).
  if (!tx.committed()) {
    if (auto done = tx.commit(); !done) return failed("commit", done.error());
  }
  for (const PendingNotice& n : outbox) notices_.send(n.to, n.subject, n.text);
  return std::move(*handled);
}

Answer Service::failed(const std::string& what, const PgError& e) {
  // The database's message names statements and constraints, never a value.
  if (e.database_away()) {
    pool_.discard_idle();
    log_(Priority::Error, "database unavailable (" + what + "): " + e.message);
    return refusal(503, "unavailable");
  }
  if (e.refuses_writes()) {
    log_(Priority::Error, "database refuses writes (" + what + "): " + e.message);
    return refusal(503, "read_only");
  }
  // Rolled back like any failure: nothing of the request is kept.
  if (e.bad_value()) return refusal(400, "bad_request");
  log_(Priority::Error, "internal failure (" + what + "): " + e.message);
  return refusal(500, "internal");
}

void Service::watch(const Call& call, const Answer& a, std::int64_t started_ms, std::int64_t now_ms) {
  const std::int64_t elapsed_ms = now_ms - started_ms;
  if (a.status == 401 || a.status == 429) {
    const json body = json::parse(a.body, nullptr, false);
    const std::string code =
        body.is_object() ? body.value("error", body.value("error_code", std::string())) : std::string();
    const std::string from = loggable(call.remote_addr);
    if (a.status == 401 && call.path.starts_with(kFunctions) && signature_refusal(code)) {
      refusals_.count("refused signature: " + route_of(call.path) + " " + code, from, now_ms);
    } else if (a.status == 429 && code == "over_request_rate_limit") {
      refusals_.count("throttled sign-in: " + route_of(call.path), from, now_ms);
    }
  }
  for (const std::string& line : refusals_.lines_due(now_ms)) log_(Priority::Warning, line);
  // A refused sign-in takes the password check's time on purpose: no call
  // of the service's is slow there.
  const bool refused_sign_in = call.path.starts_with(kAuth) && a.status >= 400 && a.status < 500;
  if (elapsed_ms >= config_.slow_ms && !refused_sign_in) {
    log_(Priority::Warning, "slow call: " + loggable(call.method, 8) + " " + route_of(call.path) + " " +
                                         std::to_string(a.status) + " in " + std::to_string(elapsed_ms) + " ms");
  }
}

}  // namespace vx::cloudsvc
