#pragma once
// A request's header as the server reads it: once, on the waiting thread,
// strictly (RFC 9112), so that nothing a proxy in front or the HTTP library
// behind might read another way is let through. What it reads is written
// out again for the library (`rendered_head`), so the library's own parse of
// the header meets only text whose every reading is this one.

#include <httplib.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vx::cloudsvc {

// The longest header line, and the longest target, the library reads; past
// them it would refuse the request on a request thread.
inline constexpr std::size_t kHeaderLineMost = 8192;
inline constexpr std::size_t kTargetMost = 8192;

struct HeadFault {
  int status = 400;  // 414 for a target past kTargetMost
  const char* message = "The request cannot be read";
};

// `text` is the request line and the header lines, each ended by CRLF but
// the last (the blank line that ends the header is not in it). The method,
// target, version, decoded path, query parameters and header fields (values
// without the white space around them); or what is wrong with it: a line
// ended otherwise than by CRLF, a control character, a field line that is
// not `name: value` with a token for a name, a folded line, a target that is
// not a path, a version other than HTTP/1.0 and HTTP/1.1, a method the
// library does not take, an HTTP/1.1 request without exactly one Host.
std::expected<httplib::Request, HeadFault> read_request_head(std::string_view text);

// The header `head` (as `read_request_head` read it) written out for the
// library, through the blank line: each value's "%" written "%25", which the
// library decodes back to it. Without the "Expect" field when `drop_expect`
// (the server already told the client to go on).
std::string rendered_head(const httplib::Request& head, bool drop_expect);

}  // namespace vx::cloudsvc
