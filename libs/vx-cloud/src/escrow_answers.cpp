/*
 * Reads the numbers and flags of escrow answers leniently: a missing or mistyped member gives a
 * default or none, not an error.
 */
#include "vx/cloud/escrow_answers.hpp"

#include "vx/cloud/answer.hpp"

namespace vx::cloud {

namespace {

std::optional<std::int64_t> int64_member(const nlohmann::json& answer, const char* name) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(name);
  if (it == answer.end()) return std::nullopt;
  return json_int64(*it);
}

}  // namespace

EscrowStatus read_escrow_status(const nlohmann::json& answer) {
  EscrowStatus status;
  if (!answer.is_object()) return status;
  if (auto it = answer.find("present"); it != answer.end() && it->is_boolean()) status.present = it->get<bool>();
  // The count falls back to 0, but the time stays empty, so "not set" remains distinct from a time
  // of 0.
  status.releases = int64_member(answer, "releases").value_or(0);
  status.set_at = int64_member(answer, "set_at");
  return status;
}

std::optional<std::int64_t> read_recovery_gen(const nlohmann::json& answer) {
  return int64_member(answer, "recovery_gen");
}

}  // namespace vx::cloud
