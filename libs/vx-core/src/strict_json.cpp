/*
 * Finds object keys that occur twice in JSON text, which a parsed value can no longer show because
 * a later member replaces the earlier one. Two functions watch the parser's callback events while
 * it builds a value; a third uses a SAX handler that builds none and reports where the repeats
 * are. All of them keep one key set per open object, pushed at its start and popped at its end, so
 * equal names in different objects do not clash. A separate scan bounds the nesting depth without
 * parsing.
 */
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
        // A key of the outermost object arrives with depth 1. In [{"a":1,"a":2}] the keys have
        // depth 2, so the repeat is refused just under RefusedEverywhere.
        if (!open_objects.empty() && parsed.is_string() &&
            (scope == RepeatedKeys::RefusedEverywhere || depth == 1) &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default: break;
    }
    // Returning false would drop the value from the result; the repeat is acted on after the
    // parse.
    return true;
  };
  // The last argument turns exceptions off, so malformed text yields a discarded value.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

// Goes by where the second occurrence stands: {"a":{"b":1,"b":2},"a":3} gives "b". An empty result
// means either no repeat or malformed text.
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

namespace {

// Reads the events of one parse without building the value. One frame per
// open object or array holds what that container needs (its keys, its
// element count, the member being read); the names leading to the innermost
// container sit once in `path`, so a deep text costs memory in proportion to
// its length.
class RepeatedMemberScan final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<RepeatedMember> found;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (frames_.empty()) return true;
    Frame& f = frames_.back();
    f.member = name;
    // The second insert succeeds once per name, so a key written three times in an object is
    // listed once.
    if (!f.keys.insert(name).second && f.reported.insert(name).second) found.push_back({path_, name});
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool array = false;
    bool named = false;  // whether this container pushed its name onto path_
    std::set<std::string> keys;
    std::set<std::string> reported;
    std::size_t elements = 0;
    std::string member;
  };

  bool scalar() {
    // Keeps the index right for containers that follow scalars: in [7,{}] the object is element 1.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().elements;
    return true;
  }
  bool open(bool array) {
    Frame f;
    f.array = array;
    if (!frames_.empty()) {
      // This reference is dead after the push_back below, which may move the frames, so the
      // parent's name and count are used first.
      Frame& parent = frames_.back();
      path_.push_back(parent.array ? std::to_string(parent.elements++) : parent.member);
      f.named = true;
    }
    frames_.push_back(std::move(f));
    return true;
  }
  bool close() {
    if (frames_.empty()) return true;
    // The outermost container has no name, so there is nothing to pop for it.
    if (frames_.back().named) path_.pop_back();
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  std::vector<std::string> path_;
};

}  // namespace

std::vector<RepeatedMember> repeated_members(std::string_view text) {
  RepeatedMemberScan scan;
  // On malformed text the repeats found so far are dropped as well.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scan)) return {};
  return std::move(scan.found);
}

// Counts brackets outside strings and does not check that they match. With max_depth 1, "[1]"
// passes and "[[1]]" fails at the second bracket; with 0 no container passes.
bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string,
      // while the quote after an escaped backslash does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth around.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace vx::core
