/*
 * Copies an issuer state into a reply object, whose keys come out in the order they are assigned
 * below.
 */
#include "commands/shared/issuer_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;

ordered_json issuer_state_to_json(const vx::db::IssuerState& s) {
  ordered_json j = ordered_json::object();
  j["issuerDeviceId"] = s.issuer_device_id;
  j["isIssuer"] = s.is_issuer;
  j["lastIssued"] = s.last_issued;
  j["next"] = s.next;
  // An absent id still writes its key, with null.
  j["handoffToDeviceId"] = optional_json::or_null(s.handoff_to_device_id);
  j["epoch"] = s.epoch;
  return j;
}

}  // namespace vx::app
