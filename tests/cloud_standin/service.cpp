/*
 * Plays the cloud side for tests in memory: handle() picks a branch by path prefix (control,
 * storage, functions, auth, feed), and a queued fault can replace, delay or cut the answer it
 * gives. Control calls seed the accounts, devices, escrows and faults that the other branches then
 * read. control(), auth() and function() hold mutex_ for their whole run, so the helpers below
 * them touch the shared maps without locking, while take_fault() locks for itself and is called
 * before those branches. A function call passes a session or device signature check before it
 * reaches the relay or the escrow, and all expiry is measured with now_ms(), which a test can
 * shift.
 */
#include "service.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <cstdlib>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/cloud_wire/totp.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/seal.hpp"

namespace standin {

namespace {

using json = nlohmann::json;
using vx::core::Base64Alphabet;
using vx::cloud_wire::base32_decode;
using vx::cloud_wire::base32_encode;
using vx::cloud_wire::totp_accepts;
using vx::cloud_wire::totp_code;

// One hour. session_answer() reports it to the client in seconds, as 3600.
constexpr std::int64_t kTokenLifeMs = 3'600'000;
// Five minutes between asking for a challenge and answering it.
constexpr std::int64_t kChallengeLifeMs = 300'000;

// Tokens and ids are unpadded, so 12 bytes give 16 characters and 32 give 43. The URL-safe
// alphabet matters: factor ids travel inside a path that auth() splits at '/', which the standard
// alphabet contains.
std::string random_token(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return vx::core::base64_encode_with_alphabet(raw, Base64Alphabet::UrlSafe, false);
}

// Folds the decoder's failure into an empty optional, so callers check the result and the expected
// length in one condition.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text, Base64Alphabet alphabet, bool padded) {
  auto bytes = vx::core::base64_decode_with_alphabet(text, alphabet, padded);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A missing member, a member that is not text and a body that is not an object all read as the
// empty string. Callers therefore test for empty, and a request whose JSON did not parse needs no
// handling of its own.
std::string text_member(const json& body, const char* name) {
  if (!body.is_object()) return {};
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The refusal of a function: {"error": code}.
json refusal(const char* code) { return json{{"error", code}}; }

// The refusal of the account interface, shaped as the real one's.
json auth_refusal(int status, const char* code, const char* message) {
  return json{{"code", status}, {"error_code", code}, {"msg", message}};
}

// The result holds at least one part, so parts[0] can be read without a check: an empty text gives
// one empty part, and "factors/abc/verify" gives three.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    // After the last separator at is npos, and npos - start is still at least as long as what
    // remains, so substr takes the rest of the text.
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The fault target's action of an account path: "token", "factors",
// "challenge" or "verify".
std::string auth_action(const std::string& path) {
  // "factors/abc/verify" gives "verify" and "token" gives "token". A path of two parts, such as
  // "factors/abc", falls back to its first part, "factors".
  const auto parts = split(path, '/');
  if (parts.size() == 3) return parts[2];
  return parts[0];
}

// Closes the request's connection under the server: the client sees it end
// with no answer.
void drop_connection(const httplib::Request& req) {
  // The request carries ports but no socket here, so the process's own open descriptors are
  // searched for the connection with the same two ports.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Leaves the standard streams alone, and also skips "." and "..", which atoi turns into 0.
    if (fd <= 2) continue;
    sockaddr_in peer{}, local{};
    socklen_t peer_len = sizeof peer, local_len = sizeof local;
    // Files and listening sockets have no peer, so getpeername fails on them and they are passed
    // over. Connections that are not IPv4 are passed over too.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || peer.sin_family != AF_INET) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    // The socket addresses hold ports in network order, the request in host order. A match is shut
    // down but not closed: the descriptor still belongs to the server, and closing it here could
    // let its number be reused while the server holds it.
    if (ntohs(peer.sin_port) == req.remote_port && ntohs(local.sin_port) == req.local_port) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  ::closedir(dir);
}

}  // namespace

// Both keys are drawn at random for each instance: one seals the escrowed keys, the other goes to
// the relay for its storage addresses. Neither is written out here, so what they protect does not
// carry over to a new instance.
Service::Service(ServiceSecrets secrets, const std::filesystem::path& state)
    : secrets_(std::move(secrets)), escrow_key_(vx::core::SEAL_KEY_BYTES), relay_(state / "objects", [] {
        std::vector<std::uint8_t> key(crypto_auth_hmacsha256_KEYBYTES);
        randombytes_buf(key.data(), key.size());
        return key;
      }()) {
  // The initialiser list gave the key only its size; it must be filled before the first key is
  // sealed, since opening needs the same bytes.
  randombytes_buf(escrow_key_.data(), escrow_key_.size());
}

namespace {

// A view of the id's own bytes, not a copy, so org_id must outlive the span. Sealing and opening
// both pass it, which ties a sealed key to its organisation.
std::span<const std::uint8_t> org_bytes(const std::string& org_id) {
  return {reinterpret_cast<const std::uint8_t*>(org_id.data()), org_id.size()};
}

}  // namespace

// Seals first and touches the map afterwards, so a failure neither creates an entry nor harms an
// existing one. Only the sealed key is replaced; the entry's log, release count and recovery wrap
// stay. The caller still owns the plain bytes and wipes them.
bool Service::keep_escrowed(const std::string& org_id, std::span<const std::uint8_t> odk) {
  auto sealed = vx::core::seal_bytes(std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES>(escrow_key_.span()),
                                     org_bytes(org_id), odk);
  if (!sealed) return false;
  escrows_[org_id].sealed_odk = std::move(*sealed);
  return true;
}

// Opens the sealed key for as long as it takes to encode it. An empty result means it could not be
// opened, which a release answers with 500.
std::optional<std::string> Service::escrowed_odk_base64(const std::string& org_id, const Escrow& escrow) const {
  auto odk = vx::core::open_sealed_bytes(std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES>(escrow_key_.span()),
                                         org_bytes(org_id), escrow.sealed_odk);
  if (!odk) return std::nullopt;
  return vx::core::base64_encode_with_alphabet(odk->span(), Base64Alphabet::Standard, true);
}

// Sessions, challenges, request timestamps and one-time codes are all judged by this clock.
// Shifting the offset by 3'600'000 after a sign-in therefore makes that session expire at once,
// with no waiting in the test.
std::int64_t Service::now_ms() const {
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // Read without the mutex, because handle() stamps its answers after the branches have released
  // it; hence the load().
  return wall + clock_offset_ms_.load();
}

// One handler takes all paths of these four methods, and handle() does the routing. The lambda
// keeps a plain pointer to this object, so the service must outlive the server's use of it.
void Service::install(httplib::Server& server) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
}

// Faults match in the order they were queued, either by the whole function ("auth") or by one
// action of it ("auth:verify"). A match uses up one of the fault's times: with times 2, two
// requests are hit and the third passes.
std::optional<Service::Fault> Service::take_fault(const std::string& function, const std::string& action) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->target != function && it->target != function + ":" + action) continue;
    // Copied before the erase below, which would leave the iterator pointing at nothing.
    Fault fault = *it;
    if (--it->times <= 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

void Service::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  // Feed paths go first because their answers are raw bytes and have their own path through the
  // faults.
  if (req.method == "GET" && Feed::serves(path)) return handle_feed(req, res);
  // With exceptions off, an empty or binary body becomes a discarded value. It counts as no
  // object, so the branches refuse it or, for a binary push, read req.body instead.
  const json body = json::parse(req.body, nullptr, false);
  std::optional<Fault> fault;
  Outcome out;
  if (path.starts_with("/__standin/")) {
    // A request without the header reads as an empty value, which would equal an empty secret. The
    // second test keeps the control interface shut when no secret is configured.
    if (req.get_header_value("x-standin-control") != secrets_.control || secrets_.control.empty()) {
      out = {403, refusal("forbidden")};
    } else {
      // Cuts the 11 characters of the prefix, so "/__standin/clock" becomes "clock".
      out = control(path.substr(11), body);
    }
  } else if (path.starts_with("/__storage/")) {
    // The HTTP method serves as the action, so "storage:PUT" hits uploads and leaves downloads
    // alone.
    fault = take_fault("storage", req.method);
    // "drop-after" lets the operation take effect and spoils just the answer, so a client's retry
    // meets work already done. The effects that replace the answer must keep the operation from
    // running at all.
    if (!fault || fault->effect == "drop-after") {
      StorageAnswer stored;
      {
        std::lock_guard lock(mutex_);
        const std::string clinic = req.get_param_value("clinic"), device = req.get_param_value("device"),
                          expires = req.get_param_value("expires"), signature = req.get_param_value("sig");
        stored = relay_.storage(req.method, path, {clinic, device, expires, signature}, req.body, now_ms());
      }
      // Stored bytes leave here untouched; the JSON steps further down would parse them and add a
      // member.
      if (!fault) {
        res.status = stored.status;
        res.set_content(stored.body, "application/octet-stream");
        return;
      }
      out = {stored.status, json::parse(stored.body, nullptr, false)};
    }
  } else if (path.starts_with("/functions/v1/")) {
    const std::string name = path.substr(14);
    // Taken before function() runs, because both lock the mutex.
    fault = take_fault(name, text_member(body, "action"));
    if (fault && fault->effect == "delay") {
      // A slow service: the answer comes, only later.
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      // The fault is spent once the wait is over, so the call goes on as a normal one. The wait
      // itself holds no lock, and other requests are served meanwhile.
      fault.reset();
    }
    if (!fault || fault->effect == "drop-after") {
      out = function(req, name, body);
      // Counts refusals by their error code for the "state" answer. function() has released the
      // mutex by now, so it is taken again for this one update.
      if (out.status >= 400) {
        std::lock_guard lock(mutex_);
        refusals_[text_member(out.body, "error")] += 1;
      }
    }
  } else if (path.starts_with("/auth/v1/")) {
    const std::string rest = path.substr(9);
    fault = take_fault("auth", auth_action(rest));
    if (fault && fault->effect == "delay") {
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      fault.reset();
    }
    if (!fault || fault->effect == "drop-after") out = auth(req, rest, body);
  } else {
    out = {404, refusal("not_found")};
  }

  // This and the next two effects answer in place of a branch that did not run, so the server's
  // state is as if the request had not arrived, apart from the fault used up.
  if (fault && fault->effect == "status") {
    res.status = fault->status;
    for (const auto& [name, value] : fault->headers) res.set_header(name, value);
    res.set_content(fault->body, "application/json");
    return;
  }
  if (fault && fault->effect == "bytes") {
    res.status = 200;
    // Announces n bytes and sends them in pieces of at most 64 KiB from one shared buffer, so a
    // huge answer costs no memory of its size. For n = 100000 the provider writes 65536 bytes, is
    // called again and writes 34464.
    res.set_content_provider(fault->n, "application/octet-stream",
                             [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string filler(64 * 1024, 'x');
                               return sink.write(filler.data(), std::min(length, filler.size()));
                             });
    return;
  }
  if (fault && fault->effect == "drop") {
    drop_connection(req);
    return;
  }
  // Gives the client the server's time with the test offset included. Bodies that are not objects
  // have no place for it.
  if (out.body.is_object()) out.body["server_ms"] = now_ms();
  std::string text = out.body.dump();
  res.status = out.status;
  if (fault && fault->effect == "drop-after") {
    // Handled, but the answer stops half way through its body.
    const std::size_t size = text.size();
    // The full length is announced but half is written, so the client can tell the answer was cut:
    // of 100 bytes, 50 arrive. The size is taken beforehand because text is moved into the lambda.
    res.set_content_provider(size, "application/json",
                             [text = std::move(text)](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(text.data(), text.size() / 2);
                               return false;
                             });
    return;
  }
  res.set_content(text, "application/json");
}

