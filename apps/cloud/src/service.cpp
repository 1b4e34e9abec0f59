#include "service.hpp"

#include <chrono>
#include <iostream>

#include "accounts.hpp"
#include "context.hpp"
#include "device_calls.hpp"
#include "doctors.hpp"
#include "escrow.hpp"
#include "relay.hpp"

namespace vx::cloudsvc {

namespace {

constexpr std::string_view kFunctions = "/functions/v1/";
constexpr std::string_view kAuth = "/auth/v1/";
constexpr std::size_t kMaxReport = 8 << 20;

bool relay_name(const std::string& name) {
  return name == "sync-pull" || name == "sync-push" || name == "blob-put" || name == "blob-get" ||
         name == "odk-fetch" || name == "digest-publish";
}

Handled doctor_call(Ctx& ctx, const json& body) {
  auto session = bearer_session(ctx);
  if (!session) return std::unexpected(session.error());
  if (!*session) return refusal(401, "owner_login_required");
  auto mfa = has_verified_factor(ctx.tx, (*session)->account_id);
  if (!mfa) return std::unexpected(mfa.error());
  if (*mfa && !(*session)->aal2) return refusal(401, "mfa_required");
  auto org = org_of_account(ctx.tx, (*session)->account_id);
  if (!org) return std::unexpected(org.error());
  if (!*org) return refusal(403, "no_org");
  if (!body.is_object()) return refusal(400, "bad_request");
  return doctor_admin(ctx, **org, body);
}

Handled function(Ctx& ctx, const std::string& name) {
  if (ctx.call.method != "POST") return refusal(405, "method_not_allowed");
  const bool relay = relay_name(name);
  if (!relay && name != "key-escrow" && name != "doctor-admin" && name != "diag-report") {
    return refusal(404, "not_found");
  }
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
    if (ctx.call.body.size() > kMaxReport) return refusal(413, "too_large");
    auto kept = ctx.tx.exec(
        "INSERT INTO diag_reports (org_id, device_id, content_type, body, received_ms) VALUES ($1, $2, $3, $4, $5)",
        {device.org_id, device.id, ctx.call.header("content-type"), Bytes{ctx.call.body}, ctx.now_ms});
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

Handled route(Ctx& ctx) {
  const std::string& path = ctx.call.path;
  if (path.starts_with(vx::cloudsvc::kFunctions)) return function(ctx, path.substr(kFunctions.size()));
  if (path.starts_with(kAuth)) return auth_route(ctx, path.substr(kAuth.size()));
  if (path.starts_with("/__storage/") && (ctx.call.method == "GET" || ctx.call.method == "PUT")) return storage(ctx);
  return refusal(404, "not_found");
}

Answer internal(const std::string& what, const PgError& e) {
  // The database's message names statements and constraints, never a value.
  std::clog << "internal failure (" << what << "): " << e.message << std::endl;
  return refusal(500, "internal");
}

}  // namespace

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Service::Service(const Config& config, PgPool& pool, Notices& notices, Clock clock)
    : config_(config), pool_(pool), notices_(notices), clock_(std::move(clock)) {}

Answer Service::serve(const Call& call) {
  auto conn = pool_.take();
  if (!conn) return internal("connect", conn.error());
  auto tx = PgTransaction::begin(**conn);
  if (!tx) return internal("begin", tx.error());
  std::vector<PendingNotice> outbox;
  Ctx ctx{call, *tx, clock_(), config_, outbox};
  Handled handled = route(ctx);
  if (!handled) return internal(call.path, handled.error());
  if (handled->status >= 500) return *handled;  // the transaction rolls back as it goes
  if (auto done = tx->commit(); !done) return internal("commit", done.error());
  for (const PendingNotice& n : outbox) notices_.send(n.to, n.subject, n.text);
  return *handled;
}

}  // namespace vx::cloudsvc
