#pragma once
// Reading the relay's JSON answers into its records. Unknown members are
// ignored; a required member that is absent or of the wrong type makes the
// answer unreadable; unsigned members refuse negatives and fractions, signed
// ones take exactly the signed 64-bit integers; null only where a record
// allows it. Pure functions; thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/sync/relay.hpp"

namespace vx::cloud {

// The record, or the reader's message naming the member that broke a rule.
template <class T>
using AnswerRead = std::expected<T, std::string>;

AnswerRead<vx::sync::BatchMeta> read_batch_meta(const nlohmann::json& value);
AnswerRead<vx::sync::SnapshotMeta> read_snapshot_meta(const nlohmann::json& value);
AnswerRead<vx::sync::RevokedDevice> read_revoked_device(const nlohmann::json& value);
// `revoked_devices` may be absent (a relay that revokes nothing): none then.
AnswerRead<vx::sync::PullList> read_pull_list(const nlohmann::json& value);
AnswerRead<vx::sync::IssuerClaim> read_issuer_claim(const nlohmann::json& value);

// A push answer: its `outcome` word and the `head` (0 when not a signed
// 64-bit integer); none for any other answer.
std::optional<vx::sync::PushOutcome> read_push_outcome(const nlohmann::json& value);

// The `pruned` count when it is a non-negative integer, else 0.
std::uint64_t read_pruned(const nlohmann::json& value);

// The organisation's wrapped key: "no org" without an `org_id` text, "no key"
// without a `wrapped_odk` in padded standard base64.
vx::sync::RelayResult<vx::sync::OrgKeyAnswer> read_org_key(const nlohmann::json& value);

// A text member of an object answer; none otherwise.
std::optional<std::string> text_member(const nlohmann::json& value, const char* name);

}  // namespace vx::cloud
