#include "request_head.hpp"

#include <strings.h>

#include <array>

#include "header_text.hpp"
#include "vx/core/hex.hpp"

namespace vx::cloudsvc {

namespace {

// The library answers a request line longer than this (its line ending
// included) 414 itself: the same bound is told here first.
constexpr std::size_t kRequestLineMost = kTargetMost - 2;

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_tchar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A field value's characters: visible ASCII, obs-text, spaces and tabs; no
// control character (NUL, a bare CR or LF, DEL).
bool is_field_value(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == ' ' || (c >= 0x21 && c <= 0x7e) || c >= 0x80) continue;
    return false;
  }
  return true;
}

// An origin-form target: an absolute path and at most one query, of the
// characters a URI's path and query take, each "%" followed by two hex digits.
bool is_origin_target(std::string_view target) {
  if (!target.starts_with('/')) return false;
  bool query = false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (c == '?') {
      // The library refuses a second "?"; a target it would take apart otherwise is refused here.
      if (query) return false;
      query = true;
      continue;
    }
    if (c == '%') {
      if (i + 2 >= target.size() || vx::core::hex_digit_value(target[i + 1]) < 0 ||
          vx::core::hex_digit_value(target[i + 2]) < 0) {
        return false;
      }
      i += 2;
      continue;
    }
    const bool unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    const bool other = std::string_view("!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
    if (!unreserved && !other) return false;
  }
  return true;
}

bool is_method(std::string_view method) {
  // The methods the library routes (CONNECT and HTTP/2's preface take no origin-form target).
  static constexpr std::array<std::string_view, 8> kMethods = {"GET", "HEAD", "POST", "PUT",
                                                              "DELETE", "OPTIONS", "TRACE", "PATCH"};
  for (std::string_view m : kMethods) {
    if (m == method) return true;
  }
  return false;
}

// `value` as the library reads it back: every "%" escaped.
std::string escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '%') {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t rendered_line_size(std::string_view name, std::string_view value) {
  std::size_t size = name.size() + 2 + 2;  // ": " and CRLF
  for (char c : value) size += c == '%' ? 3 : 1;
  return size;
}

}  // namespace

std::expected<httplib::Request, HeadFault> read_request_head(std::string_view text) {
  const auto unreadable = [](const char* message = "The request cannot be read") {
    return std::unexpected(HeadFault{400, message});
  };
  // Every line ends with CRLF: a CR or LF anywhere else leaves where a line ends to a guess.
  const auto next_line = [&text]() -> std::string_view {
    const auto end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    return line;
  };
  const std::string_view line = next_line();
  if (line.find_first_of("\r\n") != std::string_view::npos) return unreadable();
  if (line.size() > kRequestLineMost) return std::unexpected(HeadFault{414, "The request's address is too long"});
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return unreadable();
  httplib::Request head;
  head.method = std::string(line.substr(0, sp1));
  head.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  head.version = std::string(line.substr(sp2 + 1));
  if (!is_method(head.method)) return unreadable("The request's method is not one the service takes");
  if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") return unreadable("The request's version is not HTTP/1.1");
  if (!is_origin_target(head.target)) return unreadable("The request's target is not a path");
  const auto query = head.target.find('?');
  head.path = httplib::detail::decode_url(head.target.substr(0, query), false);
  if (query != std::string::npos) httplib::detail::parse_query_text(head.target.substr(query + 1), head.params);

  std::size_t hosts = 0;
  while (!text.empty()) {
    const std::string_view field = next_line();
    if (field.find_first_of("\r\n") != std::string_view::npos) return unreadable();
    // A folded line (one led by white space) continues the one before it in old readers only.
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return unreadable("A header line is not a field");
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = trim_header_space(field.substr(colon + 1));
    if (!is_token(name)) return unreadable("A header field's name is not a token");
    if (!is_field_value(value)) return unreadable("A header field's value holds a control character");
    if (rendered_line_size(name, value) > kHeaderLineMost) return unreadable("A header line is too long");
    if (::strcasecmp(std::string(name).c_str(), "Host") == 0) ++hosts;
    // The library keeps no field of an empty value: neither does this reading.
    if (!value.empty()) head.headers.emplace(std::string(name), std::string(value));
  }
  if (hosts > 1 || (hosts == 0 && head.version == "HTTP/1.1")) return unreadable("The request must name one host");
  return head;
}

std::string rendered_head(const httplib::Request& head, bool drop_expect) {
  std::string out = head.method + " " + head.target + " " + head.version + "\r\n";
  for (const auto& [name, value] : head.headers) {
    if (drop_expect && ::strcasecmp(name.c_str(), "Expect") == 0) continue;
    out += name;
    out += ": ";
    out += escaped(value);
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace vx::cloudsvc
