#pragma once
// The program's HTTPS transport over libcurl: one easy handle per send (never
// shared between threads), TLS 1.2 or later with the peer and its host name
// verified, no redirects followed, the proxy from the environment, the user
// agent "Quillora". send may be called from any number of threads at once.
// libcurl is loaded on first use; without it a send fails Unreachable
// "connect (<the loader's text>)".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/platform/http_message.hpp"

namespace vx::platform {

// Largest answer body held in memory; one byte more fails the send.
inline constexpr std::size_t kMaxResponseBytes = 83'886'080;  // 80 MiB
// Name resolution and connecting never wait longer than this.
inline constexpr std::int64_t kMaxConnectTimeoutMs = 15'000;

// A URL as the transport reads it.
struct UrlParts {
  bool secure = false;  // "https://"
  std::string host;
  std::uint16_t port = 0;
  std::string path;  // from the first "/" after the authority, query included; "/" when none
};

// The parts of `url`, or Invalid "bad url": a scheme other than "https://" or
// "http://", an empty authority, a "@" in it, or a port that is not an
// optional "+" and decimal digits of at most 65535.
std::expected<UrlParts, TransportError> split_url(std::string_view url);

// Nothing, or Invalid "bad header" when a name holds ":", CR, LF or NUL or a
// value holds CR, LF or NUL (a NUL would silently cut the header short).
std::expected<void, TransportError> check_headers(std::span<const HttpHeader> headers);

// What a send that failed before its request went out tells, by curl's code
// and, for a failed handshake (35), the certificate's verification result:
// Untrusted for a server certificate that did not verify (60, 51, 83, or 35
// with a real verification result) and for a file of trusted authorities or
// revocations this computer could not read (77, 58, 82): both are faults of
// this computer's trust, which trying again does not mend. Unreachable for
// the rest: the name, the connection, a handshake broken off (a server or
// proxy that closes, resets or answers in plain HTTP, as one does while it
// restarts), which a later try may pass.
TransportError::Kind connect_failure_kind(int curl_code, long verify_result);

// Loads libcurl and sets it up for the process, on the first call from any
// thread (the transport does so itself on its first send); later calls
// return the first outcome. False when it could not be loaded or set up.
bool http_global_init();

struct HttpSessionOptions {
  // A PEM file of the authorities trusted instead of the system's store.
  std::optional<std::filesystem::path> ca_file;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(HttpSessionOptions options) : options_(std::move(options)) {}
  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override;

 private:
  HttpSessionOptions options_;
};

// The transport of the process. It does not load libcurl, so it does not
// fail: a libcurl that cannot be loaded or set up fails each send instead.
std::expected<std::shared_ptr<Transport>, std::string> open_http_session(HttpSessionOptions options = {});

}  // namespace vx::platform
