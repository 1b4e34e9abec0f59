/*
 * Builds HTTP requests and overwrites the header values and bodies of requests and responses when
 * those are destroyed, so that secrets do not linger in freed memory.
 */
#include "vx/platform/http_message.hpp"

#include "vx/core/secret_bytes.hpp"

namespace vx::platform {

void wipe_text(std::string& text) { vx::core::secure_zero(text.data(), text.size()); }

HttpRequest::HttpRequest(std::string method_text, std::string url_text)
    : method(std::move(method_text)), url(std::move(url_text)) {}

HttpRequest::~HttpRequest() {
  // Only the values are wiped; names, method and URL are not.
  for (HttpHeader& header : headers) wipe_text(header.value);
  vx::core::secure_zero(body.data(), body.size());
}

void HttpRequest::add_header(std::string name, std::string value) {
  headers.push_back(HttpHeader{std::move(name), std::move(value)});
}

HttpResponse::~HttpResponse() { vx::core::secure_zero(body.data(), body.size()); }

}  // namespace vx::platform