// Runs the same faults as handle(), but answers with the feed's bytes as they are and adds no
// server time.
void Service::handle_feed(const httplib::Request& req, httplib::Response& res) {
  const auto [target, action] = Feed::fault_target(req.path);
  std::optional<Fault> fault = take_fault(target, action);
  if (fault && fault->effect == "delay") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
    fault.reset();
  }
  std::optional<std::string> bytes;
  if (!fault || fault->effect == "drop-after") {
    bytes = feed_.get(req.path);
  } else {
    // The fault keeps the file from being read, so the request is counted here by hand.
    feed_.count();
  }
  if (fault && fault->effect == "status") {
    res.status = fault->status;
    for (const auto& [name, value] : fault->headers) res.set_header(name, value);
    res.set_content(fault->body, "application/json");
    return;
  }
  if (fault && fault->effect == "bytes") {
    res.status = 200;
    res.set_content_provider(fault->n, "application/octet-stream",
                             [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string filler(64 * 1024, 'x');
                               return sink.write(filler.data(), std::min(length, filler.size()));
                             });
    return;
  }
  if (fault && fault->effect == "drop") {
    drop_connection(req);
    return;
  }
  // Comes after the replacing faults, so those also work on a path with no file. A "drop-after" on
  // such a path ends in this plain 404, since there is no body to cut.
  if (!bytes) {
    res.status = 404;
    res.set_content(refusal("not_found").dump(), "application/json");
    return;
  }
  res.status = 200;
  if (fault && fault->effect == "drop-after") {
    const std::size_t size = bytes->size();
    // Cut in the middle like the JSON answers: full length announced, half sent, and false ends
    // the connection.
    res.set_content_provider(size, "application/octet-stream",
                             [text = std::move(*bytes)](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(text.data(), text.size() / 2);
                               return false;
                             });
    return;
  }
  res.set_content(*bytes, "application/octet-stream");
}

