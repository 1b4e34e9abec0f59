#pragma once
// The argument `kind` of a command that sets a PIN or password.

#include <optional>

#include "dispatch/dispatcher.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// "pin" or "password"; any other value, or none, has been answered with the
// bridge's argument error and gives none.
inline std::optional<vx::db::SecretKind> secret_kind_arg(Invocation& call, const char* key = "kind") {
  auto text = read_arg<std::string>(call, key);
  if (!text) return std::nullopt;
  auto kind = vx::db::secret_kind_from_text(*text);
  if (!kind) call.reply.reject_bridge(invalid_args_text(call.command, key, "expected \"pin\" or \"password\""));
  return kind;
}

}  // namespace vx::app
