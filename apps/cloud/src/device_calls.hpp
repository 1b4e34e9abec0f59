#pragma once
// Who signed a function call: the device named in "x-vx-auth", checked with
// the key the service holds for it (or, for an owner's key-escrow call, the
// key the call introduces), within the time window, its nonce never seen
// before; a revoked device is refused.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context.hpp"

namespace vx::cloudsvc {

struct SignedDevice {
  std::string id;
  std::string org_id;  // empty for a device the service does not know yet
  // Set when the device is unknown and the call introduced it: its key and name.
  std::optional<std::string> introduced_key;
  std::string introduced_name;
};

// The signer, or the refusal to answer with.
using SignerCheck = std::variant<SignedDevice, Answer>;

// `allow_introduction`: whether an unknown device may stand on the key that
// the body's "device" object {id, pubkey, name} carries.
std::expected<SignerCheck, PgError> check_signer(Ctx& ctx, const std::string& function, const json& body,
                                                 bool allow_introduction);

// What a signed call's header alone shows, before its body is read.
struct HeaderSigner {
  std::optional<Answer> refusal;  // the refusal `check_signer` would give that needs no body
  std::string device;             // the device it names
  std::string org_id;             // the device's clinic; empty for a device the service does not know
};

// The refusal a header earns without the body (a header not of the form, a
// device unknown or revoked, a time outside the window, a nonce already
// used), or none. Nothing is kept: the nonce is recorded when the
// signature over the body verifies. An unknown device passes on
// "key-escrow" (`function`), whose owner's call may introduce it: the
// caller checks the owner's session.
std::expected<HeaderSigner, PgError> screen_signer(Ctx& ctx, const std::string& function);

// Makes an introduced device known, in `org_id`.
std::expected<void, PgError> enrol_device(Ctx& ctx, const SignedDevice& device, const std::string& org_id);

}  // namespace vx::cloudsvc