// Holds the mutex throughout, so a test sees or changes the state between requests and not in the
// midst of one.
Service::Outcome Service::control(const std::string& name, const json& body) {
  std::lock_guard lock(mutex_);
  // Answered before the body is checked, so a state request may come with no body at all.
  if (name == "state") {
    json state = relay_.state(text_member(body, "orgId"));
    state["refusals"] = refusals_;
    state["requests"] = requests_;
    state["calls"] = calls_;
    state["releases"] = releases_;
    state["diagReports"] = diag_reports_;
    state["feedRequests"] = feed_.requests();
    state["enrolment"] = last_enrolment_;
    return {200, state};
  }
  if (!body.is_object()) return {400, refusal("bad_request")};
  if (name == "feed") {
    if (!feed_.set(body)) return {400, refusal("bad_request")};
    return {200, json{{"ok", true}}};
  }
  if (name == "org") {
    const RelayAnswer answer = relay_.set_org(body);
    return {answer.status, answer.body};
  }
  if (name == "escrow") {
    // The key a clinic's owner left with the account, seeded directly.
    auto odk = decode(text_member(body, "odk"), Base64Alphabet::Standard, true);
    const std::string org_id = text_member(body, "orgId");
    if (org_id.empty() || !odk || odk->size() != 32) return {400, refusal("bad_request")};
    const bool kept = keep_escrowed(org_id, *odk);
    // The plain key is wiped before the result is looked at, so both outcomes leave no copy in
    // this buffer. Seeding this way writes no log event and sets no deposit time, unlike a
    // "deposit".
    vx::core::secure_zero(odk->data(), odk->size());
    if (!kept) return {500, refusal("internal")};
    return {200, json{{"ok", true}}};
  }
  if (name == "doctor") {
    const RelayAnswer answer = relay_.seed_doctor(body, now_ms());
    return {answer.status, answer.body};
  }
  if (name == "digest_ver") {
    const RelayAnswer answer = relay_.set_digest_ver(body);
    return {answer.status, answer.body};
  }
  if (name == "corrupt") {
    const RelayAnswer answer = relay_.corrupt(body);
    return {answer.status, answer.body};
  }
  if (name == "device") {
    auto key = decode(text_member(body, "publicKey"), Base64Alphabet::Standard, true);
    const std::string id = text_member(body, "deviceId");
    if (id.empty() || !key || key->size() != crypto_sign_PUBLICKEYBYTES) return {400, refusal("bad_request")};
    // Replaces a device already seeded under this id. An empty organisation is allowed: relay
    // functions then answer "no_org" until an owner's escrow call binds the device.
    devices_[id] = Device{std::move(*key), text_member(body, "orgId"), {}};
    return {200, json{{"ok", true}}};
  }
  if (name == "account") {
    // Accounts are keyed by email, so seeding the same one again replaces its password, user id
    // and factors. Sessions point to the email, so earlier tokens then lead to the new account.
    Account account{text_member(body, "email"), text_member(body, "password"), text_member(body, "orgId"),
                    random_token(12), {}};
    if (account.email.empty() || account.password.empty()) return {400, refusal("bad_request")};
    json answer = {{"ok", true}};
    // A null secret means the same as none. A seeded factor counts as verified from the start, so
    // the account needs a second step without an enrolment first.
    if (body.contains("totpSecret") && !body["totpSecret"].is_null()) {
      auto secret = base32_decode(text_member(body, "totpSecret"));
      if (!secret) return {400, refusal("bad_request")};
      account.factors.push_back(StoredFactor{random_token(12), std::move(*secret), true, "totp", std::nullopt});
      answer["factorId"] = account.factors.back().id;
    }
    accounts_[account.email] = std::move(account);
    return {200, answer};
  }
  if (name == "totp") {
    // The code of the verified factor, else of the latest enrolment.
    Account* account = account_of(text_member(body, "email"));
    if (account == nullptr) return {404, refusal("not_found")};
    const StoredFactor* factor = nullptr;
    for (const StoredFactor& f : account->factors) {
      if (f.verified) {
        factor = &f;
        break;
      }
      // Goes on overwriting, so the latest factor with a secret wins if none is verified. Factors
      // seeded by "factor" have no secret and give no code.
      if (!f.secret.empty()) factor = &f;
    }
    if (factor == nullptr) return {404, refusal("not_found")};
    // Computed with the same shifted clock that "verify" checks against, so the code fits even
    // after the clock was moved.
    return {200, json{{"code", totp_code(factor->secret, now_ms())}}};
  }
  if (name == "factor") {
    // A factor of another type or status, as the account lists it.
    Account* account = account_of(text_member(body, "email"));
    const std::string type = text_member(body, "factorType");
    if (account == nullptr || type.empty() || !body.contains("status") || !body["status"].is_string()) {
      return {400, refusal("bad_request")};
    }
    // Has no secret and is not marked verified, so it can neither pass "verify" nor demand a
    // second step. The status text is purely what the account lists, even when it says "verified".
    StoredFactor factor{random_token(12), {}, false, type, body["status"].get<std::string>()};
    account->factors.push_back(factor);
    return {200, json{{"ok", true}, {"factorId", factor.id}}};
  }
  if (name == "clock") {
    if (!body.contains("offsetMs") || !body["offsetMs"].is_number_integer()) return {400, refusal("bad_request")};
    // Replaces the previous offset and does not add to it: 5000 sent twice still shifts by 5000,
    // and 0 returns to real time.
    clock_offset_ms_.store(body["offsetMs"].get<std::int64_t>());
    return {200, json{{"ok", true}}};
  }
  if (name == "fault") {
    Fault fault;
    fault.target = text_member(body, "target");
    fault.effect = text_member(body, "effect");
    // Members of the wrong type are ignored and the fault keeps its defaults.
    if (body.contains("status") && body["status"].is_number_integer()) fault.status = body["status"].get<int>();
    fault.body = text_member(body, "body");
    if (body.contains("headers") && body["headers"].is_object()) {
      for (const auto& [header, value] : body["headers"].items()) {
        if (value.is_string()) fault.headers[header] = value.get<std::string>();
      }
    }
    if (body.contains("n") && body["n"].is_number_unsigned()) fault.n = body["n"].get<std::size_t>();
    if (body.contains("times") && body["times"].is_number_integer()) fault.times = body["times"].get<int>();
    if (body.contains("ms") && body["ms"].is_number_integer()) fault.ms = body["ms"].get<int>();
    // A misspelt effect is refused here, where the test sees it, and would otherwise match
    // requests without doing what was meant.
    const bool known = fault.effect == "status" || fault.effect == "bytes" || fault.effect == "drop" ||
                       fault.effect == "drop-after" || fault.effect == "delay";
    if (fault.target.empty() || !known || fault.times <= 0) return {400, refusal("bad_request")};
    faults_.push_back(std::move(fault));
    return {200, json{{"ok", true}}};
  }
  return {404, refusal("not_found")};
}

