#pragma once
// The owner request flow of every doctors' request to the cloud service: the
// owner gate, the cloud client, a fresh sign-in to the owner's account, then
// exactly one "doctor-admin" call, made with no store connection locked. The
// access token lives only inside doctor_admin_request and is wiped however it
// ends; the typed credentials are wiped when the request record is dropped.
// Blocking; call it on the blocking pool.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// The owner's cloud credentials as a command received them.
struct OwnerCredentials {
  std::string email;
  std::string password;
  std::optional<std::string> totp;

  OwnerCredentials() = default;
  OwnerCredentials(const OwnerCredentials&) = delete;
  OwnerCredentials& operator=(const OwnerCredentials&) = delete;
  OwnerCredentials(OwnerCredentials&& other) noexcept;
  OwnerCredentials& operator=(OwnerCredentials&&) = delete;
  ~OwnerCredentials();
};

// Overwrites the text's bytes, its spare capacity included, then empties it.
void drop_secret_string(std::string& text);

// email, password (required texts) and totp (text or null); none after the
// call was answered with the bridge's refusal.
std::optional<OwnerCredentials> read_owner_credentials(Invocation& call);

struct DoctorAdminAnswer {
  vx::db::User owner;
  nlohmann::json reply;
};

// Steps in order: require_owner, cloud_not_configured, the owner's sign-in,
// the call with `body`; every failure as its application error. The body is
// wiped once sent.
std::expected<DoctorAdminAnswer, AppError> doctor_admin_request(AppState& state, const OwnerCredentials& credentials,
                                                                nlohmann::json body);

}  // namespace vx::app
