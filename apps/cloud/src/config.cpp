/*
 * Builds the service's configuration in two stages, so that a value's source doesn't affect how it
 * is judged. load_config first gathers raw strings into one map, the file's lines and then the
 * environment's entries over them, refusing unknown keys on the way. build_config then turns the
 * merged map into a Config, stopping at the first value that is missing, malformed or at odds with
 * another. Its messages start with the key concerned, which load_config relies on to put the file
 * and line, or the variable, in front.
 */
#include "config.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <fstream>

#include "vx/core/hex.hpp"

extern char** environ;

namespace vx::cloudsvc {

namespace {

constexpr std::string_view kEnvPrefix = "QUILLORA_SERVICE_";

// Blank text meets in the middle (a == b) and gives an empty string. The casts matter because
// isspace is undefined for a negative char, as bytes above 127 may be.
std::string trim(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return std::string(text.substr(a, b - a));
}

// A key must be listed here as well as read in build_config: load_config refuses a name it doesn't
// find here before build_config runs.
const std::vector<std::string>& known_keys() {
  static const std::vector<std::string> keys = {
      "listen",  "port",         "tls_cert",       "tls_key",    "database",  "api_key",
      "storage_secret", "seal_secret", "public_url", "signup",  "token_life_s", "refresh_life_s",
      "workers", "slow_ms", "request_timeout_s", "body_min_bytes_per_s", "large_bodies", "large_body_min_bytes_per_s",
      "unproved_bytes", "connections", "upload_max_mib", "mail_url",     "mail_from",      "mail_user",  "mail_password", "trusted_proxies"};
  return keys;
}

bool known(const std::string& key) {
  for (const auto& k : known_keys()) {
    if (k == key) return true;
  }
  return false;
}

std::expected<std::int64_t, std::string> number(const std::string& key, const std::string& value, std::int64_t low,
                                                std::int64_t high) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character that doesn't fit, so the end check is what refuses
  // "80x"; an overflowing number sets ec. Blanks and a leading "+" are refused too.
  if (ec != std::errc() || end != value.data() + value.size() || n < low || n > high) {
    return std::unexpected(key + ": a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return n;
}

std::expected<vx::core::SecretBytes, std::string> secret(const std::string& key, const std::string& value) {
  auto bytes = vx::core::from_hex(value);
  // The message names the key but not the value, which keeps a mistyped secret out of the output.
  if (!bytes || bytes->size() != 32) return std::unexpected(key + ": 64 hex digits (32 random bytes)");
  vx::core::SecretBytes out(32);
  std::copy(bytes->begin(), bytes->end(), out.data());
  // The decoded bytes now live in `out`, so the temporary copy is overwritten before it is freed.
  vx::core::secure_zero(bytes->data(), bytes->size());
  return out;
}

bool loopback(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

// The configuration from the values given; a message starting with the key
// it is about (the caller says where that key came from).
std::expected<Config, std::string> build_config(const std::map<std::string, std::string>& values) {
  // The sample's placeholders name what to put there; left as they are,
  // the service would run on a publishable key anyone can read.
  for (const auto& [key, value] : values) {
    if (value.starts_with("REPLACE-WITH")) return std::unexpected(key + ": still the sample's placeholder (REPLACE-WITH-...)");
  }
  Config c;
  // Nothing means the key was not given. A key given with an empty value is still a value, so
  // "port =" fails as a number instead of keeping the default.
  const auto get = [&](const char* key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  if (auto v = get("listen")) c.listen = *v;
  if (auto v = get("port")) {
    auto n = number("port", *v, 0, 65535);
    if (!n) return std::unexpected(n.error());
    c.port = static_cast<int>(*n);
  }
  c.tls_cert = get("tls_cert").value_or("");
  c.tls_key = get("tls_key").value_or("");
  if (c.tls_cert.empty() != c.tls_key.empty()) return std::unexpected("tls_cert and tls_key: give both or neither");
  // Runs after the pair check, so an empty tls_cert here means that neither file was given and the
  // service would speak plain HTTP.
  if (c.tls_cert.empty() && !loopback(c.listen)) {
    return std::unexpected("listen: plain HTTP only on a loopback address (behind a reverse proxy); give tls_cert "
                           "and tls_key to listen on " + c.listen);
  }
  c.database = get("database").value_or("");
  if (c.database.empty()) return std::unexpected("database: the libpq connection string is missing");
  c.api_key = get("api_key").value_or("");
  if (c.api_key.size() < 16) return std::unexpected("api_key: at least 16 characters");
  for (const char* key : {"storage_secret", "seal_secret"}) {
    auto v = get(key);
    if (!v) return std::unexpected(std::string(key) + ": missing (64 hex digits)");
    auto s = secret(key, *v);
    if (!s) return std::unexpected(s.error());
    (std::string_view(key) == "storage_secret" ? c.storage_secret : c.seal_secret) = std::move(*s);
  }
  c.public_url = get("public_url").value_or("");
  while (c.public_url.ends_with('/')) c.public_url.pop_back();
  if (!c.public_url.empty() && !c.public_url.starts_with("https://") && !c.public_url.starts_with("http://")) {
    return std::unexpected("public_url: an http:// or https:// origin");
  }
  // The program talks to https:// only: storage addresses of another scheme
  // would be refused by every clinic (a test on loopback is the exception).
  if (c.public_url.starts_with("http://") && !loopback(c.listen)) {
    return std::unexpected("public_url: an https:// origin (http:// only when listen is a loopback address)");
  }
  if (auto v = get("signup")) {
    if (*v != "true" && *v != "false") return std::unexpected("signup: true or false");
    c.signup = *v == "true";
  }
  // Each row is key, destination, lowest and highest, both inclusive. A key not given leaves the
  // default from Config; a number out of range is refused, not clamped.
  for (const auto& [key, target, low, high] :
       {std::tuple<const char*, std::int64_t*, std::int64_t, std::int64_t>{"token_life_s", &c.token_life_s, 60, 86400},
        {"refresh_life_s", &c.refresh_life_s, 60, 365 * 86400},
        {"slow_ms", &c.slow_ms, 1, 3'600'000},
        {"request_timeout_s", &c.request_timeout_s, 1, 3600},
        {"body_min_bytes_per_s", &c.body_min_bytes_per_s, 1, std::int64_t{1} << 30},
        {"large_bodies", &c.large_bodies, 1, 128},
        {"large_body_min_bytes_per_s", &c.large_body_min_bytes_per_s, 1, std::int64_t{1} << 30},
        // Room for one connection's header and a body of 1 MiB at least.
        {"unproved_bytes", &c.unproved_bytes, std::int64_t{2} << 20, std::int64_t{1} << 40},
        {"connections", &c.connections, 16, 1'000'000},
        {"upload_max_mib", &c.upload_max_mib, 2, 256}}) {
    if (auto v = get(key)) {
      auto n = number(key, *v, low, high);
      if (!n) return std::unexpected(n.error());
      *target = *n;
    }
  }
  // Kept out of the table above because its field is an int, not an int64_t; the bound of 256
  // makes the cast lossless.
  if (auto v = get("workers")) {
    auto n = number("workers", *v, 1, 256);
    if (!n) return std::unexpected(n.error());
    c.workers = static_cast<int>(*n);
  }
  // Filled by position, so the order must stay that of MailSettings: url, from, user, password.
  c.mail = {get("mail_url").value_or(""), get("mail_from").value_or(""), get("mail_user").value_or(""),
            get("mail_password").value_or("")};
  if (!c.mail.url.empty() && !c.mail.url.starts_with("smtp://") && !c.mail.url.starts_with("smtps://")) {
    return std::unexpected("mail_url: an smtp:// or smtps:// address");
  }
  if (!c.mail.url.empty() && c.mail.from.empty()) return std::unexpected("mail_from: needed with mail_url");
  if (auto v = get("trusted_proxies")) {
    auto ranges = parse_address_ranges(*v);
    if (!ranges) return std::unexpected("trusted_proxies: " + ranges.error());
    c.trusted_proxies = std::move(*ranges);
  }
  return c;
}

}  // namespace

std::vector<std::string> process_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// The order of the two passes is the precedence: the environment's assignments replace the file's,
// in `values` and `origins` alike, so a message points at the source that won.
std::expected<Config, std::string> load_config(const std::string& file, const std::vector<std::string>& environment) {
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> origins;  // key: "file:line" or the variable
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) return std::unexpected("cannot read the configuration file " + file);
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
      ++number_of_line;
      const std::string text = trim(line);
      if (text.empty() || text.front() == '#') continue;
      // Only the first "=" splits the line, so a value may hold more of them, as in "database =
      // host=db dbname=x". A "#" after the value is part of it.
      const auto eq = text.find('=');
      const std::string key = eq == std::string::npos ? text : trim(std::string_view(text).substr(0, eq));
      const std::string where = file + ":" + std::to_string(number_of_line);
      if (eq == std::string::npos) return std::unexpected(where + ": not a \"key = value\" line");
      if (!known(key)) return std::unexpected(where + ": " + key + ": not a known key");
      // A key repeated in the file takes its last value, and its origin moves to that line.
      values[key] = trim(std::string_view(text).substr(eq + 1));
      origins[key] = file + ":" + std::to_string(number_of_line);
    }
  }
  for (const std::string& entry : environment) {
    if (!entry.starts_with(kEnvPrefix)) continue;
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // The prefix holds no "=", so eq is never before its end. QUILLORA_SERVICE_PORT=8080 gives
    // "port" and "8080"; unlike the file's, this value is not trimmed.
    std::string key = entry.substr(kEnvPrefix.size(), eq - kEnvPrefix.size());
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!known(key)) return std::unexpected(entry.substr(0, eq) + ": not a known setting");
    values[key] = entry.substr(eq + 1);
    origins[key] = entry.substr(0, eq);
  }
  auto config = build_config(values);
  if (config) return config;
  // The key the message starts with, and where it was given (or the file
  // it is missing from).
  const std::string& message = config.error();
  // Stops at the first colon or space, so "tls_cert and tls_key: ..." is looked up as tls_cert. A
  // key that was never given has no origin and falls through to the file's name.
  const auto key_end = message.find_first_of(": ");
  const auto origin = origins.find(message.substr(0, key_end));
  if (origin != origins.end()) return std::unexpected(origin->second + ": " + message);
  if (!file.empty()) return std::unexpected(file + ": " + message);
  return std::unexpected(message);
}

}  // namespace vx::cloudsvc