// Points into the map itself, so changes made through it last. Use it under the mutex, while the
// account stays in the map.
Service::Account* Service::account_of(const std::string& email) {
  auto it = accounts_.find(email);
  return it == accounts_.end() ? nullptr : &it->second;
}

// Returns a copy of the session, or nothing when the token is absent, unknown or expired. A
// session that ends exactly now has already expired.
std::optional<Service::Session> Service::bearer(const httplib::Request& req) {
  const std::string value = req.get_header_value("authorization");
  if (!value.starts_with("Bearer ")) return std::nullopt;
  auto it = sessions_.find(value.substr(7));
  if (it == sessions_.end() || it->second.expires_ms <= now_ms()) return std::nullopt;
  return it->second;
}

// Each call issues a new token and leaves earlier ones valid. After a second step the client
// therefore holds two: the password token, still without aal2, and the new one with it.
json Service::session_answer(const Account& account, bool aal2) {
  const std::string token = random_token(32);
  sessions_[token] = Session{account.email, aal2, now_ms() + kTokenLifeMs};
  json factors = json::array();
  for (const StoredFactor& f : account.factors) {
    factors.push_back({{"id", f.id},
                       {"factor_type", f.factor_type},
                       {"status", f.status ? *f.status : (f.verified ? "verified" : "unverified")}});
  }
  json user = {{"id", account.user_id}, {"email", account.email}};
  // The member is left out, not sent as an empty list, when the account has no factors.
  if (!factors.empty()) user["factors"] = factors;
  return json{{"access_token", token}, {"token_type", "bearer"}, {"expires_in", kTokenLifeMs / 1000}, {"user", user}};
}

