/*
 * Makes the four kinds of CloudError and maps transport failures onto three of them. A service
 * error carries a code, the answer's body and the status; the other kinds carry only a message.
 */
#include "vx/cloud/error.hpp"

#include "vx/diag/log.hpp"

namespace vx::cloud {

CloudError CloudError::offline(std::string message) {
  CloudError e;
  e.kind = Kind::Offline;
  e.message = std::move(message);
  return e;
}

CloudError CloudError::untrusted(std::string message) {
  CloudError e;
  e.kind = Kind::Untrusted;
  e.message = std::move(message);
  return e;
}

// Leaves the message at its default, so readers of a service error have to go by the code and
// body.
CloudError CloudError::service(std::string code, nlohmann::json body, std::uint16_t status) {
  CloudError e;
  e.kind = Kind::Service;
  e.code = std::move(code);
  e.body = std::move(body);
  e.status = status;
  return e;
}

CloudError CloudError::protocol(std::string message) {
  CloudError e;
  e.kind = Kind::Protocol;
  e.message = std::move(message);
  return e;
}

// An invalid request or response leaves the switch and ends as a protocol error, as would a kind
// the switch does not list.
CloudError cloud_error_from_transport(const vx::platform::TransportError& error) {
  switch (error.kind) {
    case vx::platform::TransportError::Kind::Unreachable: return CloudError::offline(error.message);
    case vx::platform::TransportError::Kind::Untrusted:
      // The code the clinic sees names no cause; the log keeps curl's.
      vx::diag::log_write(vx::diag::LogLevel::Warn, "cloud", "server certificate not trusted: " + error.message);
      return CloudError::untrusted(error.message);
    case vx::platform::TransportError::Kind::Invalid: break;
  }
  return CloudError::protocol(error.message);
}

}  // namespace vx::cloud
