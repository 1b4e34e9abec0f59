// The service fuzzer: a quillora-cloud process on a PostgreSQL of its own
// with two clinics, then, for a fixed time, valid calls of every function
// and of the account interface and storage addresses, each sent with a
// mutation: a changed body (signed again, or not), missing, wrong, stale or
// replayed signatures, another computer's key, the other clinic's ids,
// changed headers, methods and paths, and now and then an oversized body.
// Calls go one at a time. Every answer is checked against the service's
// documented forms, and a refused call against the rows it must leave alone
// (every table's count and the clinics' rows, before and after; the records a
// refusal keeps by design, nonces, failed sign-ins and the escrow log, left
// out). At the end it prints the calls made, the process's deaths, the
// answers outside the forms, the `internal` answers, the refusals that
// changed rows, and the process's peak memory.
//
//   quillora-service-fuzz [--seconds N] [--seed S]

#include <sys/resource.h>

#include <sodium.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "client_clinic.hpp"
#include "pg.hpp"
#include "service_process.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/test_support/temp_dir.hpp"
#include "vx/test_support/test_postgres.hpp"

namespace {

using json = nlohmann::json;
using vx::cloudsvc::PgConnection;
using vx::cloudsvc::testing::ClientClinic;

// Drives a running service with mutated calls and judges it from outside, by its answers, its
// process and its database rows. setup() has to succeed before run(), because it starts the
// service and fills the clinics, ids and templates that build() draws from. run() then repeats
// one(), which builds a request, notes the rows, sends it and sorts the outcome into counters that
// report() prints and turns into the exit code. One seeded generator makes the choices, but
// wall-clock times and new ids go into the calls as well, so a seed doesn't repeat them byte for
// byte.
constexpr const char* kKey = "pk-fuzz-0123456789abcdef";
// One past the service's bound on a request (256 MiB).
constexpr std::size_t kOversized = (256u << 20) + 1;

struct Request {
  std::string method = "POST";
  std::string path;  // with its query
  std::map<std::string, std::string> headers;
  std::string body;
  std::string function;  // for a signed call; empty otherwise
  // Makes build() send the apikey header even when the template carries no bearer token.
  bool auth_interface = false;
};

// A call the fuzzer starts from: which clinic and computer sign it, whether
// the owner's token rides along, and how the body is made.
struct Template {
  // Mostly a name for the reader, but build() compares it with "storage" to swap in a fresh
  // download address.
  std::string label;
  std::string function;  // a function's name, or "" for an account or storage path
  std::string path;      // for non-functions
  std::string method = "POST";
  // Null and an empty object differ: null falls back to `raw`, while an empty object is sent as
  // "{}".
  json body;             // JSON body (null: `raw`)
  std::string raw;
  bool bearer = false;
  std::string content_type = "application/json";
};

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The value is computed from the function name, the time, a new nonce and the body as passed in,
// so a body changed afterwards no longer matches it. build() uses this both ways, signing before
// or after the mutation.
std::string sign(const vx::cloud::DeviceSigner& signer, const std::string& function, const std::string& body,
                 std::int64_t ts) {
  auto nonce = vx::cloud::new_nonce();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  return vx::cloud::vx_auth_value(signer, function, ts, nonce.value_or(vx::cloud::NonceBytes{}),
                                  std::span<const std::uint8_t>(bytes, body.size()));
}

std::string bytes_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

class Fuzzer {
 public:
  Fuzzer(std::uint64_t seed) : rng_(seed) {}

