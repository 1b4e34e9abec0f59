#pragma once
// A JSON reader for stored and received records whose rules refuse a key that
// occurs twice in one object (the ordinary reader keeps the last one, which
// would let a second copy of a field slip past a check of the first).
// Stateless and thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx::core {

// Where a repeated key is refused: in every object, or only among the keys of
// the top-level object (for formats whose inner maps let a later key win).
enum class RepeatedKeys { RefusedEverywhere, RefusedAtTop };

// The one JSON value of `text` (white space around it allowed); none when the
// text is not JSON, has anything after the value, or repeats a key inside an
// object that `scope` covers (elsewhere the later value wins).
std::optional<nlohmann::json> parse_json_refusing_repeats(std::string_view text,
                                                          RepeatedKeys scope = RepeatedKeys::RefusedEverywhere);

// The first key that occurs twice in one object of `text`, at any depth, so
// that a refusal can name it; none when no key repeats or `text` is no JSON.
std::optional<std::string> first_repeated_key(std::string_view text);

// A key that occurs more than once in one object, with where that object
// sits: the member names and array positions ("0", "1", ...) that lead to it
// from the top value, so that a record can refuse repeats of the members it
// declares and let other keys repeat.
struct RepeatedMember {
  std::vector<std::string> path;
  std::string key;
  friend bool operator==(const RepeatedMember&, const RepeatedMember&) = default;
};

// Every repeated key of `text`, each reported once, in the order met; empty
// when `text` is no JSON. Memory grows with the text, not with the square of
// its nesting depth: one path is kept for the innermost open value.
std::vector<RepeatedMember> repeated_members(std::string_view text);

// Whether no array or object of `text` lies deeper than `max_depth` levels
// (the top value's own brackets being level 1). A scan of the bytes alone,
// brackets inside strings skipped, so that it can guard a parse: it does not
// check that the text is JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth);

}  // namespace vx::core
