#pragma once
// The registered application state as blocking work reaches it.

#include <expected>
#include <memory>

#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"

namespace vx::app {

// Its absence is a programming error that ends the work with Internal.
inline std::expected<std::shared_ptr<AppState>, AppError> state_or_internal(App& app) {
  if (auto state = try_app_state(app)) return state;
  return std::unexpected(state_not_registered());
}

}  // namespace vx::app