  // Any step that fails returns false, and main then exits with 2 without making a fuzzing call.
  bool setup() {
    if (!pg_.ok() || !pg_.exec("CREATE DATABASE fuzz")) return false;
    conninfo_ = pg_.conninfo("fuzz");
    // The port is chosen first because both the service's environment and url_ contain it.
    port_ = vx::cloudsvc::testing::free_loopback_port();
    url_ = "http://127.0.0.1:" + std::to_string(port_);
    auto env = vx::cloudsvc::testing::service_env(conninfo_, kKey, port_);
    env.push_back("QUILLORA_SERVICE_PUBLIC_URL=" + url_);
    env.push_back("QUILLORA_SERVICE_SIGNUP=true");
    env.push_back("QUILLORA_SERVICE_WORKERS=4");
    log_file_ = (dir_.path() / "service.log").string();
    start_service(env);
    if (!program_) return false;
    // Kept so that one() can restart a dead service on the same port and database, where the
    // clinics' rows still are.
    env_ = env;
    if (!vx::platform::http_global_init()) return false;
    auto transport = std::make_shared<vx::platform::CurlTransport>(vx::platform::HttpSessionOptions{});
    // build() picks clinic 0 or 1 and computer 0 or 1 within it, so two of each have to exist.
    for (int c = 0; c < 2; ++c) {
      auto made = vx::cloudsvc::testing::make_client_clinic(transport, {url_}, kKey,
                                                            "owner" + std::to_string(c) + "@fuzz.test",
                                                            vx::core::new_uuid7_text(), {"", ""});
      if (!made) return false;
      clinics_.push_back(std::move(*made));
    }
    // Something of each clinic's for the other to reach for.
    for (auto& clinic : clinics_) {
      // Each pass adds six entries to ids_ in a fixed order: three batch ids, the blob key, the
      // organisation and the first computer's id. The first clinic therefore has positions 0 to 5
      // and the second 6 to 11. templates() relies on this when it uses 0, 3 and 5.
      const auto& relay = *clinic.devices[0].relays[0];
      const std::string origin = clinic.devices[0].signer->device_id;
      for (int n = 0; n < 3; ++n) {
        const auto meta = vx::cloudsvc::testing::batch_meta(origin, n, n + 1, wall_ms(), 300);
        if (!relay.relay_push_batch(meta, std::vector<std::uint8_t>(300, 7))) return false;
        ids_.push_back(meta.id);
      }
      std::string key(64, 'a' + static_cast<char>(ids_.size() % 6));
      if (!relay.relay_upload_blob(key, std::vector<std::uint8_t>(100, 1))) return false;
      ids_.push_back(key);
      ids_.push_back(clinic.org);
      ids_.push_back(origin);
    }
    auto db = PgConnection::open(conninfo_);
    if (!db) return false;
    // A connection apart from the service, through which state() reads the rows directly.
    db_ = std::make_unique<PgConnection>(std::move(*db));
    // Comes after the loop above because the templates copy entries of ids_.
    templates();
    return true;
  }

  void run(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long peak_kb = rss_kb();
    first_rss_kb_ = peak_kb;
    // The time is checked between calls only, so a slow last call can run past the end.
    while (std::chrono::steady_clock::now() < end) {
      one();
      if (calls_ % 500 == 0) {
        peak_kb = std::max(peak_kb, rss_kb());
        std::fprintf(stderr, "%ld calls, rss %ld kB\n", calls_, rss_kb());
      }
    }
    last_rss_kb_ = rss_kb();
  }

  // Prints the totals and gives the exit code: 0 only if deaths, answers outside the forms,
  // internal answers and refusals that changed rows are all zero. The status counts and the
  // oversized calls are information and don't affect it.
  int report() {
    std::printf("calls %ld (mutated %ld, oversized %ld)\n", calls_, mutated_, oversized_);
    for (const auto& [status, n] : statuses_) std::printf("  status %d: %ld\n", status, n);
    std::printf("deaths %ld\nanswers outside the forms %ld\ninternal answers %ld\nrefusals that changed rows %ld\n",
                deaths_, nonconforming_, internal_, changed_);
    for (const auto& s : samples_) std::printf("  sample: %s\n", s.c_str());
    // What the service logged of its internal failures, each kind once.
    std::ifstream log(log_file_);
    // Holds at most 12 different lines, each cut to 160 characters, so failures that differ only
    // after that point appear as one.
    std::set<std::string> failures;
    for (std::string line; std::getline(log, line);) {
      if (line.starts_with("internal failure") && failures.size() < 12) failures.insert(line.substr(0, 160));
    }
    for (const auto& f : failures) std::printf("  logged: %s\n", f.c_str());
    std::printf("service memory: %ld kB at start, %ld kB at the end, peak (VmHWM) %ld kB\n", first_rss_kb_,
                last_rss_kb_, hwm_kb());
    return deaths_ + nonconforming_ + internal_ + changed_ == 0 ? 0 : 1;
  }

 private:
  // The service's first line of output has to be a JSON object. Anything else leaves program_
  // null, which is how setup() and one() learn that the start failed.
  void start_service(const std::vector<std::string>& env) {
    program_ = std::make_unique<vx::cloudsvc::testing::Program>(std::vector<std::string>{}, env, std::string(), log_file_);
    if (!json::parse(program_->line(), nullptr, false).is_object()) program_.reset();
  }

