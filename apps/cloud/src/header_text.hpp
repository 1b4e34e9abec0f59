#pragma once
// The texts of HTTP header values as the service reads them.

#include <string_view>

namespace vx::cloudsvc {

// `text` without the spaces and tabs around it (a header value's optional
// white space).
inline std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace vx::cloudsvc