Service::Outcome Service::auth(const httplib::Request& req, const std::string& path, const json& body) {
  std::lock_guard lock(mutex_);
  // Counted before the key check, so "calls" includes refused requests, while "auth-token" below
  // counts just the password sign-ins that got through it.
  calls_["auth"] += 1;
  if (req.get_header_value("apikey") != secrets_.api_key) return {401, auth_refusal(401, "no_api_key", "Invalid API key")};
  const auto parts = split(path, '/');
  if (path == "token" && req.method == "POST") {
    if (req.get_param_value("grant_type") != "password") {
      return {400, auth_refusal(400, "unsupported_grant_type", "Unsupported grant type")};
    }
    requests_["auth-token"] += 1;  // every password sign-in that arrived
    Account* account = account_of(text_member(body, "email"));
    // An unknown email and a wrong password get the same answer.
    if (account == nullptr || account->password != text_member(body, "password")) {
      return {400, auth_refusal(400, "invalid_credentials", "Invalid login credentials")};
    }
    // A password alone gives a session without aal2, even for an account with a verified factor.
    // The client must see the factor in the answer and go on to challenge and verify.
    return {200, session_answer(*account, false)};
  }
  if (parts.empty() || parts[0] != "factors") return {404, auth_refusal(404, "not_found", "Not found")};

  auto session = bearer(req);
  Account* account = session ? account_of(session->email) : nullptr;
  if (account == nullptr) return {401, auth_refusal(401, "bad_jwt", "invalid JWT")};
  const bool has_verified = std::any_of(account->factors.begin(), account->factors.end(),
                                        [](const StoredFactor& f) { return f.verified; });
  if (parts.size() == 1 && req.method == "POST") {
    // The first factor can be enrolled with a password session, since no second step exists yet.
    // Once one is verified, adding another takes an aal2 session.
    if (has_verified && !session->aal2) return {403, auth_refusal(403, "insufficient_aal", "AAL2 required")};
    last_enrolment_ = body;
    // 20 random bytes make exactly 32 base32 characters. The factor stays unverified, and asks for
    // no second step at sign-in, until a first right code arrives.
    StoredFactor factor{random_token(12), std::vector<std::uint8_t>(20), false, "totp", std::nullopt};
    randombytes_buf(factor.secret.data(), factor.secret.size());
    const std::string secret = base32_encode(factor.secret);
    account->factors.push_back(factor);
    return {200, json{{"id", factor.id},
                      {"type", "totp"},
                      {"totp", {{"secret", secret}, {"uri", "otpauth://totp/Quillora?secret=" + secret}}}}};
  }
  // The size test keeps parts[1] from being read for a bare "factors" path with another method,
  // which then ends in the 404 below.
  auto factor = std::find_if(account->factors.begin(), account->factors.end(),
                             [&](const StoredFactor& f) { return parts.size() > 1 && f.id == parts[1]; });
  if (factor == account->factors.end()) return {404, auth_refusal(404, "mfa_factor_not_found", "Factor not found")};

  if (parts.size() == 2 && req.method == "DELETE") {
    if (factor->verified && !session->aal2) return {403, auth_refusal(403, "insufficient_aal", "AAL2 required")};
    // Copied first, because the erase destroys the factor that holds it.
    const std::string id = factor->id;
    account->factors.erase(factor);
    return {200, json{{"id", id}}};
  }
  if (parts.size() == 3 && parts[2] == "challenge" && req.method == "POST") {
    const std::string id = random_token(12);
    // Tied to this factor and this account, so "verify" turns it away for others. The client gets
    // the expiry in seconds, the map keeps milliseconds.
    challenges_[id] = Challenge{factor->id, account->email, now_ms() + kChallengeLifeMs};
    return {200, json{{"id", id}, {"type", "totp"}, {"expires_at", (now_ms() + kChallengeLifeMs) / 1000}}};
  }
  if (parts.size() == 3 && parts[2] == "verify" && req.method == "POST") {
    auto challenge = challenges_.find(text_member(body, "challenge_id"));
    // Unknown, foreign and expired challenges share one answer.
    if (challenge == challenges_.end() || challenge->second.factor_id != factor->id ||
        challenge->second.email != account->email || challenge->second.expires_ms <= now_ms()) {
      return {422, auth_refusal(422, "mfa_challenge_expired", "Challenge not found or expired")};
    }
    // A wrong code leaves the challenge in place, so the client may try again with it until it
    // expires. The empty-secret test shuts out factors that were seeded for listing alone.
    if (factor->secret.empty() || !totp_accepts(factor->secret, now_ms(), text_member(body, "code"))) {
      return {422, auth_refusal(422, "mfa_verification_failed", "Invalid TOTP code entered")};
    }
    // A right code uses the challenge up, so the same pair cannot open a second session.
    challenges_.erase(challenge);
    factor->verified = true;
    return {200, session_answer(*account, true)};
  }
  return {404, auth_refusal(404, "not_found", "Not found")};
}

// Finds the key for a device that has none on record: the one its own request carries. The caller
// then checks the signature with that key, which shows that the sender holds its private half. It
// applies to a release, or to another escrow call made with a live owner session.
std::optional<std::vector<std::uint8_t>> Service::introduced_key(const std::string& name, const std::string& device_id,
                                                                 const json& body, bool owner) {
  // An owner's escrow call introduces the computer that signs it, as the service does.
  if (name != "key-escrow" || (text_member(body, "action") != "release" && !owner)) return std::nullopt;
  auto device = body.find("device");
  // The introduced id must be the one that signed, so a request cannot vouch for a different
  // device.
  if (device == body.end() || !device->is_object() || text_member(*device, "id") != device_id) return std::nullopt;
  auto key = decode(text_member(*device, "pubkey"), Base64Alphabet::Standard, true);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  return key;
}