  // Reads one number from the process's status file in /proc. For "VmRSS:    5120 kB" the text
  // after the field name goes to atol, which skips the blanks and stops at the unit, giving 5120.
  // Without a process or a matching line the result is 0.
  long proc_status(const char* field) const {
    if (!program_) return 0;
    std::ifstream in("/proc/" + std::to_string(program_->pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
  }
  long rss_kb() const { return proc_status("VmRSS:"); }
  // The kernel keeps this peak for each process, so after a restart it covers the new process
  // alone.
  long hwm_kb() const { return proc_status("VmHWM:"); }

  // Fills base_ with the calls that build() starts from. `add` makes signed function calls, while
  // `auth` leaves the function name empty, which later means a plain path and normally no
  // signature.
  void templates() {
    const json since = json::object();
    auto add = [&](std::string label, std::string function, json body, bool bearer = false) {
      Template t;
      t.label = std::move(label);
      t.function = std::move(function);
      t.body = std::move(body);
      t.bearer = bearer;
      base_.push_back(std::move(t));
    };
    add("pull list", "sync-pull", {{"action", "list"}, {"since", since}});
    // This id belongs to the first clinic. When build() picks the second one, the call reaches for
    // another clinic's batch even without a mutation.
    add("pull batch", "sync-pull", {{"action", "batch"}, {"id", ids_[0]}});
    add("pull snapshot", "sync-pull", {{"action", "snapshot"}, {"id", "s1"}});
    add("snapshot init", "sync-push", {{"action", "snapshot_init"}, {"id", "s1"}, {"size", 10}});
    add("snapshot commit", "sync-push", {{"action", "snapshot_commit"}, {"id", "s1"}, {"size", 10}, {"vv", since}});
    add("prune", "sync-push", {{"action", "prune"}, {"cutoff_ms", 1}});
    add("issuer claim", "sync-push", {{"action", "issuer_claim"}, {"epoch", 1}, {"forced", false}});
    add("blob has", "blob-put", {{"action", "has"}, {"key", std::string(64, 'b')}});
    add("blob init", "blob-put", {{"action", "init"}, {"key", std::string(64, 'c')}, {"size", 5}});
    add("blob commit", "blob-put", {{"action", "commit"}, {"key", std::string(64, 'c')}, {"size", 5}});
    add("blob get", "blob-get", {{"key", ids_[3]}});
    add("odk fetch", "odk-fetch", json::object());
    add("digest", "digest-publish", {{"ver", 0}, {"key", "a2V5"}, {"payload", "cGF5bG9hZA=="}});
    add("escrow status", "key-escrow", {{"action", "status"}}, true);
    add("escrow log", "key-escrow", {{"action", "log"}}, true);
    add("escrow deposit", "key-escrow", {{"action", "deposit"}, {"wrapped", "AAAA"}}, true);
    add("escrow release", "key-escrow", {{"action", "release"}, {"device_id", ids_[5]}}, true);
    add("doctor list", "doctor-admin", {{"action", "list"}}, true);
    add("doctor add", "doctor-admin", {{"action", "add"}, {"name", "Dr X"}, {"email", "x@fuzz.test"}}, true);
    // Body and raw both stay empty: build() recognises sync-push with a content type other than
    // JSON and makes a new batch for each call.
    Template push;
    push.label = "push";
    push.function = "sync-push";
    push.content_type = "application/octet-stream";
    base_.push_back(push);
    Template report;
    report.label = "diag report";
    report.function = "diag-report";
    // Kept as text and not as a JSON body, so the body mutations edit its bytes instead of its
    // members.
    report.raw = "{\"kind\":\"crash\",\"text\":\"...\"}";
    base_.push_back(report);
    auto auth = [&](std::string label, std::string method, std::string path, json body, bool bearer) {
      Template t;
      t.label = std::move(label);
      t.method = std::move(method);
      t.path = std::move(path);
      t.body = std::move(body);
      t.bearer = bearer;
      base_.push_back(std::move(t));
    };
    auth("sign in", "POST", "/auth/v1/token?grant_type=password",
         {{"email", "owner0@fuzz.test"}, {"password", "owner-password-1"}}, false);
    auth("refresh", "POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", "x"}}, false);
    auth("user", "GET", "/auth/v1/user", nullptr, true);
    auth("signup", "POST", "/auth/v1/signup", {{"email", "new@fuzz.test"}, {"password", "a long password"}}, false);
    auth("factors", "POST", "/auth/v1/factors", {{"factor_type", "totp"}}, true);
    auth("storage", "GET", "/__storage/x", nullptr, false);
  }

