#pragma once
// Reading a command's record arguments and answering a write that returns
// nothing: one form for every group.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "commands/shared/request_checks.hpp"
#include "dispatch/dispatcher.hpp"
#include "app/value_text.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

// JSON null for a done operation, else its error reply.
inline std::expected<nlohmann::ordered_json, AppError> null_or_error(vx::db::DbResult<void> done) {
  VX_APP_CHECK(done);
  return nullptr;
}

// Whether a record argument is refused when the call's text repeats a key
// anywhere (the parsed arguments keep only the last copy).
enum class RepeatedKeys { Allowed, Refused };

// Reads the record argument `key` with `decode` (JSON to std::expected<T,
// reason>); a missing key, a repeated key under RepeatedKeys::Refused, or a
// record that does not decode answers the call with the bridge's text.
template <class Decode>
auto read_record_arg(Invocation& call, const char* key, Decode decode, RepeatedKeys repeats = RepeatedKeys::Allowed)
    -> std::optional<typename decltype(decode(std::declval<const nlohmann::json&>()))::value_type> {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  if (repeats == RepeatedKeys::Refused && repeats_a_key(call)) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, "a key is given more than once"));
    return std::nullopt;
  }
  auto record = decode(*it);
  if (!record) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, record.error()));
    return std::nullopt;
  }
  return std::move(*record);
}

// `value` as an integer of T, or why it is none: a negative number, a
// fraction part, a number past T's range and any other JSON type are refused.
template <class T>
std::expected<T, std::string> unsigned_member(const nlohmann::json& value) {
  if (auto refusal = number_arg_refusal<T>(value)) return std::unexpected(std::move(*refusal));
  if (!value.is_number_integer()) {
    return std::unexpected("invalid type: " + json_type_text(value) + ", expected an integer");
  }
  return value.get<T>();
}

}  // namespace vx::app