// Builds the entry the "state" answer lists under "releases" and, on the way, completes the
// device's record. Key and organisation are filled in just where they are empty, so a release
// cannot swap a key already on record.
json Service::release_record(const std::string& org_id, const std::string& purpose, const std::string& device_id,
                             const json& body) {
  json record = {{"orgId", org_id}, {"purpose", purpose}, {"device", device_id}};
  auto device = body.find("device");
  if (device != body.end() && device->is_object()) {
    record["deviceName"] = text_member(*device, "name");
    record["pubkey"] = text_member(*device, "pubkey");
    Device& known = devices_[device_id];
    if (known.public_key.empty()) {
      // A device introduced by its release is known from then on, in the owner's clinic.
      if (auto key = decode(text_member(*device, "pubkey"), Base64Alphabet::Standard, true)) known.public_key = *key;
    }
    if (known.org_id.empty()) known.org_id = org_id;
    known.name = text_member(*device, "name");
  }
  return record;
}

// Returns the refusal, or nothing when the request is accepted; device_id is set only then. The
// nonce comes last on purpose: it is remembered only for a request with a valid signature and a
// fresh timestamp, so a refused one does not use it up.
std::optional<Service::Outcome> Service::check_signature(const httplib::Request& req, const std::string& name,
                                                         const json& body, bool owner, std::string& device_id) {
  auto header = vx::cloud_wire::parse_device_auth(req.get_header_value("x-vx-auth"));
  if (!header) return Outcome{401, refusal("bad_auth")};
  std::vector<std::uint8_t> public_key;
  // A key on record wins over one in the body. An entry whose key is still empty counts as unknown
  // and may be introduced.
  if (auto device = devices_.find(header->device);
      device != devices_.end() && device->second.public_key.size() == crypto_sign_PUBLICKEYBYTES) {
    public_key = device->second.public_key;
  } else if (auto introduced = introduced_key(name, header->device, body, owner)) {
    public_key = std::move(*introduced);
  } else {
    return Outcome{401, refusal("unknown_device")};
  }
  // Checks the body as it was received. The parsed JSON would not do, since writing it out again
  // can change spacing and member order.
  if (!vx::cloud_wire::device_signature_valid(*header, req.method, name, req.body, public_key)) {
    return Outcome{401, refusal("bad_signature")};
  }
  const std::int64_t now = now_ms();
  if (!vx::cloud_wire::timestamp_fresh(header->ts, now)) {
    return Outcome{401, refusal("stale_timestamp")};
  }
  // Drops nonces past the memory time so the map does not grow for the whole run.
  std::erase_if(nonces_, [&](const auto& seen) { return seen.second < now - vx::cloud_wire::kNonceMemoryMs; });
  // emplace fails when the nonce is already there. A client that repeats a request has to sign it
  // again with a new nonce.
  if (!nonces_.emplace(header->nonce, now).second) return Outcome{401, refusal("replay")};
  device_id = header->device;
  return std::nullopt;
}

Service::Outcome Service::function(const httplib::Request& req, const std::string& name, const json& body) {
  std::lock_guard lock(mutex_);
  // Counts every arrival, unknown names and refused calls included. requests_ grows only after the
  // checks, so comparing the two shows how many were turned away.
  calls_[name] += 1;
  if (req.method != "POST") return {405, refusal("method_not_allowed")};
  const bool relay = name == "sync-pull" || name == "sync-push" || name == "blob-put" || name == "blob-get" ||
                     name == "odk-fetch" || name == "digest-publish";
  const bool known = relay || name == "key-escrow" || name == "doctor-admin" || name == "diag-report";
  if (!known) return {404, refusal("not_found")};
  auto session = bearer(req);
  // Identified by the owner's session alone; no device signature is asked for, so this branch must
  // return before the check below.
  if (name == "doctor-admin") {
    Account* account = session ? account_of(session->email) : nullptr;
    if (account == nullptr) return {401, refusal("owner_login_required")};
    const bool has_verified = std::any_of(account->factors.begin(), account->factors.end(),
                                          [](const StoredFactor& f) { return f.verified; });
    if (has_verified && !session->aal2) return {401, refusal("mfa_required")};
    if (account->org_id.empty()) return {403, refusal("no_org")};
    if (!body.is_object()) return {400, refusal("bad_request")};
    requests_["doctor-admin"] += 1;
    const RelayAnswer answer = relay_.doctor_admin(account->org_id, body, now_ms());
    return {answer.status, answer.body};
  }
  std::string device_id;
  // The owner flag lets an escrow call with a live session introduce its computer. For other
  // functions a session changes nothing.
  if (auto refused = check_signature(req, name, body, name == "key-escrow" && session.has_value(), device_id)) {
    return *refused;
  }
  requests_[device_id] += 1;
  if (name == "digest-publish") requests_["digest-publish"] += 1;
  if (relay) return relay_function(req, name, device_id, body);
  if (name == "diag-report") {
    // Keeps the body as received, next to its content type, so a test can compare exactly what was
    // sent.
    diag_reports_.push_back(
        {{"deviceId", device_id}, {"contentType", req.get_header_value("content-type")}, {"body", req.body}});
    return {200, json{{"ok", true}}};
  }
  // Only "key-escrow" is left here: the relay functions, "doctor-admin" and "diag-report" have
  // returned, and unknown names were refused.
  return key_escrow(device_id, req.remote_addr, session, body);
}