  // Gives 0 to n - 1. n has to be at least 1, because the distribution is undefined for an upper
  // bound below its lower one; callers therefore add 1 to a size or check for empty first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // The length runs from 0 to max inclusive and the bytes take any value, so the result is often
  // not valid UTF-8 and can contain NUL or line breaks.
  std::string junk(std::size_t max) {
    std::string s(static_cast<std::size_t>(pick(static_cast<int>(max) + 1)), '\0');
    for (char& c : s) c = static_cast<char>(pick(256));
    return s;
  }

  // Wrong types, extreme numbers, a long text, or an id of either clinic, which can thus land in
  // any member of a body.
  json odd_value() {
    switch (pick(10)) {
      case 0: return nullptr;
      case 1: return json::array({1, "x"});
      case 2: return json::object({{"a", 1}});
      case 3: return std::numeric_limits<std::int64_t>::max();
      case 4: return -1;
      case 5: return 1.5e300;
      case 6: return junk(40);
      case 7: return std::string(5000, 'x');
      case 8: return true;
      default: return ids_[static_cast<std::size_t>(pick(static_cast<int>(ids_.size())))];
    }
  }

  // Changes one top-level member. With a filled object, one time in five a member is set under
  // "action" or a junk name; otherwise a random member is picked and erased one time in four, else
  // replaced. That makes 1/5 set, 1/5 erased and 3/5 replaced. Anything that isn't an object
  // starts again from an empty one.
  json mutate_json(json body) {
    if (!body.is_object() || body.empty() || pick(5) == 0) {
      if (!body.is_object()) body = json::object();
      body[pick(2) ? "action" : junk(8)] = odd_value();
      return body;
    }
    auto it = body.begin();
    std::advance(it, pick(static_cast<int>(body.size())));
    if (pick(4) == 0) {
      body.erase(it);
    } else {
      *it = odd_value();
    }
    return body;
  }

  // Makes one to four edits: flip a bit, insert up to 16 bytes, remove up to 8, or cut the tail.
  // An insert of no bytes or a cut at full length changes nothing, so the result can equal the
  // input and the call can still be valid.
  std::string mutate_bytes(std::string s) {
    const int edits = 1 + pick(4);
    for (int i = 0; i < edits; ++i) {
      switch (pick(4)) {
        case 0:
          if (!s.empty()) s[static_cast<std::size_t>(pick(static_cast<int>(s.size())))] ^= static_cast<char>(1 << pick(8));
          break;
        case 1: s.insert(static_cast<std::size_t>(pick(static_cast<int>(s.size()) + 1)), junk(16)); break;
        case 2:
          if (!s.empty()) s.erase(static_cast<std::size_t>(pick(static_cast<int>(s.size()))), 1 + pick(8));
          break;
        default: s.resize(static_cast<std::size_t>(pick(static_cast<int>(s.size()) + 1))); break;
      }
    }
    return s;
  }

  std::string push_body(const std::string& origin) {
    // setup() passes n and n + 1 for these two numbers, but here they are drawn separately, so the
    // second can be the lower, as in 2 and 1. Even an unmutated push can therefore be out of
    // sequence.
    const auto meta = vx::cloudsvc::testing::batch_meta(origin, pick(3), 1 + pick(5), wall_ms(), 64);
    auto body = vx::cloud::relay_push_body(meta, std::vector<std::uint8_t>(64, 3));
    return body ? bytes_text(*body) : std::string();
  }

