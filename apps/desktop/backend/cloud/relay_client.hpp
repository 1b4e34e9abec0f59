#pragma once
// The relay client a sync run or a command works with: a CloudRelay over a
// copy of the program's cloud client (sharing its transport and clock offset)
// and this device's signer, loaded from the open store. None, reporting
// nothing, without a cloud client, an open store or a loadable signer.

#include <memory>

#include "state/app_state.hpp"
#include "vx/sync/relay.hpp"

namespace vx::app {

std::shared_ptr<const vx::sync::Relay> cloud_relay_for_device(AppState& state);

}  // namespace vx::app
