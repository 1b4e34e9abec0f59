// Feeds arbitrary bytes to the checks a command body meets before and after
// its parse: the nesting bound must agree with the depth the parser sees, and
// the repeated-member scan must report what a scan keeping every member's
// whole path reports, for any body within the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"

namespace {

constexpr std::size_t kBound = 256;

// The deepest nesting the parser meets, or none when the text is no JSON.
std::optional<std::size_t> parsed_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) deepest = std::max(deepest, ++depth);
    if (event == Event::object_end || event == Event::array_end) --depth;
    return true;
  };
  if (nlohmann::json::parse(text.begin(), text.end(), watch, false).is_discarded()) return std::nullopt;
  return deepest;
}

// The repeated keys as a scan that copies the whole path into every open
// container finds them: simple, and costly only on deep texts.
std::vector<vx::core::RepeatedMember> reference_repeats(std::string_view text) {
  struct Frame {
    bool array = false;
    std::vector<std::string> path;
    std::set<std::string> keys, reported;
    std::size_t elements = 0;
    std::string member;
  };
  std::vector<Frame> open;
  std::vector<vx::core::RepeatedMember> out;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        Frame f;
        f.array = event == Event::array_start;
        if (!open.empty()) {
          Frame& parent = open.back();
          f.path = parent.path;
          f.path.push_back(parent.array ? std::to_string(parent.elements++) : parent.member);
        }
        open.push_back(std::move(f));
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key: {
        if (open.empty()) break;
        Frame& f = open.back();
        f.member = parsed.get<std::string>();
        if (!f.keys.insert(f.member).second && f.reported.insert(f.member).second) out.push_back({f.path, f.member});
        break;
      }
      case Event::value:
        if (!open.empty() && open.back().array) ++open.back().elements;
        break;
    }
    return true;
  };
  if (nlohmann::json::parse(text.begin(), text.end(), watch, false).is_discarded()) return {};
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool within = vx::core::json_depth_within(text, kBound);
  // Valid or not, a text is measured without being parsed; only a body within
  // the bound goes on to the parser.
  if (!within) return 0;
  const auto depth = parsed_depth(text);
  if (depth && *depth > kBound) std::abort();
  // On JSON the scan and the parser count the same levels. (The parser ends
  // its input at a NUL byte; the scan goes on and may only count more.)
  if (depth && text.find('\0') == std::string_view::npos && !vx::core::json_depth_within(text, *depth))
    std::abort();
  // The scan measures no less than the parser: a bound it passes holds.
  for (std::size_t tighter = 0; depth && tighter < *depth && tighter < 8; ++tighter) {
    if (vx::core::json_depth_within(text, tighter)) std::abort();
  }
  if (vx::core::repeated_members(text) != reference_repeats(text)) std::abort();
  return 0;
}