  // The state a refused call must leave alone.
  std::string state() {
    // Fifteen counts and four hashes. A count shows rows added or removed, while an edit in place
    // shows only in the four hashed tables. The ORDER BY inside each hash keeps it stable between
    // two reads, and coalesce covers an empty table, where string_agg gives null.
    auto r = db_->exec(
        "SELECT (SELECT count(*) FROM accounts), (SELECT count(*) FROM organisations), (SELECT count(*) FROM factors), "
        "(SELECT count(*) FROM challenges), (SELECT count(*) FROM sessions), (SELECT count(*) FROM devices), "
        "(SELECT count(*) FROM escrows), (SELECT count(*) FROM doctors), (SELECT count(*) FROM stored_objects), "
        "(SELECT count(*) FROM batches), (SELECT count(*) FROM heads), (SELECT count(*) FROM snapshot_uploads), "
        "(SELECT count(*) FROM snapshots), (SELECT count(*) FROM blobs), (SELECT count(*) FROM diag_reports), "
        "(SELECT md5(coalesce(string_agg(o::text, ',' ORDER BY id), '')) FROM organisations o), "
        "(SELECT md5(coalesce(string_agg(d::text, ',' ORDER BY id), '')) FROM devices d), "
        "(SELECT md5(coalesce(string_agg(h::text, ',' ORDER BY org_id, origin), '')) FROM heads h), "
        "(SELECT md5(coalesce(string_agg(b::text, ',' ORDER BY org_id, key), '')) FROM blobs b)");
    if (!r) return "error: " + r.error().message;
    std::string out;
    // 19 is the number of columns selected above and has to change with them.
    for (int c = 0; c < 19; ++c) out += r->text(0, c) + "|";
    return out;
  }

  // Picks a template, a clinic and one of its computers, fills in the request, applies one
  // mutation, and signs last unless the mutation dealt with the signature itself.
  Request build() {
    const Template& t = base_[static_cast<std::size_t>(pick(static_cast<int>(base_.size())))];
    const int clinic_at = pick(2);
    ClientClinic& clinic = clinics_[static_cast<std::size_t>(clinic_at)];
    const auto& signer = *clinic.devices[static_cast<std::size_t>(pick(2))].signer;
    Request r;
    r.method = t.method;
    r.function = t.function;
    r.path = t.function.empty() ? t.path : "/functions/v1/" + t.function;
    r.auth_interface = t.path.starts_with("/auth/");
    // The order matters: a push template also has a null body and would otherwise be sent empty.
    r.body = t.function == "sync-push" && t.content_type != "application/json" ? push_body(signer.device_id)
             : !t.raw.empty()                                                     ? t.raw
             : t.body.is_null()                                                   ? std::string()
                                                                                  : t.body.dump();
    // Makes an extra call to the service, which isn't counted in calls_.
    if (t.label == "storage") r.path = storage_path();
    if (!t.body.is_null() || !t.raw.empty() || t.content_type != "application/json") {
      r.headers["content-type"] = t.content_type;
    }
    if (r.auth_interface || t.bearer) r.headers["apikey"] = kKey;
    if (t.bearer) r.headers["authorization"] = "Bearer " + clinic.token;

    // The mutation.
    const int kind = pick(16);
    // One call in sixteen goes out as built. The others count as mutated even if the change
    // happened to have no effect.
    if (kind != 0) ++mutated_;
    // Most mutations are signed afterwards, over the final body, so that they get past the
    // signature check and reach the code behind it.
    bool sign_after = true;
    const vx::cloud::DeviceSigner* by = &signer;
    std::int64_t ts = wall_ms();
    // Declared outside the switch because `by` may point into it until the signing at the end.
    std::optional<vx::cloud::DeviceSigner> forged;
    switch (kind) {
      case 0: break;
      case 1:
      case 2:
      case 3:
        // The body may now contain junk that isn't UTF-8. With `replace`, dump writes a substitute
        // character for it, where the default would throw.
        if (!t.body.is_null()) r.body = mutate_json(json::parse(r.body, nullptr, false)).dump(-1, ' ', false, json::error_handler_t::replace);
        else r.body = mutate_bytes(r.body);
        break;
      case 4: r.body = mutate_bytes(r.body); break;
      case 5:
        // Signs first and edits afterwards, so the signature belongs to a different body.
        sign_after = false;
        r.headers["x-vx-auth"] = sign(signer, t.function, r.body, ts);
        r.body = mutate_bytes(r.body);
        break;
      case 6: sign_after = false; break;  // unsigned
      case 7: {
        // Another computer's key under this computer's id.
        std::array<std::uint8_t, 32> seed{};
        seed[0] = static_cast<std::uint8_t>(pick(256));
        forged = vx::cloud::device_signer_from_seed(signer.device_id, seed);
        by = &*forged;
        break;
      }
      case 8: {
        // The other clinic's computer, reaching for this clinic's things.
        by = clinics_[static_cast<std::size_t>(1 - clinic_at)].devices[0].signer.get();
        break;
      }
      // One hour in milliseconds, either way. The shifted time is itself signed, so the time is
      // the only thing wrong.
      case 9: ts += (pick(2) ? 1 : -1) * 3'600'000; break;  // stale or ahead
      case 10:
        sign_after = false;
        r.headers["x-vx-auth"] = mutate_bytes(sign(signer, t.function, r.body, ts));
        break;
      case 11: r.headers[pick(2) ? "content-type" : junk(6)] = junk(30); break;
      // GET half the time, PUT and DELETE a quarter each. On a template that already uses GET,
      // half of these calls stay unchanged.
      case 12: r.method = pick(2) ? "GET" : (pick(2) ? "PUT" : "DELETE"); break;
      // The signature is still made for the template's function name. The path may lose its
      // leading slash or gain a space, which request_target() detects later.
      case 13: r.path = mutate_bytes(r.path); break;
      case 14:
        if (pick(2)) r.headers["authorization"] = "Bearer " + mutate_bytes(clinic.token);
        else r.headers["apikey"] = mutate_bytes(kKey);
        break;
      default:
        // Oversized: now and then past the server's bound, else a large body.
        if (pick(200) == 0) {
          // One in 200 of a kind drawn one time in 16, so about one call in 3200 carries this
          // body.
          r.body.assign(kOversized, 'x');
          ++oversized_;
        } else {
          // JSON's own white space, so the body still reads: up to 1 MiB, now
          // and then past a diagnostic report's 8 MiB bound.
          r.body.append(static_cast<std::size_t>(pick(10) == 0 ? (8 << 20) + pick(1 << 20) : pick(1 << 20)), ' ');
        }
        break;
    }
    // Account and storage calls have no function name and aren't signed here.
    if (sign_after && !t.function.empty()) r.headers["x-vx-auth"] = sign(*by, t.function, r.body, ts);
    return r;
  }

