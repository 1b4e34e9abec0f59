/*
 * Finds a command by name, runs its handler on the calling thread or as a runtime task, and sees
 * that its Reply is answered once. Every answer leaves through Reply::send, which empties the sink
 * before calling it; an empty sink is thus the mark of an answered or moved-from reply. Handlers
 * with blocking work pass their reply on to answer_from_blocking.
 */
#include "dispatch/dispatcher.hpp"

#include <memory>

namespace vx::app {

namespace {

// About the length of `value` as dumped compactly: exact but for escapes and
// numbers, which are counted at their widest.
std::size_t dumped_size(const nlohmann::ordered_json& value) {
  using T = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case T::object: {
      std::size_t n = 2;
      // The 4 is two quotes, a colon and a comma. {"ab":null} counts 2 + (2 + 4 + 4) = 12 for a
      // text of 11, as the last member has no comma.
      for (auto it = value.begin(); it != value.end(); ++it) n += it.key().size() + 4 + dumped_size(*it);
      return n;
    }
    case T::array: {
      std::size_t n = 2;
      for (const auto& element : value) n += 1 + dumped_size(element);
      return n;
    }
    // Escapes can make the text longer than this; the size is only reserved, so the string then
    // grows as usual.
    case T::string: return value.get_ref<const std::string&>().size() + 2;
    case T::boolean: return 5;
    case T::null:
    case T::discarded: return 4;
    default: return 24;
  }
}

}  // namespace

std::string reply_value_text(const nlohmann::ordered_json& value) {
  std::string text;
  text.reserve(dumped_size(value));
  // The serializer is used directly because value.dump() would fill a string of its own, without
  // the reserved room.
  nlohmann::detail::serializer<nlohmann::ordered_json> out(
      nlohmann::detail::output_adapter<char, std::string>(text), ' ', nlohmann::ordered_json::error_handler_t::replace);
  out.dump(value, false, false, 0);
  return text;
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The call still owed an answer here gets it now, since its sink is about to be overwritten.
    if (sink_) reject(AppError::internal("reply replaced without an answer"));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject(AppError::internal("command ended without an answer"));
}

void Reply::send(ReplyBody body) {
  if (!sink_) return;
  // Emptied before the call, so a sink that comes back to this reply finds it already answered.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(body));
}

void Reply::resolve(const nlohmann::ordered_json& value) {
  if (!sink_) return;
  send({ReplyBody::Kind::Value, reply_value_text(value)});
}

void Reply::resolve_bytes(std::string bytes) {
  if (!sink_) return;
  send({ReplyBody::Kind::Bytes, std::move(bytes)});
}

void Reply::reject(AppError error) {
  // Tested before the error is converted, so a late rejection writes no log line.
  if (!sink_) return;
  send({ReplyBody::Kind::Failure, app_error_to_json(std::move(error)).dump()});
}

void Reply::reject_bridge(std::string text) {
  if (!sink_) return;
  send({ReplyBody::Kind::Bridge, std::move(text)});
}

Dispatcher::Dispatcher(App& app, std::vector<CommandEntry> table) : app_(app) {
  // emplace keeps the first entry of a repeated name. The keys are views, so the text behind each
  // name must outlive the dispatcher.
  for (const CommandEntry& e : table) table_.emplace(e.name, e);
}

const CommandEntry* Dispatcher::find(std::string_view name) const {
  // An entry whose own name is outside 8 to 31 characters could never be found.
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return nullptr;
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

bool Dispatcher::knows(std::string_view name) const { return find(name) != nullptr; }

bool Dispatcher::dispatch(Invocation& call) {
  const CommandEntry* entry = find(call.command);
  if (entry == nullptr) return false;
  if (entry->mode == CommandMode::Immediate) {
    entry->handler(app_, call);
    return true;
  }
  // The task owns the call; nobody keeps a handle to it, so it runs to its end.
  auto task = std::make_shared<Invocation>(std::move(call));
  // The task captures the App and the handler, not `this`, so it does not depend on the dispatcher
  // still existing.
  App& app = app_;
  CommandHandler handler = entry->handler;
  app.runtime().spawn([&app, handler, task] { handler(app, *task); });
  return true;
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

void answer_from_blocking(App& app, Reply reply, std::function<std::expected<nlohmann::ordered_json, AppError>()> work) {
  // Reply is move-only; the shared pointer keeps the callback copyable. If the callback is dropped
  // without running, the last reference takes the Reply with it and its destructor answers.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  run_blocking<nlohmann::ordered_json>(app.runtime(), std::move(work),
                               [shared_reply](std::expected<nlohmann::ordered_json, AppError> result) {
                                 if (result) {
                                   shared_reply->resolve(*result);
                                 } else {
                                   shared_reply->reject(std::move(result.error()));
                                 }
                               });
}

}  // namespace vx::app