// Relay functions act within the signing device's organisation.
Service::Outcome Service::relay_function(const httplib::Request& req, const std::string& name,
                                         const std::string& device_id, const json& body) {
  // The entry exists already: a device can be introduced in an escrow call but not in a relay
  // call, so the signature check found it on record.
  const Device& device = devices_[device_id];
  if (device.org_id.empty()) return {403, refusal("no_org")};
  // Built from the Host header, so the storage addresses lead back to the host and port the client
  // itself used.
  const RelayCaller caller{device_id, device.org_id, "https://" + req.get_header_value("Host"), now_ms()};
  RelayAnswer answer;
  // One name carries two forms: this exact content type means a binary batch, anything else a JSON
  // action.
  if (name == "sync-push" && req.get_header_value("Content-Type") == "application/octet-stream") {
    answer = relay_.push_batch(caller, req.body);
  } else {
    answer = relay_.function(name, caller, body);
  }
  return {answer.status, std::move(answer.body)};
}

// Ids rise from old to new while the list runs from new to old: after a deposit and a release, the
// release comes first. Members of more are added last and would replace a common member of the
// same name.
void Service::log_escrow_event(Escrow& escrow, const std::string& kind, const EscrowCaller& caller, json more) {
  json event = {{"id", escrow.next_event++}, {"at", now_ms()}, {"kind", kind}, {"who_email", caller.email},
                {"device_id", caller.device_id}, {"ip", caller.ip}};
  for (auto& [key, value] : more.items()) event[key] = std::move(value);
  escrow.log.insert(escrow.log.begin(), std::move(event));
}