  std::string storage_path() {
    // A download address as the service hands it out, for one of the ids.
    httplib::Client client(url_);
    const auto& signer = *clinics_[0].devices[0].signer;
    const std::string body = json{{"action", "batch"}, {"id", ids_[0]}}.dump();
    httplib::Headers headers = {{"x-vx-auth", sign(signer, "sync-pull", body, wall_ms())}};
    auto got = client.Post("/functions/v1/sync-pull", headers, body, "application/json");
    // Any failure gives a fixed path of the same form, so there is still a storage call to send.
    if (!got || got->status != 200) return "/__storage/x";
    const std::string address = json::parse(got->body, nullptr, false).value("url", "");
    const auto at = address.find("/__storage/");
    return at == std::string::npos ? "/__storage/x" : address.substr(at);
  }

  // Whether `path` may stand in a request line: "/" then printable ASCII
  // other than a space.
  static bool request_target(const std::string& path) {
    if (!path.starts_with('/')) return false;
    for (unsigned char c : path) {
      if (c <= ' ' || c >= 0x7f) return false;
    }
    return true;
  }

  // The service's answers: JSON objects; refusals {"error": text, ...} or, on
  // the account interface, {"code", "error_code", "msg"}; a stored object's
  // bytes; 413 from the server layer for a body past its bound.
  bool conforming(const Request& r, const httplib::Response& res) {
    // 500 is left out because one() counts it as an internal answer before asking here.
    static const std::set<int> statuses = {200, 400, 401, 403, 404, 405, 409, 413, 422, 429, 503};
    if (!statuses.contains(res.status)) return false;
    // The HTTP layer's own refusals, before the service reads anything: a
    // body past its bound, a request line whose path is no path.
    if (res.status == 413 && res.body.empty()) return true;
    if ((res.status == 400 || res.status == 404) && res.body.empty() && !request_target(r.path)) return true;
    // A stored object may hold any bytes, so it has to be accepted before the JSON parse below.
    if (res.status == 200 && r.path.starts_with("/__storage/") && r.method == "GET") return true;
    const json body = json::parse(res.body, nullptr, false);
    if (!body.is_object()) return false;
    if (res.status == 200) return true;
    if (body.contains("error")) return body["error"].is_string();
    return body.contains("error_code") && body["error_code"].is_string() && body.contains("msg") &&
           body.contains("code") && body["code"].is_number_integer();
  }

