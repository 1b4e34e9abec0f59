#include "vx/platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "vx/core/secret_bytes.hpp"
#include "vx/platform/shared_library.hpp"

namespace vx::platform {

namespace {

constexpr std::int64_t kMaxTimeoutMs = 2'147'483'647;

// The libcurl functions the transport calls: the library is loaded on the
// first send, not at every start.
struct CurlCalls {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

void bind_curl_calls(FunctionBinder& bind, CurlCalls& c) {
  bind(c.global_init, "curl_global_init");
  bind(c.easy_init, "curl_easy_init");
  bind(c.easy_setopt, "curl_easy_setopt");
  bind(c.easy_perform, "curl_easy_perform");
  bind(c.easy_getinfo, "curl_easy_getinfo");
  bind(c.easy_cleanup, "curl_easy_cleanup");
  bind(c.easy_strerror, "curl_easy_strerror");
  bind(c.slist_append, "curl_slist_append");
  bind(c.slist_free_all, "curl_slist_free_all");
}

// libcurl, set up for the process. Its global set-up (and OpenSSL's under it)
// is never undone, so it stays mapped once loaded. This libcurl is built
// thread-safe, so the set-up may run while other threads exist; the static's
// initialisation runs it once.
const std::expected<BoundLibrary<CurlCalls>, std::string>& libcurl() {
  static const auto loaded = []() -> std::expected<BoundLibrary<CurlCalls>, std::string> {
    auto curl = bind_library<CurlCalls>("libcurl.so.4", SharedLibrary::Unmap::Never, bind_curl_calls);
    if (curl && (*curl)->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return std::unexpected(std::string("libcurl.so.4 could not be set up"));
    }
    return curl;
  }();
  return loaded;
}

TransportError invalid(std::string message) { return TransportError{TransportError::Kind::Invalid, std::move(message)}; }

TransportError bad_url() { return invalid("bad url"); }

// "+" once, then decimal digits whose value fits in 16 bits.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Owns a curl header list; the values (tokens, signatures) are wiped before
// the list is freed.
class HeaderList {
 public:
  explicit HeaderList(const CurlCalls& curl) : curl_(curl) {}
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* node = list_; node != nullptr; node = node->next) {
      vx::core::secure_zero(node->data, std::strlen(node->data));
    }
    curl_.slist_free_all(list_);
  }
  bool append(std::string line) {
    curl_slist* next = curl_.slist_append(list_, line.c_str());
    wipe_text(line);
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  const CurlCalls& curl_;
  curl_slist* list_ = nullptr;
};

struct EasyHandle {
  explicit EasyHandle(const CurlCalls& curl) : curl(curl), handle(curl.easy_init()) {}
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  ~EasyHandle() {
    if (handle != nullptr) curl.easy_cleanup(handle);
  }
  const CurlCalls& curl;
  CURL* handle;
};

struct Receiver {
  std::vector<std::uint8_t> body;
  std::size_t limit = kMaxResponseBytes;
  bool too_large = false;
};

extern "C" std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  const std::size_t n = size * count;
  if (receiver->body.size() + n > receiver->limit) {
    receiver->too_large = true;
    return 0;  // ends the transfer
  }
  std::vector<std::uint8_t>& body = receiver->body;
  if (body.size() + n > body.capacity()) {
    // Grown by hand so that no freed buffer keeps a token or a key.
    std::vector<std::uint8_t> larger;
    larger.reserve(std::min(std::max(body.capacity() * 2, body.size() + n), receiver->limit));
    larger.assign(body.begin(), body.end());
    vx::core::secure_zero(body.data(), body.size());
    body.swap(larger);
  }
  body.insert(body.end(), data, data + n);
  return n;
}

bool has_header(std::span<const HttpHeader> headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HttpHeader& h) {
    return h.name.size() == name.size() &&
           std::equal(h.name.begin(), h.name.end(), name.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  });
}

// Failures before the connection and its TLS handshake stood.
bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

// Whether a connect failed on trust (connect_failure_kind); the verification
// result is read only for a failed handshake, the one code that needs it.
bool is_certificate_failure(const CurlCalls& curl, CURL* handle, CURLcode code) {
  long verify = 0;
  if (code == CURLE_SSL_CONNECT_ERROR && curl.easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify) != CURLE_OK)
    verify = 0;
  return connect_failure_kind(static_cast<int>(code), verify) == TransportError::Kind::Untrusted;
}

TransportError transport_failure(const CurlCalls& curl, std::string_view step, CURLcode code, bool untrusted) {
  return TransportError{
      untrusted ? TransportError::Kind::Untrusted : TransportError::Kind::Unreachable,
      std::string(step) + " (curl error " + std::to_string(static_cast<unsigned>(code)) + ": " +
          curl.easy_strerror(code) + ")"};
}

TransportError unreachable(const CurlCalls& curl, std::string_view step, CURLcode code) {
  return transport_failure(curl, step, code, false);
}

// Which step failed: connect (name, connection, TLS, certificate), send (the
// request did not go out whole), or receive (anything after it went out).
TransportError step_failure(const CurlCalls& curl, CURL* handle, CURLcode code) {
  curl_off_t pretransfer = 0;
  if (curl.easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK) pretransfer = 0;
  if (is_connect_failure(code) || pretransfer == 0) {
    return transport_failure(curl, "connect", code, is_certificate_failure(curl, handle, code));
  }
  long request_bytes = 0;
  if (curl.easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_bytes) != CURLE_OK) request_bytes = 0;
  if (code == CURLE_SEND_ERROR || code == CURLE_READ_ERROR || request_bytes == 0) {
    return unreachable(curl, "send", code);
  }
  return unreachable(curl, "receive", code);
}

}  // namespace

