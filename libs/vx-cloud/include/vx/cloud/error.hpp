#pragma once
// CloudError, the failure of every cloud operation: the service could not be
// reached or its TLS handshake broke off (Offline), its certificate did not
// verify (Untrusted: no retry helps), it refused (Service, with its code,
// answer and status), or a request or answer broke a rule (Protocol). Plain values.

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/platform/http_message.hpp"

namespace vx::cloud {

struct CloudError {
  enum class Kind { Offline, Service, Protocol, Untrusted };

  static CloudError offline(std::string message);
  static CloudError untrusted(std::string message);
  static CloudError service(std::string code, nlohmann::json body, std::uint16_t status);
  static CloudError protocol(std::string message);

  Kind kind = Kind::Offline;
  std::string message;   // Offline, Untrusted and Protocol
  std::string code;      // Service
  nlohmann::json body;   // Service: the answer the refusal came with
  std::uint16_t status = 0;  // Service
};

template <class T>
using CloudResult = std::expected<T, CloudError>;

// Unreachable becomes Offline, Untrusted Untrusted and Invalid Protocol, the message kept.
CloudError cloud_error_from_transport(const vx::platform::TransportError& error);

}  // namespace vx::cloud
