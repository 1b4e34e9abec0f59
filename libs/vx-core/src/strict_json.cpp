#include "vx/core/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace vx::core {

std::optional<nlohmann::json> parse_json_refusing_repeats(std::string_view text, RepeatedKeys scope) {
  // One set of keys per object being read, innermost last.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start: open_objects.emplace_back(); break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (!open_objects.empty() && parsed.is_string() &&
            (scope == RepeatedKeys::RefusedEverywhere || depth == 1) &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default: break;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<std::string> first_repeated_key(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start: open_objects.emplace_back(); break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (!repeated && !open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded()) return std::nullopt;
  return repeated;
}

std::vector<RepeatedMember> repeated_members(std::string_view text) {
  // One frame per open object or array: its path, the keys seen (objects) or
  // the count of elements started (arrays), and the member being read.
  struct Frame {
    bool array = false;
    std::vector<std::string> path;
    std::set<std::string> keys;
    std::set<std::string> reported;
    std::size_t elements = 0;
    std::string member;
  };
  std::vector<Frame> open;
  std::vector<RepeatedMember> out;
  // The name under which a value now starting sits in its parent.
  auto child_path = [&]() {
    std::vector<std::string> path;
    if (open.empty()) return path;
    Frame& parent = open.back();
    path = parent.path;
    path.push_back(parent.array ? std::to_string(parent.elements++) : parent.member);
    return path;
  };
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        Frame f;
        f.array = event == Event::array_start;
        f.path = child_path();
        open.push_back(std::move(f));
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key:
        if (!open.empty() && parsed.is_string()) {
          Frame& f = open.back();
          f.member = parsed.get<std::string>();
          if (!f.keys.insert(f.member).second && f.reported.insert(f.member).second) out.push_back({f.path, f.member});
        }
        break;
      case Event::value:
        if (!open.empty() && open.back().array) ++open.back().elements;
        break;
      default: break;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded()) return {};
  return out;
}

}  // namespace vx::core