TransportError::Kind connect_failure_kind(int curl_code, long verify_result) {
  switch (curl_code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case 51:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CRL_BADFILE: return TransportError::Kind::Untrusted;
    case CURLE_SSL_CONNECT_ERROR: {
      // curl's OpenSSL layer sets the result to 1 (OpenSSL's "unspecified")
      // before the handshake and leaves it so when the handshake never
      // reached the certificate: only a real verification result counts.
      constexpr long kNotVerified = 1;
      const bool verified_and_failed = verify_result != 0 && verify_result != kNotVerified;
      return verified_and_failed ? TransportError::Kind::Untrusted : TransportError::Kind::Unreachable;
    }
    default: return TransportError::Kind::Unreachable;
  }
}

std::expected<UrlParts, TransportError> split_url(std::string_view url) {
  UrlParts parts;
  std::string_view rest;
  if (url.starts_with("https://")) {
    parts.secure = true;
    parts.port = 443;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    parts.port = 80;
    rest = url.substr(7);
  } else {
    return std::unexpected(bad_url());
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::unexpected(bad_url());
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    auto port = parse_port(authority.substr(colon + 1));
    if (!port) return std::unexpected(bad_url());
    parts.port = *port;
    authority = authority.substr(0, colon);
  }
  parts.host = std::string(authority);
  return parts;
}

std::expected<void, TransportError> check_headers(std::span<const HttpHeader> headers) {
  for (const HttpHeader& h : headers) {
    const bool bad_name = h.name.find_first_of(std::string_view(":\r\n\0", 4)) != std::string::npos;
    const bool bad_value = h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    if (bad_name || bad_value) return std::unexpected(invalid("bad header"));
  }
  return {};
}

bool http_global_init() { return libcurl().has_value(); }

std::expected<std::shared_ptr<Transport>, std::string> open_http_session(HttpSessionOptions options) {
  // libcurl is left to the first send: a session opened at start (the cloud
  // client's) must not load it there.
  return std::make_shared<CurlTransport>(std::move(options));
}

std::expected<HttpResponse, TransportError> CurlTransport::send(const HttpRequest& request) {
  // Our own checks run before curl sees anything, so a refused request never
  // reaches the network.
  auto parts = split_url(request.url);
  if (!parts) return std::unexpected(parts.error());
  if (auto checked = check_headers(request.headers); !checked) return std::unexpected(checked.error());

  const auto& loaded = libcurl();
  if (!loaded) {
    return std::unexpected(TransportError{TransportError::Kind::Unreachable, "connect (" + loaded.error() + ")"});
  }
  const CurlCalls& curl = loaded->calls;

  const std::int64_t t = std::min<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count(), kMaxTimeoutMs);
  EasyHandle easy(curl);
  if (easy.handle == nullptr) return std::unexpected(unreachable(curl, "connect", CURLE_OUT_OF_MEMORY));
  CURL* h = easy.handle;

  // The URL curl gets is the one we split, with the port spelled out.
  const std::string target = std::string(parts->secure ? "https://" : "http://") + parts->host + ":" +
                             std::to_string(parts->port) + parts->path;
  HeaderList header_list(curl);
  bool listed = true;
  for (const HttpHeader& header : request.headers) {
    // curl drops a header written "name:" and sends one written "name;" empty.
    listed = listed && header_list.append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // No 100-continue wait before the body goes out.
  listed = listed && header_list.append("Expect:");
  // curl would otherwise label a body as a form.
  if (!request.body.empty() && !has_header(request.headers, "content-type")) {
    listed = listed && header_list.append("Content-Type:");
  }
  if (!listed) return std::unexpected(unreachable(curl, "connect", CURLE_OUT_OF_MEMORY));

  Receiver receiver;
  // A request's own bound replaces the transport's: a release may be larger.
  if (request.max_response_bytes) receiver.limit = *request.max_response_bytes;
  curl.easy_setopt(h, CURLOPT_URL, target.c_str());
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_USERAGENT, "Quillora");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) {
    curl.easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    curl.easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(t, kMaxConnectTimeoutMs)));
  // t bounds an answer that stalls (under one byte a second for t), not one
  // that is slow but moving.
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, (t + 999) / 1000)));
  curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(receiver.limit));
  curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET" && request.body.empty()) {
    curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, receive_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &receiver);

  const CURLcode code = curl.easy_perform(h);
  if (receiver.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    vx::core::secure_zero(receiver.body.data(), receiver.body.size());
    return std::unexpected(invalid("response too large"));
  }
  if (code != CURLE_OK) {
    vx::core::secure_zero(receiver.body.data(), receiver.body.size());
    return std::unexpected(step_failure(curl, h, code));
  }
  long status = 0;
  if (curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 || status > 65535) {
    vx::core::secure_zero(receiver.body.data(), receiver.body.size());
    return std::unexpected(unreachable(curl, "status", code));
  }
  return HttpResponse(static_cast<std::uint16_t>(status), std::move(receiver.body));
}

}  // namespace vx::platform
