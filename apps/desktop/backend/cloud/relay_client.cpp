#include "cloud/relay_client.hpp"

#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"

namespace vx::app {

std::shared_ptr<const vx::sync::Relay> cloud_relay_for_device(AppState& state) {
  // A client without its transport or clock reaches nothing (the program
  // never makes one; tests stand one in for "configured").
  if (!state.cloud || !state.cloud->transport || !state.cloud->clock || !state.cloud->clock_offset_ms) return nullptr;
  auto db = db_or_unavailable(state);
  if (!db) return nullptr;
  auto signer = vx::cloud::load_device_signer(**db);
  if (!signer) return nullptr;
  return std::make_shared<vx::cloud::CloudRelay>(*state.cloud,
                                                 std::make_shared<const vx::cloud::DeviceSigner>(std::move(*signer)));
}

}  // namespace vx::app
