#pragma once
// Publishing the doctors' day digest again after a change to the doctors'
// accounts or to the doctors' page: with the device's relay client, when the
// store is open and the device has one. The record of the last publication
// forgets its hash first (version and time kept), so an unchanged day is sent
// again under the version the service now holds instead of waiting six hours;
// the 30-second rule still applies. Never fails and reports nothing.
// Blocking; call it on the blocking pool.

#include "state/app_state.hpp"

namespace vx::app {

void republish_doctors_digest(AppState& state);

}  // namespace vx::app
