#pragma once
// How failures of the relay and of its storage become sync errors, and the
// plain (unsigned) storage transfers to the relay's pre-signed addresses.
// `sync_offline` invites a later retry; `sync_refused` means the relay said
// no. Nothing here retries. Thread-safe: the transport is shared.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vx/cloud/error.hpp"
#include "vx/platform/http_message.hpp"
#include "vx/sync/relay.hpp"

namespace vx::cloud {

// The sync error of a failed function call of the relay.
vx::sync::SyncError relay_error_from_answer(const CloudError& error);

// The bytes stored at `url` (a GET answered exactly 200), or the relay error.
vx::sync::RelayResult<std::vector<std::uint8_t>> relay_storage_get(vx::platform::Transport& transport,
                                                                   const std::string& url);

// Stores `bytes` at `url`; an object already stored counts as done.
vx::sync::RelayResult<void> relay_storage_put(vx::platform::Transport& transport, const std::string& url,
                                              std::span<const std::uint8_t> bytes);

}  // namespace vx::cloud
