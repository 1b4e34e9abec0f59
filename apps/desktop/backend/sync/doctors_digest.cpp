/*
 * Forces a fresh publication of the doctors' digest, stopping quietly when the store or the relay
 * client is unavailable.
 */
#include "sync/doctors_digest.hpp"

#include "sync/sync_cycle.hpp"
#include "vx/db/publish/doctors_digest.hpp"
#include "vx/sync/doctors_digest_publish.hpp"

namespace vx::app {

void republish_doctors_digest(AppState& state) {
  auto db = db_or_unavailable(state);
  if (!db) return;
  std::shared_ptr<const vx::sync::Relay> relay = relay_client_for_device(state);
  if (!relay) return;
  const std::int64_t now = std::max<std::int64_t>(state.clocks.wall_ms(), 0);
  // The hash must be cleared before publishing, since publish_doctors_digest gets no other sign
  // that this send is forced.
  if (auto kept = vx::db::load_publish_state(**db); kept && kept->last_hash) {
    vx::db::PublishState cleared = *kept;
    cleared.last_hash.reset();
    (void)vx::db::save_publish_state(**db, cleared);
  }
  (void)vx::sync::publish_doctors_digest(**db, *relay, now);
}

}  // namespace vx::app
