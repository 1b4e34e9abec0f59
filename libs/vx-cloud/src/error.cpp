#include "vx/cloud/error.hpp"

namespace vx::cloud {

CloudError CloudError::offline(std::string message) {
  CloudError e;
  e.kind = Kind::Offline;
  e.message = std::move(message);
  return e;
}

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

CloudError cloud_error_from_transport(const vx::platform::TransportError& error) {
  return error.kind == vx::platform::TransportError::Kind::Unreachable ? CloudError::offline(error.message)
                                                                        : CloudError::protocol(error.message);
}

}  // namespace vx::cloud
