#pragma once
// The command dispatcher: finds a call's command by its exact name and starts
// it. Immediate commands answer on the calling thread before `dispatch`
// returns; every other command runs on the runtime's workers and answers when
// it is done, however long that takes: nothing cancels a started command.
// A Dispatcher is immutable once built; `dispatch` may run on many threads.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_error.hpp"

namespace vx::app {

// What reaches the caller: a JSON result, raw bytes, the error reply of a
// failed command, or a plain-text refusal of the bridge itself.
struct ReplyBody {
  enum class Kind { Value, Bytes, Failure, Bridge };
  Kind kind = Kind::Value;
  std::string body;
};

// The text of a JSON result as the reply carries it (invalid UTF-8 replaced).
// Written into room sized from the value first: a reply of megabytes grown
// by doubling copies and touches fresh pages several times over.
std::string reply_value_text(const nlohmann::ordered_json& value);

// The one answer of a call. Move-only; the first answer counts, later ones are
// ignored. A reply dropped without an answer answers as an internal failure,
// so a caller never waits for ever.
class Reply {
 public:
  using Sink = std::function<void(ReplyBody)>;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // Results keep the member order they were built in (ordered_json).
  void resolve(const nlohmann::ordered_json& value);
  void resolve_bytes(std::string bytes);
  // Answers with app_error_to_json of `error` (which writes its log line).
  void reject(AppError error);
  // Answers with a refusal of the bridge (unknown command, bad arguments).
  void reject_bridge(std::string text);
  bool answered() const { return !sink_; }

 private:
  void send(ReplyBody body);
  Sink sink_;
};

// Who called: the main window, or a print page admitted for one job.
struct Caller {
  std::string window = "main";
  std::string print_job;  // empty for the main window
};

// One call as the bridge hands it over.
struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // keys are camelCase
  Caller caller;
  Reply reply;
  // The arguments' text as sent; the parsed form keeps only the last of a
  // repeated key, which commands that must refuse repeats check here.
  std::string body;
};

enum class CommandMode { Immediate, Async };

// A handler receives the call and answers it through `call.reply`, at once
// or later (it may move the reply into work it starts).
using CommandHandler = void (*)(App& app, Invocation& call);

struct CommandEntry {
  std::string_view name;
  CommandMode mode = CommandMode::Async;
  CommandHandler handler = nullptr;
};

// Command names are snake_case texts of this many characters.
inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 31;

class Dispatcher {
 public:
  Dispatcher(App& app, std::vector<CommandEntry> table);

  // Starts the command that `call` names and returns true; the handler then
  // owns the call. Returns false, leaving `call` untouched, for a name that
  // no entry carries (byte for byte, case-sensitive).
  bool dispatch(Invocation& call);
  // True when an entry carries exactly this name.
  bool knows(std::string_view name) const;

 private:
  const CommandEntry* find(std::string_view name) const;
  App& app_;
  std::unordered_map<std::string_view, CommandEntry> table_;
};

// The bridge's texts.
std::string command_not_found_text(std::string_view command);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// Why `value` does not decode as the number type T, or nothing when it does.
// The JSON library would take true as 1, truncate 1.5 to 1 and wrap -1 to
// the largest unsigned value; an argument is refused instead of being changed.
template <class T>
std::optional<std::string> number_arg_refusal(const nlohmann::json& value) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    if (value.is_boolean()) return "invalid type: boolean " + value.dump() + ", expected a number";
  }
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    } else if (value.is_number_integer()) {
      const auto v = value.get<std::int64_t>();
      if (std::cmp_greater_equal(v, std::numeric_limits<T>::min()) &&
          std::cmp_less_equal(v, std::numeric_limits<T>::max())) {
        return std::nullopt;
      }
    } else if (!value.is_number()) {
      return std::nullopt;  // the library names the wrong type itself
    }
    return "invalid value: " + value.dump() + ", expected an integer from " +
           std::to_string(std::numeric_limits<T>::min()) + " to " + std::to_string(std::numeric_limits<T>::max());
  }
  return std::nullopt;
}

// Decodes `value` as T, or answers the call with the bridge's text for `key`.
template <class T>
std::optional<T> decode_arg(Invocation& call, const char* key, const nlohmann::json& value) {
  if (auto refusal = number_arg_refusal<T>(value)) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, *refusal));
    return std::nullopt;
  }
  try {
    return value.get<T>();
  } catch (const nlohmann::json::exception& e) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, e.what()));
    return std::nullopt;
  }
}

// Reads the required parameter `key` as T. A missing key or a value that does
// not decode answers the call with the bridge's text and gives nothing.
template <class T>
std::optional<T> read_arg(Invocation& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  return decode_arg<T>(call, key, *it);
}

// Reads the optional parameter `key`: a missing key or null gives an empty
// value inside. A value that does not decode answers as read_arg does and
// gives nothing at all.
template <class T>
std::optional<std::optional<T>> read_optional_arg(Invocation& call, const char* key) {
  auto it = call.args.find(key);
  std::optional<std::optional<T>> out(std::in_place);
  if (it == call.args.end() || it->is_null()) return out;
  std::optional<T> value = decode_arg<T>(call, key, *it);
  if (!value) return std::nullopt;
  *out = std::move(value);
  return out;
}

// Runs `work` as the command's one blocking work unit and answers `reply` on
// a worker thread with its JSON value or its error reply.
void answer_from_blocking(App& app, Reply reply, std::function<std::expected<nlohmann::ordered_json, AppError>()> work);

}  // namespace vx::app
