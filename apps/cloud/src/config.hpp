#pragma once
// The service's configuration: one file of "key = value" lines ("#" starts a
// comment), each key also accepted from the environment as
// QUILLORA_SERVICE_<KEY> (upper case), the environment winning. Secrets are
// 32 bytes written as 64 hex digits; they are never printed.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client_address.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::cloudsvc {

struct MailSettings {
  std::string url;   // "smtp://host:port" or "smtps://host:port"; empty: notices go to the log
  std::string from;
  std::string user;
  std::string password;
};

struct Config {
  std::string listen = "127.0.0.1";
  int port = 8443;
  std::string tls_cert, tls_key;  // both, or neither for plain HTTP on a loopback address
  std::string database;           // a libpq connection string
  std::string api_key;            // the publishable key clients send as "apikey"
  vx::core::SecretBytes storage_secret{0};  // signs storage addresses
  vx::core::SecretBytes seal_secret{0};     // seals two-step secrets and escrowed keys
  std::string public_url;  // the origin storage addresses name; empty: taken from the request
  bool signup = false;     // whether /auth/v1/signup creates accounts
  std::int64_t token_life_s = 3600;
  std::int64_t refresh_life_s = 30 * 86400;
  int workers = 16;
  // A request's header must be in within this many seconds of its first
  // byte; its body may fall this long behind `body_min_bytes_per_s`. A
  // connection past it is closed.
  std::int64_t request_timeout_s = 30;
  // The slowest a body may come, over the whole body.
  std::int64_t body_min_bytes_per_s = 16384;
  // Bodies over 1 MiB (uploads, reports) a process receives at once, at
  // most half its workers, one per sender and half of them per clinic; one
  // more is answered 503 with Retry-After.
  std::int64_t large_bodies = 4;
  // The slowest a body over 1 MiB may come and keep its place.
  std::int64_t large_body_min_bytes_per_s = 65536;
  // What a process holds at once for requests whose sender is not yet
  // proved (their connections, headers and bodies up to 1 MiB).
  std::int64_t unproved_bytes = std::int64_t{64} << 20;
  // The connections a process keeps open at once (fewer when its limit on
  // open files leaves room for fewer).
  std::int64_t connections = 4096;
  // The largest upload (a binary push, the doctors' digest, a stored object), in MiB.
  std::int64_t upload_max_mib = 256;
  // A call taking this long or longer is logged as slow.
  std::int64_t slow_ms = 1000;
  MailSettings mail;
  // Reverse proxies whose X-Forwarded-For names the client (empty: none).
  std::vector<AddressRange> trusted_proxies;
};

// The configuration from `file` (may be empty: environment only) and
// `environment` ("NAME=value" entries); on failure a message naming the key
// and where it was given (the file and line, or the variable). A value still
// the sample's placeholder ("REPLACE-WITH-...") is refused, and so is a
// `public_url` that is not https:// unless the service listens on loopback.
std::expected<Config, std::string> load_config(const std::string& file, const std::vector<std::string>& environment);

// The process's environment as "NAME=value" entries.
std::vector<std::string> process_environment();

}  // namespace vx::cloudsvc
