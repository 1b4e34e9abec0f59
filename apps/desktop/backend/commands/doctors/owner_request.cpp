/*
 * Carries a doctors' command from its typed credentials to one signed-in call to the service.
 * read_owner_credentials moves the arguments into a record that clears its secrets on destruction,
 * and doctor_admin_request uses that record to sign in and send the body.
 */
#include "commands/doctors/owner_request.hpp"

#include "cloud/cloud_errors.hpp"
#include "commands/shared/owner_account.hpp"
#include "dispatch/owner_gate.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::app {

void drop_secret_string(std::string& text) {
  // Growing to the capacity does not reallocate, and it makes the spare bytes part of the text, so
  // the zeroing may cover them.
  text.resize(text.capacity());
  vx::core::secure_zero(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

// Written out because the declared destructor suppresses the implicit move. A short text is copied
// by a move, so the source's own destructor still matters.
OwnerCredentials::OwnerCredentials(OwnerCredentials&& other) noexcept
    : email(std::move(other.email)), password(std::move(other.password)), totp(std::move(other.totp)) {}

OwnerCredentials::~OwnerCredentials() {
  drop_secret_string(password);
  if (totp) drop_secret_string(*totp);
}

std::optional<OwnerCredentials> read_owner_credentials(Invocation& call) {
  auto email = read_arg<std::string>(call, "email");
  if (!email) return std::nullopt;
  auto password = read_arg<std::string>(call, "password");
  if (!password) return std::nullopt;
  auto totp = read_optional_arg<std::string>(call, "totp");
  if (!totp) {
    drop_secret_string(*password);
    return std::nullopt;
  }
  OwnerCredentials c;
  c.email = std::move(*email);
  c.password = std::move(*password);
  c.totp = std::move(*totp);
  return c;
}

std::expected<DoctorAdminAnswer, AppError> doctor_admin_request(AppState& state, const OwnerCredentials& credentials,
                                                                nlohmann::json body) {
  auto owner = require_owner(state);
  if (!owner) {
    vx::cloud::wipe_json(body);
    return std::unexpected(std::move(owner.error()));
  }
  if (!state.cloud) {
    vx::cloud::wipe_json(body);
    return std::unexpected(AppError::code("cloud_not_configured"));
  }
  std::optional<std::string_view> code;
  // Only a view: `credentials` must stay alive through the sign-in.
  if (credentials.totp) code = *credentials.totp;
  auto token = owner_cloud_sign_in(*state.cloud, credentials.email, credentials.password, code);
  if (!token) {
    vx::cloud::wipe_json(body);
    return std::unexpected(std::move(token.error()));
  }
  auto reply = vx::cloud::doctor_admin_call(*state.cloud, token->view(), body);
  // Placed before the reply is checked, so success and failure both pass through it.
  vx::cloud::wipe_json(body);
  if (!reply) return std::unexpected(map_cloud_error(reply.error()));
  return DoctorAdminAnswer{std::move(*owner), std::move(*reply)};
}

}  // namespace vx::app
