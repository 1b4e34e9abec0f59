#pragma once
// One HTTP exchange as the program's transports see it: the request handed to
// a transport, its answer, why a send failed, and the transport interface the
// cloud client sends through (the libcurl one in http_client.hpp, scripted
// ones in tests). Requests and answers carry account tokens, signatures and
// keys, so their header values and bodies are wiped when the record is dropped.
// Records are plain values: one owner at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

// Time-out of a request whose caller sets none.
inline constexpr std::chrono::seconds kDefaultHttpTimeout{30};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  // A request with no headers, an empty body and the default time-out.
  HttpRequest(std::string method_text, std::string url_text);
  HttpRequest(const HttpRequest&) = default;
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(const HttpRequest&) = default;
  HttpRequest& operator=(HttpRequest&&) noexcept = default;
  ~HttpRequest();

  // Appends a header; headers go out in the order they were added.
  void add_header(std::string name, std::string value);

  std::string method;  // "GET", "POST", "PUT" or "DELETE", sent unchanged
  std::string url;     // absolute
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
  std::chrono::nanoseconds timeout = kDefaultHttpTimeout;
  // The largest answer body this request takes, in place of the transport's
  // own bound; one byte more fails the send as "response too large".
  std::optional<std::size_t> max_response_bytes;
};

struct HttpResponse {
  HttpResponse() = default;
  HttpResponse(std::uint16_t status_code, std::vector<std::uint8_t> body_bytes)
      : status(status_code), body(std::move(body_bytes)) {}
  HttpResponse(const HttpResponse&) = default;
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(const HttpResponse&) = default;
  HttpResponse& operator=(HttpResponse&&) noexcept = default;
  ~HttpResponse();

  std::uint16_t status = 0;
  std::vector<std::uint8_t> body;
};

struct TransportError {
  enum class Kind {
    Unreachable,  // a network step failed: "<step> (curl error N: curl's text)"
    Invalid,      // the request or the answer broke a rule: "bad url", "bad header", "response too large"
    Untrusted,    // the server's certificate did not verify, or the trusted authorities' file could
                  // not be read: "connect (curl error N: ...)"; any other failed handshake is
                  // Unreachable (connect_failure_kind)
  };
  Kind kind = Kind::Unreachable;
  std::string message;
};

// Sends requests. Implementations are used from many threads at once: send
// must keep no per-request state outside the call.
class Transport {
 public:
  virtual ~Transport() = default;
  // The answer to `request`, whatever its status, or why no answer was had.
  // Blocks the calling thread until the exchange ends.
  virtual std::expected<HttpResponse, TransportError> send(const HttpRequest& request) = 0;
};

// Overwrites a text's characters with zeros (its length is kept).
void wipe_text(std::string& text);

}  // namespace vx::platform
