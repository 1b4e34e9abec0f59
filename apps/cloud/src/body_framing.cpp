#include "body_framing.hpp"

#include <strings.h>

#include <string>

namespace vx::cloudsvc {

BodyFraming body_framing(const httplib::Request& head) {
  const auto bad = [](const char* fault) { return BodyFraming{BodyFraming::Kind::Bad, 0, fault}; };
  // Two lengths that differ leave the body's end to whoever reads it: a
  // proxy in front and the service could take different requests.
  const std::size_t lengths = head.get_header_value_count("Content-Length");
  std::string length;
  for (std::size_t i = 0; i < lengths; ++i) {
    const std::string value = head.get_header_value("Content-Length", i);
    if (i > 0 && value != length) return bad("The request has two different lengths");
    length = value;
  }
  if (lengths > 0 && (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)) {
    return bad("The request's length is not a number");
  }
  const std::size_t encodings = head.get_header_value_count("Transfer-Encoding");
  if (encodings > 0 && lengths > 0) return bad("The request has a length and a transfer encoding");
  // Any coding but "chunked" alone leaves where the body ends unknown.
  if (encodings > 1 || (encodings == 1 && ::strcasecmp(head.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0)) {
    return bad("The request's transfer encoding is not chunked alone");
  }
  if (encodings == 1) return {BodyFraming::Kind::Chunked, 0, nullptr};
  if (lengths == 0) return {};
  return {BodyFraming::Kind::Length, std::stoull(length), nullptr};
}

}  // namespace vx::cloudsvc
