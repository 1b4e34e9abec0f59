/*
 * Checks the e-mail address an owner typed and turns a CloudError into a code text.
 */
#include "vx/cloud/owner_sign_in.hpp"

#include "vx/db/store/trimmed_text.hpp"

namespace vx::cloud {

// The limits are inclusive and count bytes after trimming, not characters; beyond them only an "@"
// somewhere is required.
std::optional<std::string> owner_email(std::string_view typed) {
  const std::string_view trimmed = vx::db::trim_white_space(typed);
  if (trimmed.size() < kOwnerEmailMinBytes || trimmed.size() > kOwnerEmailMaxBytes) return std::nullopt;
  if (trimmed.find('@') == std::string_view::npos) return std::nullopt;
  return std::string(trimmed);
}

std::string cloud_error_code_text(const CloudError& error) {
  switch (error.kind) {
    case CloudError::Kind::Offline: return "cloud_offline";
    case CloudError::Kind::Untrusted: return "cloud_certificate_untrusted";
    case CloudError::Kind::Protocol: return "cloud_protocol";
    // A service code "bad_login" becomes "cloud_bad_login".
    case CloudError::Kind::Service: return "cloud_" + error.code;
  }
  return "cloud_protocol";
}

}  // namespace vx::cloud