// The order of steps carries the rules. A status without a session is answered from the device
// alone; the rest needs an owner, then a clinic, then the second step and the right clinic, and
// only then is the computer bound and the action run.
Service::Outcome Service::key_escrow(const std::string& device_id, const std::string& ip,
                                     const std::optional<Session>& session, const json& body) {
  const std::string action = text_member(body, "action");
  // Creates an empty record for a computer just introduced. If the call is refused, the record
  // stays without a key, and check_signature() still treats the device as unknown.
  Device& device = devices_[device_id];
  // Without an owner the computer learns whether a key is held, how often it was released and when
  // it was set, but gets no key.
  if (action == "status" && !session) {
    auto held = device.org_id.empty() ? escrows_.end() : escrows_.find(device.org_id);
    if (held == escrows_.end() || held->second.sealed_odk.empty()) return {200, json{{"present", false}, {"releases", 0}}};
    return {200, json{{"present", true}, {"releases", held->second.releases}, {"set_at", held->second.set_at}}};
  }
  Account* account = session ? account_of(session->email) : nullptr;
  if (account == nullptr) return {401, refusal("owner_login_required")};
  // A password session needs the second step just when the account has a verified factor; an aal2
  // session has done it.
  const bool needs_mfa = session->aal2 ? false : std::any_of(account->factors.begin(), account->factors.end(),
                                                             [](const StoredFactor& f) { return f.verified; });
  const std::string named_org = text_member(body, "org_id");
  // A pending second step blocks the binding, so a password alone cannot claim a clinic for an
  // account that has a verified factor.
  if (account->org_id.empty() && !named_org.empty() && !needs_mfa) {
    // The clinic binds to the first owner whose escrow call names it.
    const bool taken = std::any_of(accounts_.begin(), accounts_.end(),
                                   [&](const auto& other) { return other.second.org_id == named_org; });
    if (taken) return {403, refusal("org_not_yours")};
    account->org_id = named_org;
  }
  if (account->org_id.empty()) return {403, refusal("no_org")};
  // Looked up after the binding above, which may just have given the account its clinic.
  auto escrow = escrows_.find(account->org_id);
  const EscrowCaller caller{account->email, device_id, ip};
  // The service tells a release it refuses in the log, as the owner would be told.
  const auto refuse = [&](int status, const char* code) {
    if (action == "release" && escrow != escrows_.end()) {
      log_escrow_event(escrow->second, "release_denied", caller,
                       {{"purpose", text_member(body, "purpose")}, {"alert", "not_configured"}, {"reason", code}});
    }
    return Outcome{status, refusal(code)};
  };
  if (needs_mfa) return refuse(401, "mfa_required");
  // A computer belongs to one clinic; a device without one passes here and may join below.
  if (!device.org_id.empty() && device.org_id != account->org_id) return refuse(403, "device_in_other_org");
  // A release for another clinic is refused before the call can introduce the computer: a refused call binds
  // nothing.
  if (action == "release" && body.contains("org_id") && text_member(body, "org_id") != account->org_id) {
    return refuse(403, "org_not_yours");
  }
  if (device.org_id.empty() && body.contains("device") && body["device"].is_object() &&
      text_member(body["device"], "id") == device_id) {
    // An unknown computer that the owner's call introduces joins the owner's clinic.
    if (auto key = decode(text_member(body["device"], "pubkey"), Base64Alphabet::Standard, true)) {
      // A key on record is kept; the introduced one fills an empty place. From here on the
      // computer can sign relay calls too.
      if (device.public_key.empty()) device.public_key = std::move(*key);
    }
    device.org_id = account->org_id;
    device.name = text_member(body["device"], "name");
  }
  if (action == "status") {
    if (escrow == escrows_.end() || escrow->second.sealed_odk.empty()) return {200, json{{"present", false}, {"releases", 0}}};
    return {200, json{{"present", true}, {"releases", escrow->second.releases}, {"set_at", escrow->second.set_at}}};
  }

  const std::int64_t now = now_ms();
  if (action == "deposit") {
    auto odk = decode(text_member(body, "odk"), Base64Alphabet::Standard, true);
    if (!odk || odk->size() != 32) return {400, refusal("bad_request")};
    // The clinic's code-wrapped key, kept for the relay (and a release) until a new recovery code replaces it.
    std::optional<std::string> wrap;
    if (body.contains("wrapped_odk")) {
      auto wrapped = decode(text_member(body, "wrapped_odk"), Base64Alphabet::Standard, true);
      // Checked before anything is stored, so a bad wrap refuses the whole deposit. 1 to 1024
      // bytes are accepted.
      if (!wrapped || wrapped->empty() || wrapped->size() > 1024) return {400, refusal("bad_request")};
      wrap = vx::core::base64_encode_with_alphabet(*wrapped, Base64Alphabet::Standard, true);
    }
    const auto keep_first_wrap = [&] {
      // Unlike "set_recovery", a deposit does not replace a wrap the relay already has.
      if (wrap && !relay_.wrapped_odk_of(account->org_id)) relay_.set_org({{"orgId", account->org_id}, {"wrappedOdk", *wrap}});
    };
    const auto sealed_key = std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES>(escrow_key_.span());
    if (escrow != escrows_.end() && !escrow->second.sealed_odk.empty()) {
      // A clinic keeps one key: the same key again is no change, another is refused.
      auto held = vx::core::open_sealed_bytes(sealed_key, org_bytes(account->org_id), escrow->second.sealed_odk);
      // Compared before the next line wipes the sent key. If the held key cannot be opened, that
      // is an internal error and not a mismatch.
      const bool same = held && held->equals(*odk);
      vx::core::secure_zero(odk->data(), odk->size());
      if (!held) return {500, refusal("internal")};
      if (!same) return {409, refusal("escrow_mismatch")};
      // A repeated deposit can still supply a wrap the first one lacked. It leaves the deposit
      // time alone and logs nothing.
      keep_first_wrap();
      return {200, json{{"ok", true}}};
    }
    const bool kept = keep_escrowed(account->org_id, *odk);
    vx::core::secure_zero(odk->data(), odk->size());
    if (!kept) return {500, refusal("internal")};
    keep_first_wrap();
    // Looked up afresh, because escrow may still be end() from before keep_escrowed() made the
    // entry.
    Escrow& held = escrows_[account->org_id];
    held.set_at = now;
    log_escrow_event(held, "deposit", caller, json::object());
    return {200, json{{"ok", true}}};
  }
  if (action == "log") {
    // Stands before the missing-entry check, so a clinic without an escrow gets an empty list and
    // not a 404.
    return {200, json{{"events", escrow == escrows_.end() ? json::array() : escrow->second.log}}};
  }
  if (escrow == escrows_.end()) return {404, refusal("escrow_missing")};
  if (action == "set_recovery") {
    const std::string text = text_member(body, "wrapped_odk");
    auto wrapped = decode(text, Base64Alphabet::Standard, true);
    if (!wrapped || wrapped->empty()) return {400, refusal("bad_request")};
    // The escrow keeps the wrap as bytes, the relay gets the text as sent. Both must change
    // together, or a release and the relay would hand out different wraps.
    escrow->second.wrapped_odk = std::move(*wrapped);
    // Counts the changes of recovery code; a release returns the number, so a client can tell
    // whether its wrap is the latest.
    escrow->second.recovery_gen += 1;
    // The relay hands the clinic's computers the same wrap as a release does.
    relay_.set_org({{"orgId", account->org_id}, {"wrappedOdk", text}});
    log_escrow_event(escrow->second, "recovery_code_changed", caller, json::object());
    return {200, json{{"ok", true}, {"recovery_gen", escrow->second.recovery_gen}}};
  }
  if (action == "release") {
    const std::string purpose = text_member(body, "purpose");
    if (purpose.empty()) return {400, refusal("bad_request")};
    if (body.contains("org_id") && text_member(body, "org_id") != account->org_id) return refuse(403, "org_not_yours");
    // Opened before the counter, the log and the record are touched, so a key that cannot be
    // opened does not count as released.
    std::optional<std::string> odk = escrowed_odk_base64(account->org_id, escrow->second);
    if (!odk) return {500, refusal("internal")};
    escrow->second.releases += 1;
    json about = {{"purpose", purpose}, {"alert", "not_configured"}};
    std::string name;
    if (body.contains("device") && body["device"].is_object()) name = text_member(body["device"], "name");
    // A known computer that names none is logged by the name it was introduced with, as the service does.
    if (auto known = devices_.find(device_id); name.empty() && known != devices_.end()) name = known->second.name;
    if (!name.empty()) about["device_name"] = name;
    log_escrow_event(escrow->second, "release", caller, std::move(about));
    // Comes after the log entry, because it can replace the device name that the entry may have
    // just used.
    releases_.push_back(release_record(account->org_id, purpose, device_id, body));
    json answer = {{"odk", std::move(*odk)},
                   {"org_id", account->org_id},
                   {"recovery_gen", escrow->second.recovery_gen},
                   {"alert", "not_needed"}};
    // The wrap set with a recovery code wins over the relay's. With neither, the member is left
    // out of the answer.
    if (escrow->second.wrapped_odk) {
      answer["wrapped_odk"] =
          vx::core::base64_encode_with_alphabet(*escrow->second.wrapped_odk, Base64Alphabet::Standard, true);
    } else if (auto relay_wrapped = relay_.wrapped_odk_of(account->org_id)) {
      // The relay's wrapped key of the clinic stands in until a recovery wrap is set.
      answer["wrapped_odk"] = *relay_wrapped;
    }
    return {200, answer};
  }
  // An unknown action ends here only when the clinic has an escrow; without one it got
  // "escrow_missing" above.
  return {400, refusal("bad_request")};
}

}  // namespace standin