  void one() {
    Request r = build();
    // Taken after build(), whose storage template calls the service itself; whatever that call
    // changes is thus not blamed on this request.
    const std::string before = state();
    httplib::Client client(url_);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    httplib::Headers headers(r.headers.begin(), r.headers.end());
    httplib::Result res = r.method == "GET"      ? client.Get(r.path, headers)
                          : r.method == "DELETE" ? client.Delete(r.path, headers, r.body, "application/json")
                          : r.method == "PUT"    ? client.Put(r.path, headers, r.body, "application/octet-stream")
                                                 : client.Post(r.path, headers, r.body,
                                                               r.headers.contains("content-type")
                                                                   ? r.headers["content-type"]
                                                                   : std::string("text/plain"));
    ++calls_;
    // Noted now because the body is released next. It can be 256 MiB and isn't needed once sent.
    const bool large = r.body.size() >= kOversized;
    r.body.clear();
    r.body.shrink_to_fit();
    if (!res) {
      // A connection cut off by the server while an oversized body was sent
      // is the server layer refusing it; anything else is looked into.
      if (::kill(program_->pid(), 0) != 0 || !alive()) {
        // Signal 0 only asks whether the process exists, and one that has exited but hasn't been
        // waited for still does. That is why alive() has to get an answer as well.
        ++deaths_;
        sample("death after " + r.method + " " + r.path);
        start_service(env_);
        // Without a service there is nothing left to call, so the run ends here with its own exit
        // code and without report().
        if (!program_) std::exit(3);
        return;
      }
      // A path the client library cannot put in a request line is never sent.
      if (!large && request_target(r.path)) {
        ++nonconforming_;
        sample("no answer: " + r.method + " " + r.path + " (" + httplib::to_string(res.error()) + ")");
      }
      return;
    }
    ++statuses_[res->status];
    // A 500 is counted here alone and not as an answer outside the forms too, but it still goes
    // through the row check below.
    if (res->status == 500) {
      ++internal_;
      sample("internal: " + r.method + " " + r.path);
    } else if (!conforming(r, *res)) {
      ++nonconforming_;
      sample(std::to_string(res->status) + " " + r.method + " " + r.path + ": " + res->body.substr(0, 120));
    }
    // The second read happens only for refusals. The comparison relies on calls going one at a
    // time, since a parallel call could change the rows in between.
    if (res->status >= 400 && state() != before) {
      ++changed_;
      sample("rows changed by a refused call: " + std::to_string(res->status) + " " + r.method + " " + r.path + " " +
             res->body.substr(0, 80));
    }
  }

  // Any answer counts, even a 404 for this path; only the lack of one means the service is gone.
  bool alive() {
    httplib::Client client(url_);
    auto res = client.Get("/nothing");
    return static_cast<bool>(res);
  }

  void sample(std::string s) {
    // Keeps the first 40 examples; the counters go on regardless.
    if (samples_.size() < 40) samples_.push_back(std::move(s));
  }

  std::mt19937_64 rng_;
  // Members are destroyed in reverse order, so the connection and the service process go before
  // the database and the directory they use.
  vx::test_support::TestPostgres pg_;
  vx::test_support::TempDir dir_;
  std::string conninfo_, url_, log_file_;
  int port_ = 0;
  std::vector<std::string> env_;
  std::unique_ptr<vx::cloudsvc::testing::Program> program_;
  std::vector<ClientClinic> clinics_;
  std::vector<std::string> ids_;
  std::unique_ptr<PgConnection> db_;
  std::vector<Template> base_;
  long calls_ = 0, mutated_ = 0, oversized_ = 0, deaths_ = 0, nonconforming_ = 0, internal_ = 0, changed_ = 0;
  long first_rss_kb_ = 0, last_rss_kb_ = 0;
  std::map<int, long> statuses_;
  std::vector<std::string> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::uint64_t seed = 20261217;
  // Options are read in pairs. A last option without a value is ignored, and so is a pair with an
  // unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  // Has to run before setup() makes keys and signatures. It returns 1 if the library was already
  // initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return 2;
  Fuzzer fuzzer(seed);
  if (!fuzzer.setup()) {
    std::fprintf(stderr, "the service or its clinics could not be set up\n");
    return 2;
  }
  fuzzer.run(seconds);
  return fuzzer.report();
}
